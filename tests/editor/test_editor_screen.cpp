// The buffer editor's screen on the virtual PC: data rows, panel, status, help window and
// typing, read back from screen memory and from the buffer.
#include <gtest/gtest.h>

#include <string>

#include "editor/editor_board.h"

namespace {

using namespace keys;

struct LanguageScope {
    int saved = spanish;
    explicit LanguageScope(int s) { spanish = s; }
    ~LanguageScope() { spanish = saved; }
};

std::uint8_t ramp(std::uint32_t i) { return static_cast<std::uint8_t>(i); }

TEST(EditorScreen, DataRowsPanelAndStatus) {
    for (int lang : {0, 1}) {
        LanguageScope language(lang);
        EditorBoard b(300);
        b.fill(512, ramp);
        b.set_byte(0x20, 'A');
        b.run({ESC});
        ASSERT_TRUE(b.returned);

        EXPECT_EQ(b.text(1, 2, 80),
                  "  0000:  00 01 02 03 04 05 06 07 - 08 09 0A 0B 0C 0D 0E 0F   "
                  " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼   ");
        EXPECT_EQ(b.text(3, 4, 30), "0020:  41 21 22 23 24 25 26 27");
        EXPECT_EQ(b.text(62, 4, 16), "A!\"#$%&'()*+,-./");
        // Line 18 is shown whole (bytes 288-303), lines 19 on are blank.
        EXPECT_EQ(b.text(3, 2 + 15, 4), "00F0");
        EXPECT_EQ(b.row(18), std::string(80, ' '));
        // Colours painted once: offset white, hex light cyan, dash white, characters white.
        EXPECT_EQ(b.attr(3, 2), 0x1F);
        EXPECT_EQ(b.attr(10, 2), 0x1B);
        EXPECT_EQ(b.attr(34, 2), 0x1F);
        EXPECT_EQ(b.attr(40, 2), 0x1B);
        EXPECT_EQ(b.attr(62, 2), 0x1F);
        EXPECT_EQ(b.attr(1, 1) >> 4, 1) << "blue row";
        EXPECT_EQ(b.attr(40, 19) >> 4, 0) << "black row";

        // Panel frame and texts.
        EXPECT_EQ(b.text(1, 20, 2), "┌─");
        EXPECT_EQ(b.text(80, 20, 1), "┐");
        EXPECT_EQ(b.text(1, 25, 1), "└");
        EXPECT_EQ(b.text(80, 25, 1), "┘");
        EXPECT_EQ(b.text(80, 22, 1), "│");
        EXPECT_EQ(b.attr(1, 20), 0x30);
        EXPECT_EQ(b.text(1, 1, 80), std::string(80, ' ')) << "the last cell did not scroll";
        if (lang) {
            EXPECT_EQ(b.text(3, 21, 13), "F1:     Ayuda");
            EXPECT_EQ(b.text(3, 22, 16), "F2:     Deshacer");
            EXPECT_EQ(b.text(3, 23, 21), "Intro:  Nueva sección");
            EXPECT_EQ(b.text(30, 24, 21), "F8:  Tamaño de buffer");
            EXPECT_EQ(b.text(58, 21, 18), "Sección     1/2   ");
            EXPECT_EQ(b.text(58, 22, 21), "Buffer de   300 bytes");
            EXPECT_EQ(b.text(58, 24, 20), "ESC/ALT-X  Abandonar");
        } else {
            EXPECT_EQ(b.text(3, 21, 12), "F1:     Help");
            EXPECT_EQ(b.text(3, 22, 12), "F2:     Undo");
            EXPECT_EQ(b.text(3, 24, 23), "Tab:    Hex◄-►ASCII    ");
            EXPECT_EQ(b.text(30, 23, 23), "F7:  Random grid buffer");
            EXPECT_EQ(b.text(58, 21, 18), "Section     1/2   ");
            EXPECT_EQ(b.text(58, 22, 18), "  300 bytes buffer");
            EXPECT_EQ(b.text(58, 24, 17), "  ESC/ALT-X  Exit");
        }
        EXPECT_EQ(b.attr(58, 21), 0x3F);
        EXPECT_EQ(b.attr(3, 21), 0x31);
        EXPECT_EQ(b.attr(60, 24), 0x3A);
    }
}

// Section 2 of 300 bytes: lines 16-18 at the top, the rest blank; status 2/2.
TEST(EditorScreen, SecondSectionAndCursorPlacement) {
    LanguageScope language(0);
    EditorBoard b(300);
    b.fill(512, ramp);
    b.run({PGDN});
    EXPECT_EQ(b.text(3, 2, 4), "0100");
    EXPECT_EQ(b.text(3, 4, 4), "0120");
    EXPECT_EQ(b.row(5), std::string(80, ' '));
    EXPECT_EQ(b.text(58, 21, 18), "Section     2/2   ");
    EXPECT_EQ(b.cursor_x(), 10);
    EXPECT_EQ(b.cursor_y(), 2);

    // The cursor in each pane and digit: byte 9 low digit, then the character pane.
    b.run({C_PGUP, RIGHT, RIGHT, RIGHT, RIGHT, RIGHT, RIGHT, RIGHT, RIGHT, RIGHT, ch('5')});
    EXPECT_EQ(b.cursor_x(), 12 + 27 + 1);
    b.run({TAB});
    EXPECT_EQ(b.cursor_x(), 62 + 9);
}

// The status shrinking from "128/128" to "1/1" leaves nothing of the longer value.
TEST(EditorScreen, SectionStatusShrinksCleanly) {
    LanguageScope language(0);
    EditorBoard b(32768);
    b.run({C_PGDN});
    EXPECT_EQ(b.text(58, 21, 19), "Section     128/128");
    b.run({F8, ch('2'), ch('5'), ch('6'), ENTER});
    EXPECT_EQ(b.text(58, 21, 19), "Section     1/1    ");
}

TEST(EditorScreen, TypingInBothPanes) {
    EditorBoard b(512);
    b.run({ch('4'), ch('1')});
    EXPECT_EQ(b.byte(0), 0x41);
    EXPECT_EQ(editor_state.cursor_col, 1);
    EXPECT_EQ(editor_state.nibble, 0);
    EXPECT_EQ(b.text(10, 2, 2), "41");
    EXPECT_EQ(b.text(62, 2, 1), "A");

    b.run({LEFT, ch('f'), ch('x'), ch('E'), TAB, ch('z'), F3, ch('B')});
    EXPECT_EQ(b.byte(0), 0xFE) << "x ignored in the hexadecimal pane";
    EXPECT_EQ(b.byte(1), 'z');
    EXPECT_EQ(b.byte(2), 0x00) << "an extended key stores 00h";
    EXPECT_EQ(b.byte(3), 'B');
    EXPECT_EQ(b.text(62, 2, 4), "■z B");
    EXPECT_EQ(b.ch(64, 2), ' ') << "00h shows as a space";

    // The last byte of the last line: the cursor stays and the next digit is a high digit.
    b.run({TAB, C_PGDN, ch('1'), ch('2'), ch('3')});
    EXPECT_EQ(b.byte(511), 0x32);
    EXPECT_EQ(editor_state.cursor_col, 15);
    EXPECT_EQ(editor_state.nibble, 1);
}

// The first use with a non-empty buffer shows the help window; ESC closes it and is used up.
TEST(EditorScreen, HelpWindowFirstTimeAndOnF1) {
    LanguageScope language(0);
    EditorBoard b(0);
    editor_state.help_pending = 1;
    b.run({ESC});
    ASSERT_TRUE(b.returned);
    EXPECT_EQ(editor_state.help_pending, 1) << "not shown on an empty buffer";
    EXPECT_EQ(b.text(58, 21, 18), "Section     1/0   ");

    b.size = 64;
    b.run({ESC});
    EXPECT_FALSE(b.returned) << "ESC closed the help window only";
    EXPECT_EQ(editor_state.help_pending, 0);
    b.run({});  // reopened: no help window now
    EXPECT_EQ(b.text(28, 7, 25), std::string(25, ' '));
    EXPECT_EQ(b.text(3, 2, 5), "0000:");

    b.run({F1});
    // Interior (19, 7): title on its row 1 at column 10, key lines from row 3.
    EXPECT_EQ(b.text(28, 7, 25), "Borland compatible editor");
    EXPECT_EQ(b.text(21, 9, 33), "Cursor keys:             ← → ↑ ↓ ");
    EXPECT_EQ(b.text(21, 13, 39), "Begin/End of buffer:     CTRL-PGUP/PGDN");
    EXPECT_EQ(b.attr(30, 10), 0x6F);
    EXPECT_EQ(b.attr(63, 7), 0x07) << "shadow";

    // Any other key closes it and also takes effect.
    b.run({F1, ch('7')});
    EXPECT_EQ(b.byte(0) >> 4, 7);
    EXPECT_EQ(b.text(28, 7, 25), std::string(25, ' ')) << "closed";
}

}  // namespace
