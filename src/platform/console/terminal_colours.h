// How the terminal front end shows a cell's attribute: a colour pair and text attributes for
// a terminal of 16 colours, of 8, or of none, in a colour or the monochrome text mode.
#pragma once

#include <cstdint>

namespace pc {

enum class Palette { COLOURS16, COLOURS8, NONE };

struct CellStyle {
    int pair = 0;  // colour pair number (pair 0 is the terminal's own light grey on black)
    bool bold = false, blink = false, underline = false, reverse = false;
};

// `bright_backgrounds`: attribute bit 7 selects background colours 8-15 (else it blinks).
CellStyle cell_style(std::uint8_t attr, bool bright_backgrounds, bool mono_mode, Palette palette);

// The pairs the palette needs (1 to count - 1) and the terminal colours of each.
int pair_count(Palette palette);
void pair_colours(int pair, Palette palette, short* fg, short* bg);

}  // namespace pc
