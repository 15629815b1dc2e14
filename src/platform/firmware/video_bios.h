// The video BIOS: INT 10h over screen memory, the power-on video state and the DOS prompt
// screen the program is started from, and the cell addressing and scrolling that INT 10h and
// the console share.
#pragma once

#include <cstdint>
#include <string>

#include "fdc/platform.h"

namespace pc {

class Machine;

// INT 10h: AH=00h set mode, 01h cursor shape, 02h/03h cursor position, 05h page, 06h/07h
// scroll, 08h-0Ah and 0Eh characters, 0Fh video state, AX=1003h blink / bright backgrounds,
// AX=1A00h display combination. After a mode set, Firmware::after_mode_set is called.
void int10_service(Machine& m, Regs& regs);
// Video cells and mode at power-on from the options (--video, --rows).
void video_init(Machine& m);
// The DOS prompt screen with the command line typed and the cursor below it.
void draw_dos_prompt(Machine& m, const std::string& command_line);

// Physical address of cell (col, row), 0-based, of `page` (or of the visible page).
std::uint32_t cell_address(const Machine& m, int page, int col, int row);
// Scrolls rows top..bottom, columns left..right (0-based, inclusive) of the visible page
// up by `lines` (0 = clear), filling with blanks in `attr`.
void scroll_up(Machine& m, int left, int top, int right, int bottom, int lines,
               std::uint8_t attr);

}  // namespace pc
