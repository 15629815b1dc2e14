// The PNG picture of the screen (read back with libpng), and the terminal front end's two
// tables: the PC key codes of what a terminal sends and the colours of an attribute.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fdc/platform.h"
#include "platform/board/board.h"
#include "platform/console/console.h"
#include "platform/console/screen_png.h"
#include "platform/console/terminal_colours.h"
#include "platform/console/terminal_keys.h"
#include "platform/machine/machine.h"
#include "support/scratch.h"

namespace {

struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    std::uint32_t at(int x, int y) const {
        const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
        return static_cast<std::uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
    }
};

bool read_png(const std::string& path, Picture* pic) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    pic->width = static_cast<int>(image.width);
    pic->height = static_cast<int>(image.height);
    pic->rgb.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, pic->rgb.data(), 0, nullptr) != 0;
}

TEST(ScreenPicture, VgaCellsColoursAndNinthColumn) {
    std::string error;
    auto m = pc::build_machine({}, &error);
    ASSERT_TRUE(m) << error;
    pc::MachineScope scope(*m);
    std::uint32_t base = pc::screen_base(*m);
    auto put = [&](int col, int row, std::uint8_t ch, std::uint8_t attr) {
        m->memory.write16(base + static_cast<std::uint32_t>(row * 80 + col) * 2,
                          static_cast<std::uint16_t>(attr << 8 | ch));
    };
    put(0, 0, 0xDB, 0x1F);  // full block: line graphics run into the ninth column
    put(1, 0, 0x20, 0xC0);  // bit 7: bright background now, red when blinking
    put(2, 0, 0xDB, 0x0E);  // yellow full block: ninth column lit
    put(3, 0, 0xB0, 0x0E);  // B0h is outside the line-graphics range: ninth column dark
    set_bios_word(0x50, 0x1800);  // cursor on row 24, column 0
    std::string path = scratch::case_dir("png") + "/screen.png";

    Regs r;
    r.ax = 0x1003;
    r.bx = 0;  // bright backgrounds
    call_interrupt(0x10, r);
    if (!pc::write_screen_png(*m, path, &error)) GTEST_SKIP() << error;
    Picture pic;
    ASSERT_TRUE(read_png(path, &pic));
    EXPECT_EQ(pic.width, 720);
    EXPECT_EQ(pic.height, 400);
    EXPECT_EQ(pic.at(0, 5), 0xFFFFFFu);
    EXPECT_EQ(pic.at(8, 5), 0xFFFFFFu);
    EXPECT_EQ(pic.at(9 + 4, 8), 0xFF5555u);  // light red background
    EXPECT_EQ(pic.at(18 + 8, 5), 0xFFFF55u);
    EXPECT_EQ(pic.at(27 + 8, 5), 0x000000u);
    EXPECT_EQ(pic.at(4, 24 * 16 + 15), 0xAAAAAAu);  // the underline cursor
    EXPECT_EQ(pic.at(4, 24 * 16 + 2), 0x000000u);

    r.ax = 0x1003;
    r.bx = 1;  // blinking
    call_interrupt(0x10, r);
    ASSERT_TRUE(pc::write_screen_png(*m, path, &error)) << error;
    ASSERT_TRUE(read_png(path, &pic));
    EXPECT_EQ(pic.at(9 + 4, 8), 0xAA0000u);
    std::remove(path.c_str());
}

