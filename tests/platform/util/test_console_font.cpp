// The console font of the pictures: fonts that are cut short or of another shape.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/util/console_font.h"
#include "support/scratch.h"

namespace {

// Fonts given through DISKLENS_FONT that are cut short or of another shape: refused or used
// as far as they go, never read beyond their end (the sanitizer build watches).
TEST(ConsoleFont, MalformedFontsAreHandled) {
    auto le32 = [](std::vector<std::uint8_t>& v, std::uint32_t x) {
        for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
    };
    auto psf2 = [&](std::uint32_t glyphs, std::uint32_t height, std::size_t data_bytes) {
        std::vector<std::uint8_t> v;
        for (std::uint32_t x : {0x864AB572u, 0u, 32u, 1u, glyphs, height, height, 8u}) le32(v, x);
        v.resize(32 + data_bytes, 0xAA);
        return v;
    };
    std::vector<std::uint8_t> cut_table = psf2(256, 16, 256 * 16);
    cut_table.push_back(0xE2);  // a three-byte sequence with its last bytes missing
    cut_table.push_back(0x96);
    const std::vector<std::vector<std::uint8_t>> fonts = {
        {},
        {0x36, 0x04, 0x02, 0x0E},  // PSF1 of 14-line glyphs, and no glyphs at all
        psf2(1000, 16, 100),       // claims more glyphs than it holds
        psf2(256, 8, 256 * 8),     // 8-line glyphs
        cut_table,
    };
    std::string error;
    const std::string dir = scratch::case_dir("font");
    std::string font = dir + "/font.psf";
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        std::FILE* f = std::fopen(font.c_str(), "wb");
        ASSERT_TRUE(f);
        if (!fonts[i].empty()) std::fwrite(fonts[i].data(), 1, fonts[i].size(), f);
        std::fclose(f);
        setenv("DISKLENS_FONT", font.c_str(), 1);
        error.clear();
        pc::ConsoleFont loaded;
        bool ok = pc::load_console_font(&loaded, &error);
        EXPECT_TRUE(ok || !error.empty()) << i;
        if (i == fonts.size() - 1) {
            ASSERT_TRUE(ok) << error;  // usable as far as it goes: its own glyphs
            EXPECT_EQ(loaded.glyph('A')[0], 0xAA);
        }
    }
    unsetenv("DISKLENS_FONT");
    std::remove(font.c_str());
}

}  // namespace
