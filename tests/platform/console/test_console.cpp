// The text console on the virtual PC: direct-video operations over screen memory and the
// BIOS cursor, the console's window through mode sets, and the screen dumps.
#include <gtest/gtest.h>

#include <string>

#include "fdc/platform.h"
#include "platform/console/console.h"
#include "platform/console/video_board.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/machine.h"
#include "platform/util/cp437.h"

namespace {

using test::VideoBoard;

TEST(Console, SaveAndRestoreRectanglePutsBackExactlyWhatWasThere) {
    VideoBoard b;
    b.fill_pattern();
    const int l = 23, t = 7, r = 67, bot = 22;  // a pop-up with its shadow
    FarPtr block = far_alloc((r - l + 1) * (bot - t + 1) * 2);
    ASSERT_FALSE(far_is_null(block));
    con_save_rect(l, t, r, bot, block);
    // Two bytes per cell, row by row.
    EXPECT_EQ(far_peek(block), b.ch(l, t));
    EXPECT_EQ(far_peek(far_advance(block, 1)), b.attr(l, t));
    EXPECT_EQ(far_peek(far_advance(block, (r - l + 1) * 2)), b.ch(l, t + 1));

    std::vector<std::uint8_t> before(b.m->memory.data() + b.at(1, 1),
                                     b.m->memory.data() + b.at(1, 1) + 4000);
    con_window(l, t, r, bot);
    con_textattr(0x4F);
    con_clrscr();
    con_window(1, 1, 80, 25);
    con_restore_rect(l, t, r, bot, block);
    std::vector<std::uint8_t> after(b.m->memory.data() + b.at(1, 1),
                                    b.m->memory.data() + b.at(1, 1) + 4000);
    EXPECT_EQ(before, after);
    far_free(block);
}

TEST(Console, RectangleOutsideTheScreenIsLeftAlone) {
    VideoBoard b;
    b.fill_pattern();
    FarPtr block = far_alloc(64);
    far_fill(block, 0xAA, 64);
    con_save_rect(79, 25, 81, 25, block);  // runs off the right edge
    EXPECT_EQ(far_peek(block), 0xAA);
    con_restore_rect(5, 3, 4, 3, block);  // right before left
    EXPECT_EQ(b.ch(4, 3), static_cast<std::uint8_t>(4 + 9));
    far_free(block);
}

TEST(Console, LastCellWithAndWithoutAutomaticLineAdvance) {
    struct Case {
        bool advance;
        bool scrolls;
    };
    for (Case c : {Case{false, false}, Case{true, true}}) {
        SCOPED_TRACE(c.advance);
        VideoBoard b;
        b.fill_pattern();
        std::uint8_t row2 = b.ch(1, 2);
        con_auto_advance(c.advance);
        con_textattr(0x1E);
        con_gotoxy(80, 25);
        con_putch_cp437('X');
        if (c.scrolls) {
            EXPECT_EQ(b.ch(1, 1), row2);       // everything moved up a line
            EXPECT_EQ(b.ch(80, 24), 'X');
            EXPECT_EQ(b.ch(1, 25), ' ');       // new line blank in the text attribute
            EXPECT_EQ(b.attr(1, 25), 0x1E);
            EXPECT_EQ(b.cursor_col(), 0);
            EXPECT_EQ(b.cursor_row(), 24);
        } else {
            EXPECT_EQ(b.ch(1, 2), row2);
            EXPECT_EQ(b.ch(80, 25), 'X');
            EXPECT_EQ(b.attr(80, 25), 0x1E);
            EXPECT_EQ(b.cursor_col(), 79);     // stays on the last cell
            EXPECT_EQ(b.cursor_row(), 24);
        }
        EXPECT_EQ(con_auto_advance_on(), c.advance);
    }
}

TEST(Console, WindowRelativeCursorWrapAndScrollStayInsideTheWindow) {
    VideoBoard b;
    b.fill_pattern();
    std::uint8_t outside = b.ch(9, 6), right_of = b.ch(15, 6), right_of_top = b.ch(15, 5);
    con_window(10, 5, 14, 6);  // 5 columns, 2 rows
    EXPECT_EQ(b.cursor_col(), 9);
    EXPECT_EQ(b.cursor_row(), 4);
    con_gotoxy(3, 2);
    EXPECT_EQ(con_wherex(), 3);
    EXPECT_EQ(con_wherey(), 2);
    EXPECT_EQ(b.cursor_col(), 11);
    EXPECT_EQ(b.cursor_row(), 5);
    con_gotoxy(6, 1);  // beyond the window: ignored
    EXPECT_EQ(con_wherex(), 3);

    con_textattr(0x70);
    con_gotoxy(1, 1);
    con_puts("abcdefghijkl");  // 12 characters: wraps twice and scrolls once
    EXPECT_EQ(b.ch(10, 5), 'f');
    EXPECT_EQ(b.ch(14, 5), 'j');
    EXPECT_EQ(b.ch(10, 6), 'k');
    EXPECT_EQ(b.ch(11, 6), 'l');
    EXPECT_EQ(b.ch(12, 6), ' ');
    EXPECT_EQ(con_wherex(), 3);
    EXPECT_EQ(con_wherey(), 2);
    EXPECT_EQ(b.ch(9, 6), outside);
    EXPECT_EQ(b.ch(15, 6), right_of);

    con_gotoxy(2, 1);
    con_clreol();
    EXPECT_EQ(b.ch(10, 5), 'f');
    for (int x = 11; x <= 14; ++x) EXPECT_EQ(b.ch(x, 5), ' ');
    EXPECT_EQ(b.ch(15, 5), right_of_top);
}

TEST(Console, TextColourKeepsBitSevenAndBackgroundKeepsIt) {
    VideoBoard b;
    con_textattr(0x07);
    con_textcolor(14 + 128);
    con_textbackground(1);
    EXPECT_EQ(con_attr(), 0x9E);
    con_textbackground(9);  // only 0-7: bit 7 is the foreground's
    EXPECT_EQ(con_attr(), 0x9E);
    con_textcolor(3);
    EXPECT_EQ(con_attr(), 0x13);
}

TEST(Console, Utf8TextBecomesCodePage437) {
    struct Case {
        const char* text;
        std::vector<std::uint8_t> codes;
    };
    const Case cases[] = {
        {"ñÑáéíóú", {0xA4, 0xA5, 0xA0, 0x82, 0xA1, 0xA2, 0xA3}},
        {"¿¡üÉ", {0xA8, 0xAD, 0x81, 0x90}},
        {"┌─┐│▀▄▌▐█", {0xDA, 0xC4, 0xBF, 0xB3, 0xDF, 0xDC, 0xDD, 0xDE, 0xDB}},
        {"ÁÓÍÚ", {'A', 'O', 'I', 'U'}},  // capitals CP437 lacks: their base letter
        {"€x\xC3", {'?', 'x', '?'}},     // no code, and a cut-short sequence
        {"±°²", {0xF1, 0xF8, 0xFD}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        VideoBoard b;
        con_gotoxy(1, 3);
        con_puts(c.text);
        for (std::size_t i = 0; i < c.codes.size(); ++i)
            EXPECT_EQ(b.ch(static_cast<int>(i) + 1, 3), c.codes[i]) << i;
        EXPECT_EQ(con_wherex(), static_cast<int>(c.codes.size()) + 1);
    }
}

TEST(Console, ScreenDumpFormat) {
    VideoBoard b;
    con_clrscr();
    con_gotoxy(1, 1);
    con_textattr(0x9E);
    con_puts("Año ░");
    b.m->memory.write16(b.at(80, 1), 0x0000);  // code 00h shows as a space
    auto text = pc::screen_text_lines(*b.m);
    auto attrs = pc::screen_attr_lines(*b.m);
    ASSERT_EQ(text.size(), 25u);
    ASSERT_EQ(attrs.size(), 25u);
    EXPECT_EQ(text[0], "Año ░" + std::string(75, ' '));  // trailing blanks kept
    EXPECT_EQ(text[24], std::string(80, ' '));
    EXPECT_EQ(attrs[0].substr(0, 12), "9E9E9E9E9E07");
    EXPECT_EQ(attrs[0].substr(158), "00");
    for (const auto& a : attrs) EXPECT_EQ(a.size(), 160u);
}

TEST(Console, KeyReadGivesZeroThenScanForExtendedKeys) {
    VideoBoard b;
    b.m->keyboard->push(0x3B00);  // F1
    b.m->keyboard->push(0x1C0D);  // Enter
    EXPECT_EQ(con_kbhit(), 1);
    EXPECT_EQ(con_getch(), 0);
    EXPECT_EQ(con_kbhit(), 1);  // the scan code is still owed
    EXPECT_EQ(con_getch(), 0x3B);
    EXPECT_EQ(con_getch(), 0x0D);
}

TEST(Console, TextModeSevenAndBackResetTheWindow) {
    VideoBoard b;
    con_window(10, 10, 20, 12);
    con_text_mode(7);
    EXPECT_EQ(b.m->bda(0x49), 7);
    EXPECT_EQ(con_screen_segment(), 0xB000);
    con_gotoxy(80, 25);  // whole screen again
    EXPECT_EQ(con_wherex(), 80);
    con_gotoxy(1, 25);
    con_puts("M");
    EXPECT_EQ(b.m->memory.read8(0xB0000 + 24 * 160), 'M');
    con_text_mode(3);
    EXPECT_EQ(con_screen_segment(), 0xB800);
    EXPECT_EQ(b.m->bda_word(0x60), 0x0607);
}

// The board has the console follow a mode set the program makes through INT 10h itself.
TEST(Console, ModeSetThroughInt10ResetsTheWindow) {
    VideoBoard b;
    con_window(10, 10, 20, 12);
    con_textattr(0x1E);
    Regs r;
    r.ax = 0x0001;  // 40 x 25 colour
    call_interrupt(0x10, r);
    EXPECT_EQ(con_attr(), 0x07);
    con_gotoxy(40, 25);
    EXPECT_EQ(con_wherex(), 40);
    EXPECT_EQ(con_wherey(), 25);
}

}  // namespace
