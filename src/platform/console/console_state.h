// What the console keeps beside the BIOS video cells: the text window, the attribute texts
// are written with, the line advance switch and the scan code a DOS-like key read owes.
#pragma once

#include <cstdint>

#include "platform/console/console.h"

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

// Physical address of cell (col, row), 0-based, of `page` (or of the visible page).
std::uint32_t cell_address(const Machine& m, int page, int col, int row);
int active_page(const Machine& m);  // 40:62h
// Scrolls rows top..bottom, columns left..right (0-based, inclusive) of the visible page
// up by `lines` (0 = clear), filling with blanks in `attr`.
void scroll_up(Machine& m, int left, int top, int right, int bottom, int lines,
               std::uint8_t attr);

}  // namespace pc
