// The text console of the virtual PC, as a DOS C library's direct-video console keeps it:
// the seam's con_* operations over screen memory and the video cells of the BIOS data area
// (console_ops.cpp, its state in console_state.h), and the screen dumps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// The visible text screen: its first 25 rows (the program's 80 x 25 screen, also on a screen
// of more rows), each of 80 cells (a 40-column screen is padded with blanks): UTF-8 text
// lines (CP437 glyphs, 00h as a space) and two-digit upper-case hex attribute lines.
constexpr int DUMP_ROWS = 25;
constexpr int DUMP_COLUMNS = 80;
std::vector<std::string> screen_text_lines(const Machine& m);
std::vector<std::string> screen_attr_lines(const Machine& m);
// The video cells as the front ends, dumps and pictures read them (VideoCells of
// machine/bios_data_area.h, for a machine).
int video_columns(const Machine& m);
int video_rows(const Machine& m);
int video_mode(const Machine& m);
// The physical address of the first cell of the visible page.
std::uint32_t screen_base(const Machine& m);

}  // namespace pc
