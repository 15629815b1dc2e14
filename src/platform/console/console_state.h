// What the console keeps beside the BIOS video cells: the text window, the attribute texts
// are written with, the line advance switch and the scan code a DOS-like key read owes.
#pragma once

#include <cstdint>

#include "platform/console/console.h"
#include "platform/machine/machine.h"

namespace pc {

struct Console::State {
    // Text window in screen coordinates (1-based, inclusive).
    int left = 1, top = 1, right = 80, bottom = 25;
    std::uint8_t attr = 0x07;
    bool auto_advance = true;
    int pending_scan = -1;  // con_getch: the scan code of an extended key still to come

    void reset(int columns, int rows) {
        left = 1;
        top = 1;
        right = columns;
        bottom = rows;
        attr = 0x07;
        auto_advance = true;
        pending_scan = -1;
    }
};

// The video cells of the BIOS data area as video_columns(), video_rows(), active_page() and
// screen_base() give them (those are these), inline for the console's per-character paths.
namespace video_cells {
constexpr std::uint32_t COLOUR_TEXT = 0xB8000;
constexpr std::uint32_t MONO_TEXT = 0xB0000;
inline int columns(const Machine& m) {
    const int c = m.bda_word(0x4A);
    return c == 0 ? 80 : c;
}
inline int rows(const Machine& m) {
    const int r = m.bda(0x84);
    return r == 0 ? 25 : r + 1;
}
inline int mode(const Machine& m) { return m.bda(0x49) & 0x7F; }
inline int page(const Machine& m) { return m.bda(0x62) & 7; }
// The first cell of the visible page.
inline std::uint32_t base(const Machine& m) {
    return mode(m) == 7 ? MONO_TEXT : COLOUR_TEXT + m.bda_word(0x4E);
}
}  // namespace video_cells

// Physical address of cell (col, row), 0-based, of `page` (or of the visible page).
std::uint32_t cell_address(const Machine& m, int page, int col, int row);
int active_page(const Machine& m);  // 40:62h
// Scrolls rows top..bottom, columns left..right (0-based, inclusive) of the visible page
// up by `lines` (0 = clear), filling with blanks in `attr`.
void scroll_up(Machine& m, int left, int top, int right, int bottom, int lines,
               std::uint8_t attr);

}  // namespace pc
