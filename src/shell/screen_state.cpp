// Saving the user's screen at start-up and giving it back at exit.
//
// SCREEN_SAVE notes the video mode, the active page and its cursor, the equipment word's
// initial-video bits and copies the text screen (modes 0-3 and 7) into a far block, then puts
// the screen into an 80-column text mode. SCREEN_RESHOW shows the copy again under the
// program's first screens (modes 2, 3 and 7). SCREEN_RESTORE_FREE / _KEEP set the mode (or
// only blinking back), page and cursor and copy the screen back, releasing the copy or
// keeping it for a later restore. Everything works on the BIOS data area, INT 10h and the
// screen memory itself; without memory for the copy the screen's content is lost but the
// mode, page and cursor still come back.
#include "shell/screen_state.h"

#include <cstdint>

#include "fdc/platform.h"

namespace {

constexpr std::uint16_t BDA_EQUIPMENT = 0x10;
constexpr std::uint16_t BDA_VIDEO_MODE = 0x49;
constexpr std::uint16_t BDA_COLUMNS = 0x4A;
constexpr std::uint16_t BDA_PAGE_OFFSET = 0x4E;
constexpr std::uint16_t BDA_CURSOR_POSITIONS = 0x50;
constexpr std::uint16_t BDA_ACTIVE_PAGE = 0x62;
constexpr std::uint16_t BDA_LAST_ROW = 0x84;

constexpr std::uint16_t EQUIPMENT_VIDEO_BITS = 0x0030;
constexpr std::uint32_t MAX_COPY_BYTES = 32768;

struct SavedScreen {
    int copy_exists = 0;
    int video_mode = 0;
    int page = 0;
    int cursor_column = 0;
    int cursor_row = 0;
    std::uint16_t equipment_video_bits = 0;
    std::uint32_t copy_size = 0;
    FarPtr copy{};
};

SavedScreen saved;

int present_video_mode() { return bios_byte(BDA_VIDEO_MODE) & 0x7F; }

// The visible text page: B000:0000 in mode 7, else B800h at the active page's start.
FarPtr screen_memory() {
    if (present_video_mode() == 7) return FarPtr{0xB000, 0};
    return FarPtr{0xB800, bios_word(BDA_PAGE_OFFSET)};
}

void restore_equipment_bits() {
    std::uint16_t word = bios_word(BDA_EQUIPMENT);
    set_bios_word(BDA_EQUIPMENT,
                  static_cast<std::uint16_t>((word & ~EQUIPMENT_VIDEO_BITS) | saved.equipment_video_bits));
}

void save_screen() {
    saved.copy_exists = 0;
    saved.video_mode = present_video_mode();
    // Some BIOSes leave the rows cell at 0; the copy (and DOS programs after us) want 25 rows.
    if (static_cast<std::int8_t>(bios_byte(BDA_LAST_ROW)) < 24) set_bios_byte(BDA_LAST_ROW, 24);
    saved.page = bios_byte(BDA_ACTIVE_PAGE);
    saved.cursor_column = bios_byte(static_cast<std::uint16_t>(BDA_CURSOR_POSITIONS + 2 * saved.page));
    saved.cursor_row = bios_byte(static_cast<std::uint16_t>(BDA_CURSOR_POSITIONS + 2 * saved.page + 1));
    saved.equipment_video_bits = bios_word(BDA_EQUIPMENT) & EQUIPMENT_VIDEO_BITS;

    std::uint32_t size = (static_cast<std::uint32_t>(bios_byte(BDA_LAST_ROW)) + 1) * 2 *
                         static_cast<std::uint32_t>(bios_word(BDA_COLUMNS));
    saved.copy_size = size > MAX_COPY_BYTES ? MAX_COPY_BYTES : size;

    int mode = saved.video_mode;
    if (mode <= 3 || mode == 7) {
        saved.copy = far_alloc(saved.copy_size);
        if (!far_is_null(saved.copy)) {
            saved.copy_exists = 1;
            far_copy(saved.copy, screen_memory(), saved.copy_size);
        }
    }
    if (mode != 3 && mode != 7) con_text_mode(3);
}

void reshow_screen() {
    restore_equipment_bits();
    int mode = saved.video_mode;
    if (present_video_mode() == 0x13 || (mode != 3 && mode != 7)) con_text_mode(mode == 7 ? 7 : 3);
    if (saved.copy_exists && (mode == 2 || mode == 3 || mode == 7))
        far_copy(screen_memory(), saved.copy, saved.copy_size);
}

void restore_screen(bool release) {
    restore_equipment_bits();

    Regs regs;
    if (present_video_mode() != saved.video_mode) {
        regs.ax = static_cast<std::uint16_t>(saved.video_mode & 0xFF);  // AH=00h set mode
    } else {
        regs.ax = 0x1003;  // attribute bit 7 back to blinking
        regs.bx = 0x0001;
    }
    call_interrupt(0x10, regs);

    regs = Regs{};
    regs.ax = static_cast<std::uint16_t>(0x0500 + saved.page);
    call_interrupt(0x10, regs);

    regs = Regs{};
    regs.ax = 0x0200;
    regs.set_bh(static_cast<std::uint8_t>(saved.page));
    regs.set_dh(static_cast<std::uint8_t>(saved.cursor_row));
    regs.set_dl(static_cast<std::uint8_t>(saved.cursor_column));
    call_interrupt(0x10, regs);

    if (saved.copy_exists) {
        far_copy(screen_memory(), saved.copy, saved.copy_size);
        if (release) {
            far_free(saved.copy);
            saved.copy = FarPtr{};
            saved.copy_exists = 0;
        }
    }
}

}  // namespace

int screen_state(int mode) {
    switch (mode) {
    case SCREEN_SAVE: save_screen(); break;
    case SCREEN_RESHOW: reshow_screen(); break;
    case SCREEN_RESTORE_FREE: restore_screen(true); break;
    case SCREEN_RESTORE_KEEP: restore_screen(false); break;
    default: break;
    }
    return 0;
}
