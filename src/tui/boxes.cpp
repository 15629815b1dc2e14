// Single-line frames, half-block 3-D boxes, their nested pairs and the main menu's key
// captions, all drawn through the console at positions of the current text window.
//
// The console's automatic line advance is off while a box is drawn, so a box may touch the
// window's last column and its bottom-right cell without scrolling.
//
// Half blocks DDh/DEh only look right with code page 437; cp437_active decides once per run
// whether they may be used, and full blocks (DBh) stand in for them otherwise.
#include "tui/boxes.h"

#include "fdc/dos_version.h"
#include "fdc/platform.h"

namespace {

constexpr std::uint8_t CORNER_TOP_LEFT = 0xDA;
constexpr std::uint8_t CORNER_TOP_RIGHT = 0xBF;
constexpr std::uint8_t CORNER_BOTTOM_LEFT = 0xC0;
constexpr std::uint8_t CORNER_BOTTOM_RIGHT = 0xD9;
constexpr std::uint8_t LINE_HORIZONTAL = 0xC4;
constexpr std::uint8_t LINE_VERTICAL = 0xB3;
constexpr std::uint8_t FULL_BLOCK = 0xDB;
constexpr std::uint8_t LOWER_HALF = 0xDC;
constexpr std::uint8_t LEFT_HALF = 0xDD;
constexpr std::uint8_t RIGHT_HALF = 0xDE;
constexpr std::uint8_t UPPER_HALF = 0xDF;

constexpr int SHADOW_GREY = 8;

int half_blocks = -1;  // -1 = not asked yet

void put_at(int x, int y, std::uint8_t code) {
    con_gotoxy(x, y);
    con_putch_cp437(code);
}

std::uint8_t left_half_block() { return cp437_active() ? LEFT_HALF : FULL_BLOCK; }
std::uint8_t right_half_block() { return cp437_active() ? RIGHT_HALF : FULL_BLOCK; }

// Switches the automatic line advance off for one drawing and back as it was.
class NoAutoAdvance {
public:
    NoAutoAdvance() : was_on_(con_auto_advance_on()) { con_auto_advance(false); }
    ~NoAutoAdvance() { con_auto_advance(was_on_); }

private:
    bool was_on_;
};

}  // namespace

int cp437_active() {
    if (half_blocks >= 0) return half_blocks;
    if (dos_version() < 330) {
        // No code page switching before DOS 3.30: the hardware page, 437, is the one shown.
        half_blocks = 1;
    } else {
        Regs regs;
        regs.ax = 0x6601;
        call_interrupt(0x21, regs);
        half_blocks = regs.bx == 437 ? 1 : 0;
    }
    return half_blocks;
}

void cp437_forget() { half_blocks = -1; }

void box3d(int left, int top, int width, int height, int raised, int colour, int back_a,
           int back_b) {
    NoAutoAdvance no_advance;
    int light = light_colour(colour);
    int lit_edge = raised ? light : SHADOW_GREY;
    int shaded_edge = raised ? SHADOW_GREY : light;
    int side_back = raised ? back_a : back_b;
    int row_back = raised ? back_b : back_a;
    int right = left + width - 1;
    int bottom = top + height - 1;

    con_textcolor(lit_edge);
    con_textbackground(side_back);
    for (int y = top; y <= bottom; ++y) put_at(left, y, right_half_block());
    con_textbackground(row_back);
    for (int x = left + 1; x < right; ++x) put_at(x, top, UPPER_HALF);

    con_textcolor(shaded_edge);
    con_textbackground(side_back);
    for (int y = top; y <= bottom; ++y) put_at(right, y, left_half_block());
    con_textbackground(row_back);
    for (int x = left + 1; x < right; ++x) put_at(x, bottom, LOWER_HALF);
}

void line_box(int left, int top, int width, int height, int raised, int colour, int back) {
    NoAutoAdvance no_advance;
    int light = light_colour(colour);
    int right = left + width - 1;
    int bottom = top + height - 1;

    con_textbackground(back);
    con_textcolor(raised ? light : SHADOW_GREY);
    put_at(left, top, CORNER_TOP_LEFT);
    for (int y = top + 1; y < bottom; ++y) put_at(left, y, LINE_VERTICAL);
    put_at(left, bottom, CORNER_BOTTOM_LEFT);
    for (int x = left + 1; x < right; ++x) put_at(x, top, LINE_HORIZONTAL);

    con_textcolor(raised ? SHADOW_GREY : light);
    put_at(right, top, CORNER_TOP_RIGHT);
    for (int y = top + 1; y < bottom; ++y) put_at(right, y, LINE_VERTICAL);
    put_at(right, bottom, CORNER_BOTTOM_RIGHT);
    for (int x = left + 1; x < right; ++x) put_at(x, bottom, LINE_HORIZONTAL);
}

void double_box3d(int left, int top, int width, int height, int raised, int gap, int colour,
                  int back_a, int back_b) {
    box3d(left, top, width, height, raised, colour, back_a, back_b);
    box3d(left + 2 * gap, top + gap, width - 4 * gap, height - 2 * gap, raised ^ 1, colour,
          back_a, back_b);

    NoAutoAdvance no_advance;
    con_textbackground(back_b);
    auto spaces = [](int x, int y, int count) {
        con_gotoxy(x, y);
        for (int i = 0; i < count; ++i) con_putch_cp437(' ');
    };
    for (int y = top + 1; y <= top + gap - 1; ++y) spaces(left + 1, y, width - 2);
    for (int y = top + height - gap; y <= top + height - 2; ++y) spaces(left + 1, y, width - 2);
    for (int y = top + 1; y <= top + height - 2; ++y) {
        spaces(left + 1, y, 2 * gap - 1);
        spaces(left + width - 2 * gap, y, 2 * gap - 1);
    }
    con_textbackground(back_a);
}

void double_line_box(int left, int top, int width, int height, int raised, int gap, int colour,
                     int back) {
    line_box(left, top, width, height, raised, colour, back);
    line_box(left + 2 * gap, top + gap, width - 4 * gap, height - 2 * gap, raised ^ 1, colour,
             back);
}

void double_box_window(int left, int top, int width, int height, int gap) {
    con_window(left + 2 * gap + 1, top + gap + 1, left + width - 2 * gap - 2,
               top + height - gap - 2);
}

void key_caption(int column, int row, int key_colour, int label_colour, int next_fg, int next_bg,
                 const char* text) {
    con_gotoxy(column, row);
    con_textbackground(dark_colour(key_colour));
    con_textcolor(light_colour(key_colour));
    con_putch_cp437(left_half_block());
    con_textcolor(label_colour);
    con_puts(text);
    con_textcolor(SHADOW_GREY);
    con_putch_cp437(right_half_block());
    con_textcolor(next_fg);
    con_textbackground(next_bg);
}
