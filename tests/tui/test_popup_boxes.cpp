// Pop-ups, frames, 3-D boxes and key captions drawn on the virtual PC and read back from its
// screen memory.
#include <gtest/gtest.h>

#include <string>

#include "tui/boxes.h"
#include "tui/popup.h"
#include "tui/screen_board.h"

namespace {

pc::MachineOptions dos_options(int major, int minor, int codepage, int video = 3) {
    pc::MachineOptions o;
    o.dos_major = major;
    o.dos_minor = minor;
    o.codepage = codepage;
    o.video_mode = video;
    return o;
}

bool in_shadow(int x, int y) {
    // Pop-up (23, 7)-(65, 21): two columns at the right, one row below, offset by two.
    return ((x == 66 || x == 67) && y >= 8 && y <= 21) || (y == 22 && x >= 25 && x <= 67);
}

TEST(Popup, ShadowDarkensExactlyItsCellsAndCloseRestoresEverything) {
    ScreenBoard b;
    b.fill_pattern();
    auto before = b.cells();

    popup_open(23, 7, 65, 21, 15, 1);
    for (int y = 1; y <= 25; ++y)
        for (int x = 1; x <= 80; ++x) {
            std::size_t i = static_cast<std::size_t>(((y - 1) * 80 + x - 1) * 2);
            bool inside = x >= 23 && x <= 65 && y >= 7 && y <= 21;
            if (in_shadow(x, y)) {
                EXPECT_EQ(b.attr(x, y), 0x07) << x << "," << y;
                EXPECT_EQ(b.ch(x, y), before[i]) << "shadow keeps the character " << x << "," << y;
            } else if (!inside) {
                EXPECT_EQ(b.attr(x, y), before[i + 1]) << "untouched " << x << "," << y;
                EXPECT_EQ(b.ch(x, y), before[i]) << "untouched " << x << "," << y;
            }
        }
    // The interior is the text window now, cleared, with the cursor at its (1, 1).
    EXPECT_EQ(b.ch(24, 8), ' ');
    EXPECT_EQ(b.attr(40, 15), 0x1F);
    EXPECT_EQ(con_wherex(), 1);
    EXPECT_EQ(con_wherey(), 1);

    con_gotoxy(2, 2);
    con_puts("texto");
    popup_close(23, 7, 65, 21);
    EXPECT_EQ(b.cells(), before);
    // The whole screen is the window again.
    con_gotoxy(80, 25);
    EXPECT_EQ(con_wherex(), 80);
    EXPECT_EQ(con_wherey(), 25);
}

struct FrameCase {
    int frame_colour;
    int lit, shaded;
};

TEST(Popup, FrameIsLitTopLeftAndShadedBottomRight) {
    const FrameCase cases[] = {{15, 15, 7}, {3, 11, 3}, {11, 11, 3}, {4, 12, 4}};
    for (const FrameCase& c : cases) {
        ScreenBoard b;
        popup_open(18, 6, 62, 14, c.frame_colour, 6);
        int back = 6 << 4;
        EXPECT_EQ(b.ch(18, 6), 0xDA);
        EXPECT_EQ(b.ch(62, 6), 0xBF);
        EXPECT_EQ(b.ch(18, 14), 0xC0);
        EXPECT_EQ(b.ch(62, 14), 0xD9);
        EXPECT_EQ(b.ch(40, 6), 0xC4);
        EXPECT_EQ(b.ch(18, 10), 0xB3);
        EXPECT_EQ(b.attr(18, 6), back | c.lit) << c.frame_colour;
        EXPECT_EQ(b.attr(40, 6), back | c.lit);
        EXPECT_EQ(b.attr(18, 10), back | c.lit);
        EXPECT_EQ(b.attr(18, 14), back | c.lit) << "corners follow their column";
        EXPECT_EQ(b.attr(62, 6), back | c.shaded);
        EXPECT_EQ(b.attr(40, 14), back | c.shaded);
        EXPECT_EQ(b.attr(62, 10), back | c.shaded);
        EXPECT_EQ(b.attr(30, 10), back | c.frame_colour) << "interior text colour";
        popup_close(18, 6, 62, 14);
    }
}

TEST(Popup, MonochromeShadowGoesToB000) {
    ScreenBoard b(dos_options(6, 22, 437, 7));
    ASSERT_EQ(b.base(), 0xB0000u);
    b.m->memory.write8(0xB8000 + ((21 * 80 + 30) * 2) + 1, 0x5A);
    popup_open(23, 7, 65, 21, 15, 0);
    EXPECT_EQ(b.m->memory.read8(0xB0000 + ((21 * 80 + 30) * 2) + 1), 0x07);  // (31, 22)
    EXPECT_EQ(b.m->memory.read8(0xB8000 + ((21 * 80 + 30) * 2) + 1), 0x5A);
    popup_close(23, 7, 65, 21);
}

struct CodePageCase {
    int major, minor, codepage;
    std::uint8_t left_edge, right_edge;  // of a 3-D box
};

TEST(Boxes, HalfBlocksFollowDosVersionAndCodePage) {
    const CodePageCase cases[] = {
        {6, 22, 437, 0xDE, 0xDD},
        {3, 30, 850, 0xDB, 0xDB},
        {6, 22, 850, 0xDB, 0xDB},
        {3, 20, 850, 0xDE, 0xDD},
        {3, 20, 437, 0xDE, 0xDD},
    };
    for (const CodePageCase& c : cases) {
        ScreenBoard b(dos_options(c.major, c.minor, c.codepage));
        cp437_forget();
        box3d(10, 5, 20, 6, 1, 2, 3, 1);
        std::string what = std::to_string(c.major * 100 + c.minor) + "/" + std::to_string(c.codepage);
        EXPECT_EQ(b.ch(10, 5), c.left_edge) << what;
        EXPECT_EQ(b.ch(10, 10), c.left_edge) << what;
        EXPECT_EQ(b.ch(29, 7), c.right_edge) << what;
        EXPECT_EQ(b.ch(15, 5), 0xDF) << "top row whatever the code page";
        EXPECT_EQ(b.ch(15, 10), 0xDC) << "bottom row whatever the code page";
        key_caption(3, 15, 5, 15, 15, 3, " 0 ");
        EXPECT_EQ(b.ch(3, 15), c.right_edge) << "caption's lit edge " << what;
        EXPECT_EQ(b.ch(7, 15), c.left_edge) << "caption's shaded edge " << what;
    }
    cp437_forget();
}

TEST(Boxes, RaisedAndSunkenEdgeColours) {
    ScreenBoard b;
    cp437_forget();
    // Raised: lit left/top, dark grey right/bottom; sides on back_a, rows on back_b.
    box3d(10, 5, 20, 6, 1, 2, 3, 1);
    EXPECT_EQ(b.attr(10, 7), 0x3A);
    EXPECT_EQ(b.attr(15, 5), 0x1A);
    EXPECT_EQ(b.attr(29, 7), 0x38);
    EXPECT_EQ(b.attr(15, 10), 0x18);
    // Sunken: the other way round.
    box3d(40, 5, 20, 6, 0, 2, 3, 1);
    EXPECT_EQ(b.attr(40, 7), 0x18);
    EXPECT_EQ(b.attr(45, 5), 0x38);
    EXPECT_EQ(b.attr(59, 7), 0x1A);
    EXPECT_EQ(b.attr(45, 10), 0x3A);

    line_box(10, 14, 10, 4, 0, 3, 1);
    EXPECT_EQ(b.ch(10, 14), 0xDA);
    EXPECT_EQ(b.attr(10, 14), 0x18);
    EXPECT_EQ(b.ch(19, 17), 0xD9);
    EXPECT_EQ(b.attr(19, 17), 0x1B);
    EXPECT_EQ(b.ch(15, 17), 0xC4);
    EXPECT_EQ(b.ch(19, 15), 0xB3);
}

// The console's line advance is off while a box draws, so its last cell does not scroll the
// screen, and it is put back as it was.
TEST(Boxes, BoxInTheBottomRightCornerDoesNotScroll) {
    ScreenBoard b;
    b.fill_pattern();
    std::string first_row = b.row(1);
    con_auto_advance(true);
    box3d(61, 20, 20, 6, 1, 2, 3, 1);
    EXPECT_EQ(b.row(1), first_row);
    EXPECT_EQ(b.ch(80, 25), cp437_active() ? 0xDD : 0xDB);
    line_box(1, 1, 80, 25, 1, 3, 1);
    EXPECT_EQ(b.ch(80, 25), 0xD9);
    EXPECT_EQ(b.ch(1, 1), 0xDA);
    double_line_box(41, 15, 40, 11, 1, 1, 11, 3);
    EXPECT_EQ(b.ch(80, 25), 0xD9);
    EXPECT_EQ(b.ch(1, 1), 0xDA);
    EXPECT_TRUE(con_auto_advance_on());
}

TEST(Boxes, DoubleBoxWindowIsTheInnerInterior) {
    ScreenBoard b;
    double_box_window(3, 2, 76, 12, 2);
    con_gotoxy(1, 1);
    con_puts("x");
    EXPECT_EQ(b.ch(8, 5), 'x');
    con_gotoxy(66, 6);
    EXPECT_EQ(con_wherex(), 66);
    EXPECT_EQ(con_wherey(), 6);
    con_gotoxy(66, 1);
    con_puts("y");
    EXPECT_EQ(b.ch(73, 5), 'y');
    con_window(1, 1, 80, 25);
}

}  // namespace

namespace {

// Without memory for the save slot the pop-up is drawn all the same; closing it restores
// nothing and only gives the whole screen back as the text window.
TEST(Popup, WithoutMemoryDrawsButRestoresNothing) {
    pc::MachineOptions o;
    o.free_paragraphs = 1;
    ScreenBoard b(o);
    ASSERT_TRUE(far_is_null(far_alloc(64)));
    b.fill_pattern();
    popup_open(23, 7, 65, 21, 15, 1);
    EXPECT_EQ(b.ch(23, 7), 0xDA);
    EXPECT_EQ(b.attr(66, 8), 0x07);
    popup_close(23, 7, 65, 21);
    EXPECT_EQ(b.ch(23, 7), 0xDA) << "the pop-up stays until the caller redraws";
    con_gotoxy(80, 25);
    EXPECT_EQ(con_wherex(), 80);
}

}  // namespace
