// Where the buffer editor stands: its view and cursor, kept for the whole run so that the
// editor reopens where it was left, and the navigation keys that move them. Pure decisions on
// the state; nothing here draws.
#pragma once

#include <cstdint>

struct EditorState {
    std::int16_t top_line = 0;      // line shown in the first data row
    std::int16_t cursor_row = 0;    // data row of the cursor, 0-15
    std::int16_t cursor_col = 0;    // byte of that line under the cursor, 0-15
    std::int16_t ascii_pane = 0;    // 0 = hexadecimal pane, 1 = character pane
    std::int16_t nibble = 0;        // hexadecimal pane: 0 = high digit, 1 = low digit
    std::int16_t help_pending = 1;  // show the help window at the next redraw
};

extern EditorState editor_state;

constexpr int EDITOR_ROWS = 16;   // data rows on the screen: one section of 256 bytes
constexpr int LINE_BYTES = 16;

// Back to the state of a fresh run (a new run in the same process).
void editor_state_reset();

// Lines of 16 bytes that hold `buffer_size` bytes, the last one partly filled.
int editor_line_count(std::uint16_t buffer_size);
// The last data row that shows a line of the buffer when `top_line` is the first row:
// 15 when all rows do, 0 when none does.
int editor_last_row(int top_line, std::uint16_t buffer_size);
// Buffer offset of the byte under the cursor (unsigned 16-bit).
std::uint16_t editor_cursor_offset(const EditorState& s);

// Acts on a navigation key (arrows, Backspace, Home/End, Ctrl-Home/End, PgUp/PgDn,
// Ctrl-PgUp/PgDn, Tab); false when `key` is not one of them. `last_row` is that of the
// screen the key was pressed on.
bool editor_navigate(EditorState& s, int key, int line_count, int last_row);
// The move of Right: to the next byte, the next line at a line's end, never past the last
// byte of the last line. Leaves `nibble` alone.
void editor_advance(EditorState& s, int line_count);
// What the redraw does to the state before the cursor is placed: the view never starts below
// line 0, the cursor never above row 0 nor below the last row that shows a line.
void editor_clamp(EditorState& s, std::uint16_t buffer_size);
