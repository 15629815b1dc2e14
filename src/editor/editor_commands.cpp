// The buffer editor's commands.
//
// The undo copy is taken from DOS memory when the editor starts and always gives back the
// state of that moment, however often F2 is pressed. The random fill uses a 16-bit shift
// register whose new top bit is bit 0 XOR bit 7 of the old state, seeded from the BIOS tick
// count the first time it is used in a run; a non-zero state never becomes 0.
#include "editor/editor_commands.h"

#include <cstdlib>

#include "fdc/pc_services.h"
#include "lang/text.h"
#include "tui/field.h"
#include "tui/numtext.h"
#include "tui/popup.h"

namespace {

constexpr int KEY_F5 = 0x3F00;
constexpr int KEY_F6 = 0x4000;
constexpr int KEY_F7 = 0x4100;

constexpr std::uint16_t MAX_BUFFER = 32768;
constexpr std::uint16_t BDA_TICK_COUNT = 0x6C;

constexpr int WHITE = 15;
constexpr int RED = 4;
constexpr int MAGENTA = 5;
constexpr int BROWN = 6;

struct UndoCopy {
    FarPtr block{};
    std::uint16_t size = 0;  // 0 = no copy
};
UndoCopy undo_copy;

std::uint16_t random_state = 0;

struct HelpLine {
    int row, column_es, column_en;
    Text text;
};
// Arrows are code page 437 1Bh, 1Ah, 18h, 19h.
const HelpLine HELP[] = {
    {1, 10, 10, {"Editor compatible Borland", "Borland compatible editor"}},
    {3, 2, 3, {"Cursores:             ← → ↑ ↓", "Cursor keys:             ← → ↑ ↓"}},
    {4, 2, 3, {"Retroceder/Avanzar:   REPAG/AVPAG", "Backwards/Forward:       PGUP/PGDN"}},
    {5, 2, 3, {"Inicio/Fin de línea:  INICIO/FIN", "Begin/End of line:       HOME/END"}},
    {6, 2, 3, {"Inicio/Fin pantalla:  CONTROL-INICIO/FIN", "Begin/End of screen:     CTRL-HOME/END"}},
    {7, 2, 3, {"Inicio/Fin buffer:    CONTROL-REPAG/AVPAG", "Begin/End of buffer:     CTRL-PGUP/PGDN"}},
};
const Text UNDO_DONE = {"Anulados los cambios en el buffer", "Buffer restored to initial state"};
const Text SECTION_PROMPT = {" Nueva sección: ", " New section: "};
const Text SIZE_PROMPT = {" Nuevo tamaño del buffer: ", " New buffer size: "};

// A field's digits as a number (at most five digits, so it fits comfortably).
long field_value(const char* text) { return std::strtol(text, nullptr, 10); }

// After a change of size the view must still start on a line of the buffer.
void clamp_top_line(EditorState& s, int line_count) {
    if (s.top_line >= line_count) s.top_line = static_cast<std::int16_t>(line_count - 1);
    if (s.top_line < 0) s.top_line = 0;
}

}  // namespace

void undo_take(FarPtr buffer, std::uint16_t buffer_size) {
    undo_copy = UndoCopy{};
    if (buffer_size == 0) return;
    undo_copy.block = far_alloc(buffer_size);
    if (far_is_null(undo_copy.block)) return;
    undo_copy.size = buffer_size;
    block_copy(buffer, undo_copy.block, buffer_size);
}

bool undo_available() { return undo_copy.size != 0; }

void undo_release() {
    if (!far_is_null(undo_copy.block)) far_free(undo_copy.block);
    undo_copy = UndoCopy{};
}

void editor_undo(FarPtr buffer, std::uint16_t* size_ref, EditorState& s) {
    if (!undo_available()) return;
    popup_open(18, 8, 58, 12, WHITE, BROWN);
    con_gotoxy(4, 2);
    con_puts(tr(UNDO_DONE));
    cursor_off();
    *size_ref = undo_copy.size;
    block_copy(undo_copy.block, buffer, undo_copy.size);
    int line_count = editor_line_count(*size_ref);
    if (s.top_line >= line_count) s.top_line = static_cast<std::int16_t>(line_count - 1);
    wait_ms(1000);
    popup_close(18, 8, 58, 12);
}