TEST(ScreenPicture, UnwritablePathFailsWithOneLine) {
    std::string error;
    auto m = pc::build_machine({}, &error);
    ASSERT_TRUE(m) << error;
    EXPECT_FALSE(pc::write_screen_png(*m, "/nonexistent-dir/x.png", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find('\n'), std::string::npos);
}

TEST(TerminalKeys, CodesAsTheBiosBufferHoldsThem) {
    struct Case {
        const char* what;
        std::uint16_t got, want;
    };
    using pc::TermKey;
    const Case cases[] = {
        {"a", pc::pc_key_for_char(U'a'), 0x1E61},
        {"A", pc::pc_key_for_char(U'A'), 0x1E41},
        {"5", pc::pc_key_for_char(U'5'), 0x0635},
        {"space", pc::pc_key_for_char(U' '), 0x3920},
        {"Ctrl-C", pc::pc_key_for_char(3), 0x2E03},
        {"Enter", pc::pc_key_for_char(0x0D), 0x1C0D},
        {"Esc", pc::pc_key_for_char(0x1B), 0x011B},
        {"Tab", pc::pc_key_for_char(0x09), 0x0F09},
        {"Backspace 7F", pc::pc_key_for_char(0x7F), 0x0E08},
        {"ñ", pc::pc_key_for_char(U'ñ'), 0x00A4},
        {"á", pc::pc_key_for_char(U'á'), 0x00A0},
        {"Ñ", pc::pc_key_for_char(U'Ñ'), 0x00A5},
        {"not in CP437", pc::pc_key_for_char(U'€'), 0},
        {"Alt-X", pc::pc_key_for_alt(U'x'), 0x2D00},
        {"Alt-x upper", pc::pc_key_for_alt(U'X'), 0x2D00},
        {"Alt-1", pc::pc_key_for_alt(U'1'), 0x7800},
        {"Alt-;", pc::pc_key_for_alt(U';'), 0},
        {"F1", pc::pc_key_for(TermKey::F1), 0x3B00},
        {"F10", pc::pc_key_for(TermKey::F10), 0x4400},
        {"F11", pc::pc_key_for(TermKey::F11), 0x8500},
        {"Shift-F1", pc::pc_key_for_function(1, 1), 0x5400},
        {"Ctrl-F10", pc::pc_key_for_function(10, 2), 0x6700},
        {"Alt-F5", pc::pc_key_for_function(5, 3), 0x6C00},
        {"Ctrl-Home", pc::pc_key_for(TermKey::CTRL_HOME), 0x7700},
        {"Ctrl-End", pc::pc_key_for(TermKey::CTRL_END), 0x7500},
        {"Ctrl-PgUp", pc::pc_key_for(TermKey::CTRL_PGUP), 0x8400},
        {"Ctrl-PgDn", pc::pc_key_for(TermKey::CTRL_PGDN), 0x7600},
        {"PgDn", pc::pc_key_for(TermKey::PGDN), 0x5100},
        {"Del", pc::pc_key_for(TermKey::DEL), 0x5300},
        {"Shift-Tab", pc::pc_key_for(TermKey::SHIFT_TAB), 0x0F00},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(TerminalColours, AttributesOnEachKindOfTerminal) {
    using pc::Palette;
    struct Case {
        std::uint8_t attr;
        bool bright, mono;
        Palette palette;
        int pair;
        bool bold, blink, underline, reverse;
    };
    const Case cases[] = {
        {0x07, true, false, Palette::COLOURS16, 0, false, false, false, false},     // default pair
        {0x00, true, false, Palette::COLOURS16, 7, false, false, false, false},     // swapped in
        {0x9E, true, false, Palette::COLOURS16, 0x9E, false, false, false, false},  // bright bg
        {0x9E, false, false, Palette::COLOURS16, 0x1E, false, true, false, false},  // blinking
        {0x1E, true, false, Palette::COLOURS8, 1 << 3 | 6, true, false, false, false},
        // A bright colour on its own base (the title frame's light green on green): white, or
        // black on grey, so that it stays apart where bold is a heavier face, not a brighter colour.
        {0x3B, true, false, Palette::COLOURS8, 3 << 3 | 7, true, false, false, false},
        {0x2A, true, false, Palette::COLOURS8, 2 << 3 | 7, true, false, false, false},
        {0x19, true, false, Palette::COLOURS8, 1 << 3 | 7, true, false, false, false},
        {0x7F, true, false, Palette::COLOURS8, 7 << 3 | 0, true, false, false, false},
        // A dark colour on its own bright base, which 8 colours make dark: kept apart.
        {0xA2, true, false, Palette::COLOURS8, 2 << 3 | 0, false, false, false, false},
        {0x91, true, false, Palette::COLOURS8, 1 << 3 | 7, false, false, false, false},
        {0x33, true, false, Palette::COLOURS8, 3 << 3 | 3, false, false, false, false}, // meant so
        {0x70, true, true, Palette::COLOURS16, 0x70, false, false, false, false},   // mono reverse
        {0x01, true, true, Palette::COLOURS16, 0, false, false, true, false},       // underline
        {0x0F, true, true, Palette::COLOURS16, 0x0F, false, false, false, false},   // intense
        {0x70, true, false, Palette::NONE, 0, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.attr) << " palette " << int(c.palette));
        pc::CellStyle s = pc::cell_style(c.attr, c.bright, c.mono, c.palette);
        EXPECT_EQ(s.pair, c.pair);
        EXPECT_EQ(s.bold, c.bold);
        EXPECT_EQ(s.blink, c.blink);
        EXPECT_EQ(s.underline, c.underline);
        EXPECT_EQ(s.reverse, c.reverse);
    }
    short fg, bg;
    pc::pair_colours(0x1E, Palette::COLOURS16, &fg, &bg);  // yellow on blue: ANSI 11 on 4
    EXPECT_EQ(fg, 11);
    EXPECT_EQ(bg, 4);
    pc::pair_colours(7, Palette::COLOURS16, &fg, &bg);  // the pair that black on black took
    EXPECT_EQ(fg, 0);
    EXPECT_EQ(bg, 0);
}

}  // namespace
