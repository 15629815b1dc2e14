// The buffer editor's position state and its navigation keys, following the PC editor
// conventions: arrows, Home/End within a line, Ctrl-Home/End within the screen,
// PgUp/PgDn by sections, Ctrl-PgUp/PgDn to the ends of the buffer, Tab between the panes.
#include "editor/editor_state.h"

EditorState editor_state;

namespace {

constexpr int KEY_BACKSPACE = 0x08;
constexpr int KEY_TAB = 0x09;
constexpr int KEY_HOME = 0x4700;
constexpr int KEY_UP = 0x4800;
constexpr int KEY_PGUP = 0x4900;
constexpr int KEY_LEFT = 0x4B00;
constexpr int KEY_RIGHT = 0x4D00;
constexpr int KEY_END = 0x4F00;
constexpr int KEY_DOWN = 0x5000;
constexpr int KEY_PGDN = 0x5100;
constexpr int KEY_CTRL_END = 0x7500;
constexpr int KEY_CTRL_PGDN = 0x7600;
constexpr int KEY_CTRL_HOME = 0x7700;
constexpr int KEY_CTRL_PGUP = 0x8400;

using i16 = std::int16_t;

// The view at the buffer's last section: the last line on the last row when the buffer fills
// a screen, else the whole buffer from line 0.
void go_to_last_section(EditorState& s, int line_count) {
    if (line_count > 15) {
        s.top_line = static_cast<i16>(line_count - 16);
        s.cursor_row = 15;
    } else {
        s.top_line = 0;
        s.cursor_row = static_cast<i16>(line_count - 1);
    }
}

}  // namespace

void editor_state_reset() { editor_state = EditorState{}; }

int editor_line_count(std::uint16_t buffer_size) { return (buffer_size + LINE_BYTES - 1) / LINE_BYTES; }

int editor_last_row(int top_line, std::uint16_t buffer_size) {
    for (int r = 0; r < EDITOR_ROWS; ++r) {
        std::uint16_t offset = static_cast<std::uint16_t>((top_line + r) * LINE_BYTES);
        if (offset >= buffer_size) return r > 0 ? r - 1 : 0;
    }
    return EDITOR_ROWS - 1;
}

std::uint16_t editor_cursor_offset(const EditorState& s) {
    return static_cast<std::uint16_t>((s.top_line + s.cursor_row) * LINE_BYTES + s.cursor_col);
}

void editor_advance(EditorState& s, int line_count) {
    if (s.cursor_col < 15) {
        ++s.cursor_col;
    } else if (s.top_line + s.cursor_row < line_count - 1) {
        s.cursor_col = 0;
        if (s.cursor_row < 15) ++s.cursor_row;
        else ++s.top_line;
    }
}

bool editor_navigate(EditorState& s, int key, int line_count, int last_row) {
    const int L = line_count;
    switch (key) {
    case KEY_UP:
        if (s.cursor_row > 0) --s.cursor_row;
        else if (s.top_line > 0) --s.top_line;
        s.nibble = 0;
        return true;
    case KEY_DOWN:
        if (s.cursor_row < 15 && s.top_line + s.cursor_row < L - 1) ++s.cursor_row;
        else if (s.top_line < L - 1) ++s.top_line;
        s.nibble = 0;
        return true;
    case KEY_RIGHT:
        editor_advance(s, L);
        s.nibble = 0;
        return true;
    case KEY_LEFT:
    case KEY_BACKSPACE:
        if (s.cursor_col > 0) {
            --s.cursor_col;
        } else if (s.cursor_row > 0) {
            --s.cursor_row;
            s.cursor_col = 15;
        } else if (s.top_line > 0) {
            --s.top_line;
            s.cursor_col = 15;
        }
        s.nibble = 0;
        return true;
    case KEY_HOME: s.cursor_col = 0; return true;
    case KEY_END: s.cursor_col = 15; return true;
    case KEY_CTRL_HOME: s.cursor_row = 0; return true;
    case KEY_CTRL_END: s.cursor_row = static_cast<i16>(last_row); return true;
    case KEY_PGUP:
        if (s.top_line > 15) {
            s.top_line = static_cast<i16>(s.top_line - 16);
        } else {
            s.top_line = 0;
            s.cursor_row = 0;
        }
        s.nibble = 0;
        return true;
    case KEY_PGDN:
        if (s.top_line + 16 < L - 1) s.top_line = static_cast<i16>(s.top_line + 16);
        else go_to_last_section(s, L);
        s.nibble = 0;
        return true;
    case KEY_CTRL_PGUP:
        s.top_line = s.cursor_row = s.cursor_col = s.nibble = 0;
        return true;
    case KEY_CTRL_PGDN:
        go_to_last_section(s, L);
        s.cursor_col = 15;
        s.nibble = 0;
        return true;
    case KEY_TAB: s.ascii_pane = static_cast<i16>(1 - s.ascii_pane); return true;
    default: return false;
    }
}

void editor_clamp(EditorState& s, std::uint16_t buffer_size) {
    if (s.top_line < 0) s.top_line = 0;
    // PgDn or Ctrl-PgDn on an empty buffer leave the cursor on row -1; kept there, it would
    // aim the next typed byte 16 bytes before the buffer once it is filled again.
    if (s.cursor_row < 0) s.cursor_row = 0;
    int last_row = editor_last_row(s.top_line, buffer_size);
    if (s.cursor_row > last_row) s.cursor_row = static_cast<i16>(last_row);
}