void editor_open_help() {
    popup_open(18, 6, 62, 14, WHITE, BROWN);
    for (const HelpLine& h : HELP) {
        con_gotoxy(spanish ? h.column_es : h.column_en, h.row);
        con_puts(tr(h.text));
    }
    cursor_off();
}

void editor_close_help() { popup_close(18, 6, 62, 14); }

void editor_new_section(EditorState& s, int line_count) {
    popup_open(29, 9, 50, 11, WHITE, RED);
    con_gotoxy(1, 1);
    con_puts(tr(SECTION_PROMPT));
    char text[4] = {};
    const char* preset = dec3_trim(static_cast<unsigned>(s.top_line / EDITOR_ROWS + 1));
    for (int i = 0; i < 3 && preset[i]; ++i) text[i] = preset[i];
    if (edit_field(text, FIELD_DIGITS, 3, WHITE, RED) == 1)
        s.top_line = static_cast<std::int16_t>((field_value(text) - 1) * EDITOR_ROWS);
    clamp_top_line(s, line_count);
    popup_close(29, 9, 50, 11);
}

void editor_fill(FarPtr buffer, int key, int line_count) {
    std::uint32_t bytes = static_cast<std::uint32_t>(line_count) * LINE_BYTES;
    static std::uint8_t fill[MAX_BUFFER];
    if (bytes > sizeof fill) bytes = sizeof fill;
    for (std::uint32_t i = 0; i < bytes; ++i) {
        if (key == KEY_F5) fill[i] = 0;
        else if (key == KEY_F6) fill[i] = static_cast<std::uint8_t>(i);
        else if (key == KEY_F7) fill[i] = static_cast<std::uint8_t>(random_below(256));
    }
    far_write(buffer, fill, bytes);
}

void editor_new_size(FarPtr buffer, std::uint16_t* size_ref, EditorState& s) {
    popup_open(21, 11, 56, 13, WHITE, MAGENTA);
    con_gotoxy(1, 1);
    con_puts(tr(SIZE_PROMPT));
    std::uint16_t old_size = *size_ref;
    char text[6] = {};
    const char* preset = dec5_trim(*size_ref);
    for (int i = 0; i < 5 && preset[i]; ++i) text[i] = preset[i];
    if (edit_field(text, FIELD_DIGITS, 5, WHITE, MAGENTA) == 1) {
        long value = field_value(text);
        *size_ref = static_cast<std::uint16_t>(value > MAX_BUFFER ? MAX_BUFFER : value);
    }
    clamp_top_line(s, editor_line_count(*size_ref));
    popup_close(21, 11, 56, 13);
    cursor_off();
    if (*size_ref > old_size) far_fill(far_advance(buffer, old_size), 0, *size_ref - old_size);
    s.cursor_row = s.cursor_col = s.nibble = 0;
    s.ascii_pane = 0;
}

void block_copy(FarPtr source, FarPtr destination, std::uint16_t count) {
    std::uint32_t words = count / 2;
    for (std::uint32_t i = 0; i < words; ++i)
        far_poke_word(far_advance(destination, 2 * i), far_peek_word(far_advance(source, 2 * i)));
    if (count & 1) far_poke(far_advance(destination, count - 1), far_peek(far_advance(source, count - 1)));
}

std::uint16_t random_below(std::uint16_t n) {
    if (random_state == 0) random_state = bios_word(BDA_TICK_COUNT);
    std::uint16_t s = random_state;
    random_state = static_cast<std::uint16_t>((s >> 1) | (((s ^ (s >> 7)) & 1) << 15));
    return static_cast<std::uint16_t>((static_cast<std::uint32_t>(random_state) * n) >> 16);
}

void random_reset() { random_state = 0; }
