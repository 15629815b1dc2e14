// The hex/character editor of the transfer buffer (main-menu key 8).
//
// Paints its screen once, takes the undo copy, then redraws the data rows and the status
// after every key until ESC or Alt-X. Changes go into the buffer at once. The position state
// lives for the whole run (editor_state), so the editor reopens where it was left.
//
// With an empty buffer the cursor is hidden and typed bytes are ignored: no byte of the
// contents is on the screen to be overwritten.
#include "editor/buffer_editor.h"

#include "editor/editor_commands.h"
#include "editor/editor_state.h"
#include "editor/editor_view.h"
#include "fdc/pc_services.h"

namespace {

constexpr int KEY_ENTER = 0x0D;
constexpr int KEY_ESC = 0x1B;
constexpr int KEY_SPACE = 0x20;
constexpr int KEY_ALT_X = 0x2D00;
constexpr int KEY_F1 = 0x3B00;
constexpr int KEY_F2 = 0x3C00;
constexpr int KEY_F5 = 0x3F00;
constexpr int KEY_F6 = 0x4000;
constexpr int KEY_F7 = 0x4100;
constexpr int KEY_F8 = 0x4200;

int hex_digit_value(int key) {
    if (key >= '0' && key <= '9') return key - '0';
    if (key >= 'A' && key <= 'F') return key - 'A' + 10;
    if (key >= 'a' && key <= 'f') return key - 'a' + 10;
    return -1;
}

// A key of no command: overwrites the byte under the cursor, as a character in the character
// pane, as one hexadecimal digit in the other.
void type_key(EditorState& s, FarPtr buffer, int key, int line_count) {
    if (line_count == 0) return;
    FarPtr byte = far_advance(buffer, editor_cursor_offset(s));
    if (s.ascii_pane) {
        far_poke(byte, static_cast<std::uint8_t>(key & 0xFF));
        editor_advance(s, line_count);
        return;
    }
    int d = hex_digit_value(key);
    if (d < 0) return;
    std::uint8_t value = far_peek(byte);
    value = s.nibble == 0 ? static_cast<std::uint8_t>((value & 0x0F) | (d << 4))
                          : static_cast<std::uint8_t>((value & 0xF0) | d);
    far_poke(byte, value);
    if (++s.nibble > 1) {
        editor_advance(s, line_count);
        s.nibble = 0;
    }
}

// One key of the loop: the commands, then navigation, then typing.
void handle_key(EditorState& s, FarPtr buffer, std::uint16_t* size_ref, int key, int last_row) {
    int line_count = editor_line_count(*size_ref);
    switch (key) {
    case KEY_F1: s.help_pending = 1; return;
    case KEY_F2: editor_undo(buffer, size_ref, s); return;
    case KEY_ENTER: editor_new_section(s, line_count); return;
    case KEY_F5:
    case KEY_F6:
    case KEY_F7: editor_fill(buffer, key, line_count); return;
    case KEY_F8: editor_new_size(buffer, size_ref, s); return;
    case KEY_ESC:
    case KEY_ALT_X: return;
    default: break;
    }
    if (!editor_navigate(s, key, line_count, last_row)) type_key(s, buffer, key, line_count);
}

}  // namespace

void buffer_editor(FarPtr buffer, std::uint16_t* size_ref) {
    EditorState& s = editor_state;

    editor_paint_frame();
    undo_take(buffer, *size_ref);
    editor_paint_panel(undo_available());
    con_window(1, 1, 80, 25);
    if (s.top_line >= editor_line_count(*size_ref)) s.top_line = 0;
    editor_paint_row_colours();

    int key = 0;
    do {
        int last_row = editor_draw_rows(buffer, *size_ref, s.top_line);
        editor_draw_status(*size_ref, s.top_line);
        editor_clamp(s, *size_ref);

        bool help_shown = false;
        if (s.help_pending && *size_ref != 0) {
            editor_open_help();
            help_shown = true;
        }
        if (editor_line_count(*size_ref) == 0 || help_shown) cursor_off();
        else editor_place_cursor(s);

        key = read_key();
        if (help_shown) {
            editor_close_help();
            s.help_pending = 0;
            if (key == KEY_ENTER || key == KEY_ESC || key == KEY_SPACE) {
                key = 0;
                continue;
            }
        }
        handle_key(s, buffer, size_ref, key, last_row);
        if (s.top_line < 0) s.top_line = 0;
    } while (key != KEY_ESC && key != KEY_ALT_X);

    undo_release();
}

void buffer_editor_reset() {
    editor_state_reset();
    random_reset();
}
