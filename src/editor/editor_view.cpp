// The buffer editor's screen.
//
// Colours and the blanks between the fields of a data row are painted once; after every key
// only the 54 character bytes of each row (offset, colon, 32 hexadecimal digits, dash, 16
// characters) change. The rows are read from screen memory, patched and written back as one
// block, so the attribute bytes go back exactly as they were and a redraw costs two memory
// copies instead of a console call per cell.
#include "editor/editor_view.h"

#include <string>

#include "lang/text.h"
#include "tui/numtext.h"

namespace {

constexpr int BLACK = 0;
constexpr int BLUE = 1;
constexpr int CYAN = 3;
constexpr int LIGHT_GREEN = 10;
constexpr int LIGHT_CYAN = 11;
constexpr int WHITE = 15;

constexpr int FIRST_DATA_ROW = 2;   // screen row of data row 0
constexpr int BLANKED_LAST_ROW = 18;  // rows past the buffer are blanked down to here
constexpr int SCREEN_COLUMNS = 80;
constexpr int PANEL_TOP = 20;

const char HEX_DIGITS[] = "0123456789ABCDEF";

struct PanelText {
    int row;                    // screen row
    int column_es, column_en;   // screen column in each language
    int colour;
    Text text;
};

const Text F1_KEY = {"F1:     ", "F1:     "};
const Text F1_LABEL = {"Ayuda", "Help"};
const Text F2_KEY = {"F2:     ", "F2:     "};
const Text F2_LABEL = {"Deshacer", "Undo"};

const PanelText PANEL[] = {
    {23, 3, 3, BLUE, {"Intro:  Nueva sección", "Enter:  New section"}},
    {24, 3, 3, BLUE, {"Tab:    Hex◄-►ASCII    ", "Tab:    Hex◄-►ASCII    "}},
    {21, 30, 30, BLUE, {"F5:  Poner buffer a 0", "F5:  Set buffer to 0"}},
    {22, 30, 30, BLUE, {"F6:  Buffer con trama", "F6:  Fixed grid buffer"}},
    {23, 30, 30, BLUE, {"F7:  Buffer aleatorio", "F7:  Random grid buffer"}},
    {24, 30, 30, BLUE, {"F8:  Tamaño de buffer", "F8:  Set buffer size"}},
    {21, 58, 58, WHITE, {"Sección ", "Section "}},
    // The size itself goes inside the Spanish caption and before the English one.
    {22, 58, 64, WHITE, {"Buffer de       bytes", "bytes buffer"}},
    {24, 58, 58, LIGHT_GREEN, {"ESC/ALT-X  Abandonar", "  ESC/ALT-X  Exit"}},
};
constexpr int SIZE_COLUMN_ES = 68;
constexpr int SIZE_COLUMN_EN = 58;

void write_at(int column, int row, const char* text) {
    con_gotoxy(column, row);
    con_puts(text);
}

void putch_times(std::uint8_t code, int count) {
    for (int i = 0; i < count; ++i) con_putch_cp437(code);
}

std::uint16_t screen_segment() { return (bios_byte(0x49) & 0x7F) == 7 ? 0xB000 : 0xB800; }

std::uint16_t cell_offset(int column, int row) {
    return static_cast<std::uint16_t>(((row - 1) * SCREEN_COLUMNS + (column - 1)) * 2);
}

// Column of the high digit of byte i of a line.
int hex_column(int i) { return i < 8 ? 10 + 3 * i : 12 + 3 * i; }

void put_char(std::uint8_t* row_cells, int column, std::uint8_t code) { row_cells[(column - 1) * 2] = code; }

}  // namespace

void editor_paint_frame() {
    con_window(1, 1, 80, 25);
    con_textbackground(BLUE);
    con_clrscr();
    con_window(1, 19, 80, 25);
    con_textbackground(BLACK);
    con_textcolor(BLACK);
    con_clrscr();
    con_window(1, PANEL_TOP, 80, 25);
    con_textbackground(CYAN);
    con_clrscr();

    con_textcolor(BLACK);
    con_gotoxy(1, 1);
    con_putch_cp437(0xDA);
    putch_times(0xC4, 78);
    con_putch_cp437(0xBF);
    for (int y = 2; y <= 5; ++y) {
        con_gotoxy(1, y);
        con_putch_cp437(0xB3);
        con_gotoxy(80, y);
        con_putch_cp437(0xB3);
    }
    con_gotoxy(1, 6);
    con_putch_cp437(0xC0);
    putch_times(0xC4, 78);
    // The last cell of the screen: no line advance, or the whole screen would scroll.
    bool was_on = con_auto_advance_on();
    con_auto_advance(false);
    con_putch_cp437(0xD9);
    con_auto_advance(was_on);
}

