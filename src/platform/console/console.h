// The text console of the virtual PC: video state on the BIOS data area and screen memory,
// INT 10h, the code page 437 tables, the DOS prompt screen and the screen dumps.
// The seam's con_* operations are implemented over this.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fdc/platform.h"

namespace pc {

class Machine;

class Console {
public:
    explicit Console(Machine& m);
    ~Console();
    void reset();
    struct State;
    State& state() { return *state_; }

private:
    Machine& m_;
    State* state_;
};

// INT 10h: AH=00h set mode, 01h cursor shape, 02h/03h cursor position, 05h page, 08h/09h/0Eh
// character output, 0Fh video state, AX=1003h blink / bright backgrounds.
void int10_service(Machine& m, Regs& regs);
// Video cells and mode at power-on from the options (--video, --rows).
void video_init(Machine& m);
// The DOS prompt screen with the command line typed and the cursor below it.
void draw_dos_prompt(Machine& m, const std::string& command_line);

// The visible text screen (25 rows of 80 cells, or the rows set): UTF-8 text lines (CP437
// glyphs, 00h as a space) and two-digit upper-case hex attribute lines.
std::vector<std::string> screen_text_lines(const Machine& m);
std::vector<std::string> screen_attr_lines(const Machine& m);
// The physical address of the first cell of the visible page.
std::uint32_t screen_base(const Machine& m);

// Code page 437 <-> Unicode.
char32_t cp437_to_unicode(std::uint8_t code);
int unicode_to_cp437(char32_t ch);  // -1 when the character has no CP437 code
std::string utf8_encode(char32_t ch);

}  // namespace pc
