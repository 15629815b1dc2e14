// The console's text output against a plain model of it: every character is one cell
// written at the cursor and one step of the cursor (wrap at the window's right edge,
// scroll at its bottom), whatever runs the console takes the text in. Each case also
// checks the virtual time the call costs and that one call per character ends the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fdc/platform.h"
#include "platform/board/board.h"
#include "platform/console/console.h"
#include "platform/machine/machine.h"
#include "platform/util/cp437.h"

namespace {

struct Board {
    std::unique_ptr<pc::Machine> m;
    std::unique_ptr<pc::MachineScope> scope;
    explicit Board(pc::MachineOptions o) {
        std::string error;
        m = pc::build_machine(o, &error);
        if (!m) throw std::runtime_error(error);
        scope = std::make_unique<pc::MachineScope>(*m);
    }
};

// The visible page as the model sees it: cells (code, attribute) row by row and the cursor.
struct Screen {
    int columns = 80, rows = 25;
    std::vector<std::uint8_t> cells;
    int col = 0, row = 0;
    bool operator==(const Screen&) const = default;
};

Screen read_screen(const pc::Machine& m) {
    Screen s;
    s.columns = pc::video_columns(m);
    s.rows = pc::video_rows(m);
    const std::uint8_t* base = m.memory.data() + pc::screen_base(m);
    s.cells.assign(base, base + s.columns * s.rows * 2);
    s.col = m.bda(0x50 + 2 * m.bda(0x62));
    s.row = m.bda(0x51 + 2 * m.bda(0x62));
    return s;
}

struct Window {
    int left, top, right, bottom;  // 1-based, inclusive
};

// What a console does with `text` on `s`, one character after the other.
void model_puts(Screen& s, Window w, std::uint8_t attr, bool advance, const std::string& text) {
    const int left = w.left - 1, top = w.top - 1;
    const int right = std::min(w.right, s.columns) - 1, bottom = std::min(w.bottom, s.rows) - 1;
    auto new_line = [&] {
        const bool inside = s.row <= bottom;
        s.col = left;
        ++s.row;
        if (s.row > bottom && inside) {
            if (advance) {
                for (int r = top; r < bottom; ++r)
                    std::copy_n(&s.cells[(r + 1) * s.columns * 2 + left * 2], (right - left + 1) * 2,
                                &s.cells[r * s.columns * 2 + left * 2]);
                for (int c = left; c <= right; ++c) {
                    s.cells[(bottom * s.columns + c) * 2] = ' ';
                    s.cells[(bottom * s.columns + c) * 2 + 1] = attr;
                }
            }
            s.row = bottom;
        }
    };
    for (const char* p = text.c_str(); *p;) {
        const char32_t ch = pc::utf8_decode(p);
        if (ch == U'\n') {
            new_line();
            continue;
        }
        if (ch == U'\r') {
            s.col = left;
            continue;
        }
        const std::uint8_t code = ch < 0x20 ? static_cast<std::uint8_t>(ch) : pc::cp437_for_text(ch);
        if (s.col < s.columns && s.row < s.rows) {
            s.cells[(s.row * s.columns + s.col) * 2] = code;
            s.cells[(s.row * s.columns + s.col) * 2 + 1] = attr;
        }
        if (s.col >= right) {
            if (advance) new_line();
            else s.col = right;
        } else {
            ++s.col;
        }
    }
}

std::int64_t characters(const std::string& text) {
    std::int64_t n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

struct Case {
    const char* what;
    int video_mode;     // 3: 80 x 25, 1: 40 x 25
    int rows;           // screen rows at power-on
    int page;           // visible page
    Window window;
    int x, y;           // cursor in the window; 0: put there through INT 10h at (col, row) below
    int col, row;       // 0-based screen position for x == 0
    std::uint8_t attr;
    bool advance;
    std::string text;
};

TEST(ConsoleText, RunsWriteWhatOneCharacterAtATimeWrites) {
    const std::string ruler = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ!\"#$%&'()*+,-./:;<=>?";
    const Case cases[] = {
        {"plain text mid-row", 3, 25, 0, {1, 1, 80, 25}, 5, 3, 0, 0, 0x1E, true, "Sector 12 (512)"},
        {"accents, box and block glyphs", 3, 25, 0, {1, 1, 80, 25}, 70, 4, 0, 0, 0x4F, true,
         "Tamaño ─│┌┐ ▀▄█ ¿Cilindro? ±°"},
        {"wrap at column 80", 3, 25, 0, {1, 1, 80, 25}, 75, 10, 0, 0, 0x07, true, ruler},
        {"wrap and scroll at row 25", 3, 25, 0, {1, 1, 80, 25}, 60, 25, 0, 0, 0x9C, true, ruler + ruler},
        {"last column without line advance", 3, 25, 0, {1, 1, 80, 25}, 70, 25, 0, 0, 0x70, false, ruler},
        {"control codes show their glyphs", 3, 25, 0, {1, 1, 80, 25}, 1, 7, 0, 0, 0x0A, true,
         "a\x01" "b\x1B" "c\x7F" "d\t\x08" "e"},
        {"new line and carriage return", 3, 25, 0, {1, 1, 80, 25}, 10, 23, 0, 0, 0x2E, true,
         "first\nsecond\r2nd\n\nfourth\n"},
        {"narrow window wraps and scrolls inside", 3, 25, 0, {30, 10, 41, 13}, 3, 2, 0, 0, 0x5B, true,
         ruler + "\nÑandú\r" + ruler},
        {"one-column window", 3, 25, 0, {40, 5, 40, 9}, 1, 1, 0, 0, 0x3F, true, "abcdefgh"},
        {"window at the screen's bottom right", 3, 25, 0, {60, 20, 80, 25}, 1, 6, 0, 0, 0x17, true, ruler},
        {"cursor right of the window", 3, 25, 0, {1, 1, 40, 25}, 0, 0, 60, 12, 0x1F, true, ruler},
        {"cursor below the window", 3, 25, 0, {1, 1, 80, 20}, 0, 0, 5, 22, 0x1F, true, "below\nit" + ruler},
        {"cursor off the screen", 3, 25, 0, {1, 1, 80, 25}, 0, 0, 85, 30, 0x1F, true, "gone\nback"},
        {"40-column screen", 1, 25, 0, {1, 1, 40, 25}, 30, 25, 0, 0, 0x4E, true, ruler + "ñ\n"},
        {"50 rows, second page", 3, 50, 1, {1, 1, 80, 50}, 70, 50, 0, 0, 0x6D, true, ruler + "\n"},
        {"malformed and uncoded characters", 3, 25, 0, {1, 1, 80, 25}, 75, 1, 0, 0, 0x07, true,
         "x\xFF" "y\xC3" "z€w\xE2\x96"},
        {"empty text", 3, 25, 0, {1, 1, 80, 25}, 8, 8, 0, 0, 0x07, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pc::MachineOptions o;
        o.video_mode = c.video_mode;
        o.rows = c.rows;
        Screen expected;
        std::vector<Screen> got;
        for (int one_by_one = 0; one_by_one < 2; ++one_by_one) {
            Board b(o);
            if (c.page != 0) {
                Regs r;
                r.ax = static_cast<std::uint16_t>(0x0500 | c.page);
                call_interrupt(0x10, r);
            }
            // Every cell different, so that a cell written or moved wrongly shows.
            const std::uint32_t base = pc::screen_base(*b.m);
            const int cells = pc::video_columns(*b.m) * pc::video_rows(*b.m);
            for (int i = 0; i < cells; ++i) {
                b.m->memory.write8(base + 2 * i, static_cast<std::uint8_t>(i * 7 + 3));
                b.m->memory.write8(base + 2 * i + 1, static_cast<std::uint8_t>(i * 13 + 1));
            }
            con_window(c.window.left, c.window.top, c.window.right, c.window.bottom);
            if (c.x > 0) {
                con_gotoxy(c.x, c.y);
            } else {
                Regs r;
                r.ax = 0x0200;
                r.bx = static_cast<std::uint16_t>(c.page << 8);
                r.dx = static_cast<std::uint16_t>(c.row << 8 | c.col);
                call_interrupt(0x10, r);
            }
            con_textattr(c.attr);
            con_auto_advance(c.advance);
            if (one_by_one == 0) {
                expected = read_screen(*b.m);
                model_puts(expected, c.window, c.attr, c.advance, c.text);
                const pc::Nanos before = b.m->now();
                con_puts(c.text.c_str());
                EXPECT_EQ(b.m->now() - before, pc::CALL_NS + characters(c.text) * 2 * pc::MEMORY_ACCESS_NS);
            } else {
                // Each character alone: a control or non-ASCII one as its whole sequence.
                for (const char* p = c.text.c_str(); *p;) {
                    const char* start = p;
                    pc::utf8_decode(p);
                    con_puts(std::string(start, p).c_str());
                }
            }
            got.push_back(read_screen(*b.m));
        }
        EXPECT_EQ(got[0].col, expected.col);
        EXPECT_EQ(got[0].row, expected.row);
        EXPECT_TRUE(got[0] == expected);
        EXPECT_TRUE(got[1] == expected);
    }
}

// con_putch_cp437 takes any code, control codes among them, as a cell and a step.
TEST(ConsoleText, SingleCodesWrapAndScrollAsText) {
    struct PutCase {
        const char* what;
        Window window;
        int x, y;
        bool advance;
        int count;
    };
    const PutCase cases[] = {
        {"along a row and past its end", {1, 1, 80, 25}, 70, 3, true, 30},
        {"past the bottom right cell", {1, 1, 80, 25}, 75, 25, true, 20},
        {"stuck at the last cell", {1, 1, 80, 25}, 75, 25, false, 20},
        {"a small window", {20, 5, 26, 7}, 4, 2, true, 40},
    };
    for (const PutCase& c : cases) {
        SCOPED_TRACE(c.what);
        Board b(pc::MachineOptions{});
        con_window(c.window.left, c.window.top, c.window.right, c.window.bottom);
        con_gotoxy(c.x, c.y);
        con_textattr(0x3A);
        con_auto_advance(c.advance);
        Screen expected = read_screen(*b.m);
        std::string text;
        for (int i = 0; i < c.count; ++i) {
            // Codes 20h-7Eh stand for themselves in a text; the rest are compared cell by cell.
            const auto code = static_cast<std::uint8_t>(0x21 + (i * 5) % 0x5E);
            text += static_cast<char>(code);
            const pc::Nanos before = b.m->now();
            con_putch_cp437(code);
            EXPECT_EQ(b.m->now() - before, pc::CALL_NS + 2 * pc::MEMORY_ACCESS_NS);
        }
        model_puts(expected, c.window, 0x3A, c.advance, text);
        EXPECT_TRUE(read_screen(*b.m) == expected);
        // Codes below 20h and from 7Fh up are cells like any other.
        for (int code : {0x00, 0x0A, 0x0D, 0x1B, 0x7F, 0xB3, 0xFF}) {
            con_gotoxy(1, 1);
            con_putch_cp437(static_cast<std::uint8_t>(code));
            const std::uint32_t at = pc::screen_base(*b.m) +
                static_cast<std::uint32_t>(((c.window.top - 1) * 80 + c.window.left - 1) * 2);
            EXPECT_EQ(b.m->memory.read8(at), code);
            EXPECT_EQ(con_wherex(), 2);
        }
    }
}

}  // namespace