void editor_paint_panel(bool undo_available) {
    // Positions inside the panel window (rows 20-25) are the screen row minus 19.
    const int dy = PANEL_TOP - 1;
    con_textbackground(CYAN);
    con_textcolor(BLUE);
    write_at(3, 21 - dy, tr(F1_KEY));
    con_puts(tr(F1_LABEL));
    if (undo_available) {
        write_at(3, 22 - dy, tr(F2_KEY));
        con_puts(tr(F2_LABEL));
    }
    for (const PanelText& p : PANEL) {
        con_textcolor(p.colour);
        write_at(spanish ? p.column_es : p.column_en, p.row - dy, tr(p.text));
    }
}

void editor_paint_row_colours() {
    con_window(1, 1, 80, 25);
    con_textbackground(BLUE);
    struct Span {
        int count, colour;
    };
    const Span spans[] = {{6, WHITE}, {24, LIGHT_CYAN}, {2, WHITE}, {27, LIGHT_CYAN}, {16, WHITE}};
    for (int row = FIRST_DATA_ROW; row < FIRST_DATA_ROW + EDITOR_ROWS; ++row) {
        con_gotoxy(3, row);
        for (const Span& s : spans) {
            con_textcolor(s.colour);
            putch_times(' ', s.count);
        }
    }
}

int editor_draw_rows(FarPtr buffer, std::uint16_t buffer_size, int top_line) {
    constexpr int ROW_BYTES = SCREEN_COLUMNS * 2;
    constexpr int BAND_ROWS = BLANKED_LAST_ROW - FIRST_DATA_ROW + 1;
    std::uint8_t band[BAND_ROWS * ROW_BYTES];
    FarPtr screen{screen_segment(), cell_offset(1, FIRST_DATA_ROW)};
    far_read(band, screen, sizeof band);

    // The lines on the screen, read in one go: those that start before the buffer's end.
    int rows_shown = editor_last_row(top_line, buffer_size) + 1;
    if (static_cast<std::uint16_t>(top_line * LINE_BYTES) >= buffer_size) rows_shown = 0;
    std::uint8_t data[EDITOR_ROWS * LINE_BYTES];
    far_read(data, far_advance(buffer, static_cast<std::uint16_t>(top_line * LINE_BYTES)),
             static_cast<std::uint32_t>(rows_shown * LINE_BYTES));

    int last_row = EDITOR_ROWS - 1;
    for (int r = 0; r < EDITOR_ROWS; ++r) {
        std::uint8_t* cells = band + r * ROW_BYTES;
        std::uint16_t offset = static_cast<std::uint16_t>((top_line + r) * LINE_BYTES);
        if (offset >= buffer_size) {
            for (int rr = r; rr < BAND_ROWS; ++rr)
                for (int x = 1; x <= SCREEN_COLUMNS; ++x) put_char(band + rr * ROW_BYTES, x, ' ');
            last_row = r > 0 ? r - 1 : 0;
            break;
        }
        const std::uint8_t* line = data + r * LINE_BYTES;
        for (int i = 0; i < 4; ++i) put_char(cells, 3 + i, HEX_DIGITS[(offset >> (12 - 4 * i)) & 15]);
        put_char(cells, 7, ':');
        put_char(cells, 34, '-');
        for (int i = 0; i < LINE_BYTES; ++i) {
            put_char(cells, hex_column(i), HEX_DIGITS[line[i] >> 4]);
            put_char(cells, hex_column(i) + 1, HEX_DIGITS[line[i] & 15]);
            put_char(cells, 62 + i, line[i] == 0 ? ' ' : line[i]);
        }
    }
    far_write(screen, band, sizeof band);
    return last_row;
}

void editor_draw_status(std::uint16_t buffer_size, int top_line) {
    con_textbackground(CYAN);
    con_textcolor(WHITE);
    con_gotoxy(70, 21);
    // "n/m" is 3 to 7 characters ("128/128"): padded to 7 so a shorter value leaves no
    // stale digit behind it.
    std::string section = dec3_trim(static_cast<unsigned>(top_line / EDITOR_ROWS + 1));
    section += "/";
    section += dec3_trim((buffer_size + 255u) / 256u);
    section.resize(7, ' ');
    con_puts(section.c_str());
    con_gotoxy(spanish ? SIZE_COLUMN_ES : SIZE_COLUMN_EN, 22);
    con_puts(dec5_text(buffer_size));
}

void editor_place_cursor(const EditorState& s) {
    int row = s.cursor_row + FIRST_DATA_ROW;
    int column = s.ascii_pane ? 62 + s.cursor_col : hex_column(s.cursor_col) + s.nibble;
    con_gotoxy(column, row);
}
