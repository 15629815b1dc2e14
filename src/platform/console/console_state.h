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

}  // namespace pc
