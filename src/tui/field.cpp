// The one-line entry field of every dialog.
//
// The field is drawn at the cursor: the preset highlighted (attribute bit 7, a bright
// background after bright_backgrounds, blinking on a monochrome screen) until the first key,
// then plain. The first ordinary character replaces the preset; editing keys edit it. Ins
// switches insert / overwrite for the whole program, shown by the cursor shape.
//
// The text is kept as code page 437 bytes, as typed, and each byte is written with
// con_putch_cp437: a character from 80h up typed into a field is a CP437 code, not UTF-8.
#include "tui/field.h"

#include <cstring>

#include "fdc/platform.h"

int insert_mode = 1;

namespace {

constexpr int KEY_BACKSPACE = 0x08;
constexpr int KEY_ENTER = 0x0D;
constexpr int KEY_ESC = 0x1B;
constexpr int KEY_HOME = 0x4700;
constexpr int KEY_LEFT = 0x4B00;
constexpr int KEY_RIGHT = 0x4D00;
constexpr int KEY_END = 0x4F00;
constexpr int KEY_INS = 0x5200;
constexpr int KEY_DEL = 0x5300;

int field_key() {
    int key = con_getch();
    if (key == 0) key = con_getch() * 256;
    return key;
}

bool kind_accepts(int kind, int key) {
    if (key < 0x20 || key > 0xFF) return false;
    if (kind == FIELD_DIGITS) return key >= '0' && key <= '9';
    return true;
}

// Writes the text at (x0, y0) in the colours set, blanks up to `width` cells in `fg`, and
// puts the cursor at `pos`.
void draw_field(const char* text, int width, int fg, int x0, int y0, int pos) {
    con_gotoxy(x0, y0);
    int length = static_cast<int>(std::strlen(text));
    for (int i = 0; i < length; ++i) con_putch_cp437(static_cast<unsigned char>(text[i]));
    con_textcolor(fg);
    for (int i = length; i < width; ++i) con_putch_cp437(' ');
    con_gotoxy(x0 + pos, y0);
}

void delete_at(char* text, int pos) {
    int length = static_cast<int>(std::strlen(text));
    if (pos < length) std::memmove(text + pos, text + pos + 1, length - pos);
}

}  // namespace

int edit_field(char* text, int kind, int width, int fg, int bg) {
    int x0 = con_wherex();
    int y0 = con_wherey();
    int pos = static_cast<int>(std::strlen(text));
    bool first = true;

    con_textcolor(fg + 128);
    con_textbackground(bg);
    draw_field(text, width, fg, x0, y0, pos);

    int key = 0;
    do {
        con_set_cursor(insert_mode ? CURSOR_NORMAL : CURSOR_SOLID);
        key = field_key();
        if (first && key < 256 && key != KEY_BACKSPACE && key != KEY_ENTER && key != KEY_ESC) {
            text[0] = 0;
            pos = 0;
        }
        first = false;

        int length = static_cast<int>(std::strlen(text));
        switch (key) {
        case KEY_BACKSPACE:
            if (pos > 0) delete_at(text, --pos);
            break;
        case KEY_HOME: pos = 0; break;
        case KEY_LEFT:
            if (pos > 0) --pos;
            break;
        case KEY_RIGHT:
            if (pos < length) ++pos;
            break;
        case KEY_END: pos = length; break;
        case KEY_INS: insert_mode = 1 - insert_mode; break;
        case KEY_DEL: delete_at(text, pos); break;
        case KEY_ENTER:
        case KEY_ESC: break;
        default:
            if (!kind_accepts(kind, key)) break;
            if (insert_mode) {
                if (length < width) {
                    std::memmove(text + pos + 1, text + pos, length - pos + 1);
                    text[pos++] = static_cast<char>(key);
                }
            } else if (pos < width) {
                if (pos == length) text[pos + 1] = 0;
                text[pos++] = static_cast<char>(key);
            }
            break;
        }

        con_textcolor(fg);
        con_textbackground(bg);
        draw_field(text, width, fg, x0, y0, pos);
    } while (key != KEY_ENTER && key != KEY_ESC);

    if (key == KEY_ENTER && text[0] == 0) key = KEY_ESC;
    return key == KEY_ENTER ? 1 : 0;
}
