// --png-out: the screen as a picture of a VGA text screen (9 x 16 cells from a code page 437
// console font, the 16 VGA colours, the cursor as the adapter draws it).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace pc {

class Machine;

// Writes the visible page's first 25 rows as a PNG file (720 x 400 pixels); false with one
// line in `error` when no console font can be read or the file cannot be written. The file
// appears whole or not at all.
bool write_screen_png(const Machine& m, const std::string& path, std::string* error);
// The same picture as the bytes of a PNG file (for standard output).
bool screen_png_bytes(const Machine& m, std::string* png, std::string* error);

// The console font searched for, in order; DISKLENS_FONT in the environment comes first.
// A PSF1 or PSF2 file, gzip-compressed or not, with 8 x 16 glyphs.
extern const char* const CONSOLE_FONT_PATHS[];

// The console font for other pictures: 16 bytes a glyph (8 pixels wide, bit 7 leftmost) and
// the glyph of each code page 437 code.
struct ConsoleFont {
    std::vector<std::uint8_t> glyphs;
    std::array<int, 256> index{};
};
bool load_console_font(ConsoleFont* font, std::string* error);

// Writes `pixels` (RGB, 3 bytes a pixel, row by row) as a PNG file, whole or not at all; a
// `path` of "-" is standard output.
bool write_rgb_png(const std::string& path, const std::vector<std::uint8_t>& pixels, int width, int height,
                   std::string* error);

}  // namespace pc
