// How a code page 437 character is drawn where the locale is not UTF-8 (LANG=C, a Latin-1
// locale, a Linux console without a UTF-8 font).
//
//  - Lines and blocks use the terminal's line-drawing set (ncurses' alternate character set):
//    single and double lines alike become the single-line pieces (corners l k m j, tees t u
//    w v, cross n, lines q x); full and half blocks the solid block (0), dark and medium shade
//    the checker board (a), light shade the board of squares (h). A terminal without a piece
//    shows ncurses' ASCII stand-in for it (+ - | # :).
//  - Every other character the locale's character set has is shown as itself (Ñ, á, £ in a
//    Latin-1 locale).
//  - The rest is shown by one ASCII character from the table in terminal_glyphs.cpp
//    (accented letters by their base letter, arrows by > < ^ v, symbols by a look-alike).
#pragma once

#include <cstdint>

namespace pc {

// The line-drawing letter (as ncurses' acs_map indexes it) for a code, or 0.
char line_drawing_for_cp437(std::uint8_t code);
// The ASCII stand-in for a code (a code from 20h to 7Eh is itself).
char ascii_for_cp437(std::uint8_t code);

}  // namespace pc
