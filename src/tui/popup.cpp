// Framed pop-up windows with a drop shadow.
//
// One routine, mode first: open saves the rectangle the pop-up and its shadow will cover into
// the program's single save slot, draws a frame lit on its top and left sides and shaded on
// the others, clears the interior as the new text window and darkens the shadow cells by
// writing their attribute bytes straight into screen memory; close puts the saved cells back.
// Only one pop-up is open at a time. Without memory for the slot the pop-up is drawn all the
// same and close only gives the whole screen back as the text window.
#include "tui/popup.h"

#include <cstdint>

#include "fdc/platform.h"
#include "tui/boxes.h"

namespace {

constexpr std::uint8_t CORNER_TOP_LEFT = 0xDA;
constexpr std::uint8_t CORNER_TOP_RIGHT = 0xBF;
constexpr std::uint8_t CORNER_BOTTOM_LEFT = 0xC0;
constexpr std::uint8_t CORNER_BOTTOM_RIGHT = 0xD9;
constexpr std::uint8_t LINE_HORIZONTAL = 0xC4;
constexpr std::uint8_t LINE_VERTICAL = 0xB3;
constexpr std::uint8_t SHADOW_ATTRIBUTE = 0x07;  // light grey on black

FarPtr saved_popup{};  // null = the slot is empty

void put_at(int x, int y, std::uint8_t code) {
    con_gotoxy(x, y);
    con_putch_cp437(code);
}

std::uint16_t screen_memory_segment() {
    return (bios_byte(0x49) & 0x7F) == 7 ? 0xB000 : 0xB800;
}

void shade_cell(std::uint16_t segment, int x, int y) {
    std::uint16_t offset = static_cast<std::uint16_t>(((y - 1) * 80 + (x - 1)) * 2 + 1);
    far_poke(FarPtr{segment, offset}, SHADOW_ATTRIBUTE);
}

void open_popup(int left, int top, int right, int bottom, int frame_colour, int back_colour) {
    std::uint32_t bytes = static_cast<std::uint32_t>((right - left + 3) * (bottom - top + 2) * 2);
    saved_popup = far_alloc(bytes);
    if (!far_is_null(saved_popup)) con_save_rect(left, top, right + 2, bottom + 1, saved_popup);

    con_textbackground(back_colour);
    int dark = dark_colour(frame_colour);
    int light = dark + 8;

    con_textcolor(light);
    put_at(left, top, CORNER_TOP_LEFT);
    put_at(left, bottom, CORNER_BOTTOM_LEFT);
    con_textcolor(dark);
    put_at(right, top, CORNER_TOP_RIGHT);
    put_at(right, bottom, CORNER_BOTTOM_RIGHT);
    for (int x = left + 1; x < right; ++x) {
        con_textcolor(light);
        put_at(x, top, LINE_HORIZONTAL);
        con_textcolor(dark);
        put_at(x, bottom, LINE_HORIZONTAL);
    }
    for (int y = top + 1; y < bottom; ++y) {
        con_textcolor(light);
        put_at(left, y, LINE_VERTICAL);
        con_textcolor(dark);
        put_at(right, y, LINE_VERTICAL);
    }

    con_window(left + 1, top + 1, right - 1, bottom - 1);
    con_textcolor(frame_colour);
    con_clrscr();

    std::uint16_t segment = screen_memory_segment();
    for (int x = left + 2; x <= right + 2; ++x) shade_cell(segment, x, bottom + 1);
    for (int y = top + 1; y <= bottom; ++y) {
        shade_cell(segment, right + 1, y);
        shade_cell(segment, right + 2, y);
    }
}

void close_popup(int left, int top, int right, int bottom) {
    if (!far_is_null(saved_popup)) {
        con_restore_rect(left, top, right + 2, bottom + 1, saved_popup);
        far_free(saved_popup);
        saved_popup = FarPtr{};
    }
    con_window(1, 1, 80, 25);
}

}  // namespace

void popup(int mode, int left, int top, int right, int bottom, int frame_colour, int back_colour) {
    if (mode == POPUP_OPEN) open_popup(left, top, right, bottom, frame_colour, back_colour);
    else if (mode == POPUP_CLOSE) close_popup(left, top, right, bottom);
}
