// The editor's navigation keys as decisions on its state, for buffers of several sizes; each
// key is followed by what the redraw does to the state before the next key.
#include <gtest/gtest.h>

#include <vector>

#include "editor/editor_state.h"
#include "tui/screen_board.h"

namespace {

using namespace keys;

// Runs key sequences against a bare EditorState, with no screen involved, and compares where the
// cursor ends up. Each row of the table gives a buffer size, a start Position, the keys and the
// expected end; run() plays the row and KeysTable compares the four fields. Every key is followed
// by editor_clamp, so the table records settled positions rather than what editor_navigate alone
// leaves behind. The last two tests skip the clamp and call editor_navigate, editor_line_count and
// editor_last_row directly.
struct Position {
    int top_line, cursor_row, cursor_col, nibble;
};

struct NavCase {
    const char* name;
    std::uint16_t size;
    Position start;
    std::vector<std::uint16_t> keys;
    Position end;
};

// From the start position, each key, then the redraw's clamp (as the editor's loop runs).
Position run(const NavCase& c) {
    EditorState s;
    s.top_line = static_cast<std::int16_t>(c.start.top_line);
    s.cursor_row = static_cast<std::int16_t>(c.start.cursor_row);
    s.cursor_col = static_cast<std::int16_t>(c.start.cursor_col);
    s.nibble = static_cast<std::int16_t>(c.start.nibble);
    // One count serves the whole sequence, because navigation keys don't change the buffer size.
    int lines = editor_line_count(c.size);
    // The start position is clamped too, so a row whose start lies outside the buffer would not
    // begin where it says.
    editor_clamp(s, c.size);
    for (std::uint16_t key : c.keys) {
        int last_row = editor_last_row(s.top_line, c.size);
        // Keys that change nothing, such as Up on the first line, must still be reported as
        // handled. A failure here doesn't stop the sequence.
        EXPECT_TRUE(editor_navigate(s, code(key), lines, last_row)) << c.name;
        editor_clamp(s, c.size);
    }
    return {s.top_line, s.cursor_row, s.cursor_col, s.nibble};
}

const NavCase CASES[] = {
    // 300 bytes: lines 0-18, two sections.
    {"300: PgDn shows lines 16-18 at the top", 300, {0, 0, 0, 0}, {PGDN}, {16, 0, 0, 0}},
    {"300: PgDn again stays on the last section", 300, {0, 0, 0, 0}, {PGDN, PGDN}, {3, 15, 0, 0}},
    {"300: Ctrl-End on a part screen", 300, {16, 0, 4, 1}, {C_END}, {16, 2, 4, 1}},
    {"300: Down stops the cursor on the last line and scrolls", 300, {16, 2, 0, 1}, {DOWN}, {17, 1, 0, 0}},
    // 200 bytes: 13 lines, one section.
    {"200: PgDn to line 12", 200, {0, 0, 5, 1}, {PGDN}, {0, 12, 5, 0}},
    {"200: Ctrl-PgDn to byte 15 of line 12", 200, {0, 0, 5, 1}, {C_PGDN}, {0, 12, 15, 0}},
    {"200: PgUp from inside the first section", 200, {0, 7, 3, 0}, {PGUP}, {0, 0, 3, 0}},
    // 512 bytes, cursor on line 31 byte 15.
    {"512: Right at the last byte does nothing", 512, {16, 15, 15, 1}, {RIGHT}, {16, 15, 15, 0}},
    {"512: Down moves line 31 up one row", 512, {16, 15, 15, 0}, {DOWN}, {17, 14, 15, 0}},
    {"512: Down until the last line is on top", 512, {16, 15, 0, 0},
     {DOWN, DOWN, DOWN, DOWN, DOWN, DOWN, DOWN, DOWN, DOWN, DOWN, DOWN, DOWN, DOWN, DOWN, DOWN, DOWN},
     {31, 0, 0, 0}},
    {"512: Down on a one-line screen stays", 512, {31, 0, 0, 0}, {DOWN}, {31, 0, 0, 0}},
    {"512: Up scrolls back", 512, {31, 0, 2, 0}, {UP}, {30, 0, 2, 0}},
    // 4096 bytes: 256 lines.
    {"4096: Ctrl-PgDn to line 255 byte 15", 4096, {0, 3, 3, 1}, {C_PGDN}, {240, 15, 15, 0}},
    {"4096: Ctrl-PgUp back to offset 0", 4096, {240, 15, 15, 1}, {C_PGUP}, {0, 0, 0, 0}},
    {"4096: PgUp by a section", 4096, {40, 5, 2, 1}, {PGUP}, {24, 5, 2, 0}},
    {"4096: PgDn by a section", 4096, {40, 5, 2, 1}, {PGDN}, {56, 5, 2, 0}},
    // 320 bytes: 20 lines.
    {"320: PgDn shows lines 16-19", 320, {0, 0, 0, 0}, {PGDN}, {16, 0, 0, 0}},
    {"320: second PgDn shows lines 4-19 on line 19", 320, {0, 0, 0, 0}, {PGDN, PGDN}, {4, 15, 0, 0}},
    // Moves within and across lines.
    {"Right wraps to the next line", 512, {0, 3, 15, 1}, {RIGHT}, {0, 4, 0, 0}},
    {"Right on the last row scrolls", 512, {0, 15, 15, 0}, {RIGHT}, {1, 15, 0, 0}},
    {"Left wraps to the previous line", 512, {0, 3, 0, 1}, {LEFT}, {0, 2, 15, 0}},
    {"Left on the first row scrolls back", 512, {5, 0, 0, 0}, {LEFT}, {4, 0, 15, 0}},
    {"Backspace at the very start does nothing", 512, {0, 0, 0, 1}, {BKSP}, {0, 0, 0, 0}},
    {"Home and End keep the digit", 512, {0, 2, 7, 1}, {HOME}, {0, 2, 0, 1}},
    {"End", 512, {0, 2, 7, 1}, {END}, {0, 2, 15, 1}},
    {"Ctrl-Home", 512, {3, 9, 7, 1}, {C_HOME}, {3, 0, 7, 1}},
    {"Up at the top of the buffer", 512, {0, 0, 4, 1}, {UP}, {0, 0, 4, 0}},
    // An empty buffer never leaves the cursor above the first row.
    {"empty: PgDn", 0, {0, 0, 0, 0}, {PGDN}, {0, 0, 0, 0}},
    {"empty: Ctrl-PgDn", 0, {0, 0, 0, 0}, {C_PGDN}, {0, 0, 15, 0}},
};

TEST(EditorNavigation, KeysTable) {
    for (const NavCase& c : CASES) {
        // The rows share one test, so each check carries the row's name to tell which one failed.
        Position p = run(c);
        EXPECT_EQ(p.top_line, c.end.top_line) << c.name;
        EXPECT_EQ(p.cursor_row, c.end.cursor_row) << c.name;
        EXPECT_EQ(p.cursor_col, c.end.cursor_col) << c.name;
        EXPECT_EQ(p.nibble, c.end.nibble) << c.name;
    }
}

TEST(EditorNavigation, TabSwitchesPaneOnly) {
    EditorState s;
    s.nibble = 1;
    EXPECT_TRUE(editor_navigate(s, code(TAB), 32, 15));
    EXPECT_EQ(s.ascii_pane, 1);
    EXPECT_EQ(s.nibble, 1);
    EXPECT_TRUE(editor_navigate(s, code(TAB), 32, 15));
    EXPECT_EQ(s.ascii_pane, 0);
    // False marks a key that isn't navigation: a character or a function key.
    EXPECT_FALSE(editor_navigate(s, code(ch('A')), 32, 15));
    EXPECT_FALSE(editor_navigate(s, code(F3), 32, 15));
}

TEST(EditorNavigation, LinesAndLastRow) {
    struct {
        std::uint16_t size;
        int top_line, lines, last_row;
    } const cases[] = {
        {0, 0, 0, 0},     {1, 0, 1, 0},     {16, 0, 1, 0},       {17, 0, 2, 1},
        {300, 0, 19, 15}, {300, 16, 19, 2}, {300, 18, 19, 0},    {256, 0, 16, 15},
        {512, 17, 32, 14}, {32768, 2032, 2048, 15},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(editor_line_count(c.size), c.lines) << c.size;
        EXPECT_EQ(editor_last_row(c.top_line, c.size), c.last_row) << c.size << " at " << c.top_line;
    }
}

}  // namespace
