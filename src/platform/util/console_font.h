// The console font the pictures are drawn with: a Linux console font of 8 x 16 glyphs, found
// in the usual places, its glyphs placed by code page 437 code.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace pc {

// The console font searched for, in order; DISKLENS_FONT in the environment comes first.
// A PSF1 or PSF2 file, gzip-compressed or not, with 8 x 16 glyphs.
extern const char* const CONSOLE_FONT_PATHS[];

// 16 bytes a glyph (8 pixels wide, bit 7 leftmost) and the glyph of each code page 437 code.
struct ConsoleFont {
    static constexpr int GLYPH_ROWS = 16;
    std::vector<std::uint8_t> glyphs;
    std::array<int, 256> index{};
    // The 16 rows of the glyph of `code`.
    const std::uint8_t* glyph(std::uint8_t code) const {
        return &glyphs[static_cast<std::size_t>(index[code]) * GLYPH_ROWS];
    }
};

// False with one line in `error` when no such font can be read.
bool load_console_font(ConsoleFont* font, std::string* error);

}  // namespace pc
