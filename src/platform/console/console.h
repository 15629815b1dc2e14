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
    const State& state() const { return *state_; }

private:
    Machine& m_;
    State* state_;
};

// INT 10h: AH=00h set mode, 01h cursor shape, 02h/03h cursor position, 05h page, 06h/07h
// scroll, 08h-0Ah and 0Eh characters, 0Fh video state, AX=1003h blink / bright backgrounds,
// AX=1A00h display combination.
void int10_service(Machine& m, Regs& regs);
// Video cells and mode at power-on from the options (--video, --rows).
void video_init(Machine& m);
// The DOS prompt screen with the command line typed and the cursor below it.
void draw_dos_prompt(Machine& m, const std::string& command_line);

// The visible text screen: its first 25 rows (the program's 80 x 25 screen, also on a screen
// of more rows), each of 80 cells (a 40-column screen is padded with blanks): UTF-8 text
// lines (CP437 glyphs, 00h as a space) and two-digit upper-case hex attribute lines.
constexpr int DUMP_ROWS = 25;
constexpr int DUMP_COLUMNS = 80;
std::vector<std::string> screen_text_lines(const Machine& m);
std::vector<std::string> screen_attr_lines(const Machine& m);
// The physical address of the first cell of the visible page.
std::uint32_t screen_base(const Machine& m);

// Geometry of the text screen as the BIOS video cells give it.
int video_columns(const Machine& m);  // 40:4Ah (80 when unset)
int video_rows(const Machine& m);     // 40:84h + 1 (25 when the BIOS leaves 0)
int video_mode(const Machine& m);     // 40:49h AND 7Fh

}  // namespace pc
