// The seam's text console, as a DOS C library's direct-video console does it: characters
// and attributes go straight into screen memory of the visible page, the cursor lives in
// the BIOS cursor cells of that page, and only the cursor shape and the text mode go
// through INT 10h. Coordinates are 1-based and relative to the text window.
#include <algorithm>
#include <array>
#include <cstring>

#include "fdc/platform.h"
#include "platform/console/console.h"
#include "platform/console/console_state.h"
#include "platform/firmware/video_bios.h"
#include "platform/machine/bios_data_area.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/machine.h"
#include "platform/util/cp437.h"

namespace pc {
namespace {

// The console the board fitted.
inline Console::State& state_of(Machine& m) { return m.console->state(); }

// Spends what the library routine would cost: the call, plus a few memory accesses a cell.
void charge(Machine& m, std::int64_t cells = 0) { m.spend(CALL_NS + cells * 2 * MEMORY_ACCESS_NS); }

struct Pos {
    int col, row;  // 0-based screen coordinates
};

// utf8_decode() with plain ASCII taken here, without a call: most text is ASCII.
inline char32_t next_char(const char*& p) {
    const auto b = static_cast<unsigned char>(*p);
    if (b < 0x80) {
        ++p;
        return b;
    }
    return utf8_decode(p);
}

// cp437_for_text() for a character of at least 20h, remembered: the screens are drawn with
// a few box, block and accented characters over and over, each a map look-up there.
inline std::uint8_t code_for_text(char32_t ch) {
    if (ch < 0x7F) return static_cast<std::uint8_t>(ch);  // printable ASCII is itself
    struct Slot {
        char32_t ch = 0;  // 0: empty (never asked: below 20h)
        std::uint8_t code = 0;
    };
    thread_local std::array<Slot, 64> remembered{};
    Slot& slot = remembered[(ch ^ (ch >> 6)) & 63];
    if (slot.ch != ch) {
        slot.ch = ch;
        slot.code = cp437_for_text(ch);
    }
    return slot.code;
}

std::uint16_t cursor_cell(const Machine& m) { return VideoCells::cursor_cell(VideoCells(m.memory).page()); }

Pos cursor(const Machine& m) {
    std::uint16_t cell = cursor_cell(m);
    return {m.bda(cell), m.bda(static_cast<std::uint16_t>(cell + 1))};
}

void set_cursor_pos(Machine& m, Pos p) {
    std::uint8_t* const cell = m.memory.data() + BIOS_DATA_AREA + cursor_cell(m);
    cell[0] = static_cast<std::uint8_t>(p.col);
    cell[1] = static_cast<std::uint8_t>(p.row);
}

// The window clipped to the screen, 0-based inclusive.
struct Box {
    int left, top, right, bottom;
};

inline Box window_box(const Machine& m, const Console::State& s) {
    Box b{s.left - 1, s.top - 1, s.right - 1, s.bottom - 1};
    const VideoCells v(m.memory);
    if (b.right > v.columns() - 1) b.right = v.columns() - 1;
    if (b.bottom > v.rows() - 1) b.bottom = v.rows() - 1;
    return b;
}

bool on_screen(const Machine& m, Pos p) {
    const VideoCells v(m.memory);
    return p.col >= 0 && p.row >= 0 && p.col < v.columns() && p.row < v.rows();
}

void write_cell(Machine& m, Pos p, std::uint8_t code, std::uint8_t attr) {
    if (!on_screen(m, p)) return;
    std::uint32_t at = cell_address(m, VideoCells(m.memory).page(), p.col, p.row);
    m.memory.write8(at, code);
    m.memory.write8(at + 1, attr);
}

// To the start of the next window line, scrolling the window when the cursor leaves its
// bottom line.
Pos new_line(Machine& m, const Console::State& s, Pos p) {
    Box w = window_box(m, s);
    bool was_inside = p.row <= w.bottom;
    p.col = w.left;
    ++p.row;
    if (p.row > w.bottom && was_inside) {
        if (s.auto_advance) scroll_up(m, w.left, w.top, w.right, w.bottom, 1, s.attr);
        p.row = w.bottom;
    }
    return p;
}

// The video cells the per-character paths use, read once before anything is written: the
// cells then go in through one pointer, with nothing read back from memory in between.
struct Cells {
    std::uint8_t* mem;
    int columns, rows;
    std::uint32_t base;    // the visible page's first cell
    std::uint32_t cursor;  // the visible page's cursor cells (column, row)
};

inline Cells cells_of(Machine& m) {
    const VideoCells v(m.memory);
    return {m.memory.data(), v.columns(), v.rows(), v.visible_base(),
            BIOS_DATA_AREA + VideoCells::cursor_cell(v.page())};
}

// put_code() for a cell anywhere, screen memory wrapping at its end as the bus does.
[[gnu::noinline]] void put_code_anywhere(Machine& m, Console::State& s, std::uint8_t code) {
    const VideoCells v(m.memory);
    const int columns = v.columns(), rows = v.rows();
    Pos p = cursor(m);
    if (p.col < columns && p.row < rows) {
        const std::uint32_t at = v.visible_base() + static_cast<std::uint32_t>(p.row * columns + p.col) * 2;
        m.memory.write8(at, code);
        m.memory.write8(at + 1, s.attr);
    }
    Box w{s.left - 1, s.top - 1, std::min(s.right - 1, columns - 1), std::min(s.bottom - 1, rows - 1)};
    if (p.col >= w.right) {
        // Past the last column: on to the next line, or stay on the last cell.
        p = s.auto_advance ? new_line(m, s, p) : Pos{w.right, p.row};
    } else {
        ++p.col;
    }
    set_cursor_pos(m, p);
}

void put_code(Machine& m, Console::State& s, std::uint8_t code) {
    // The video cells read as each value is needed, which keeps the quick path in few
    // registers.
    std::uint8_t* const mem = m.memory.data();
    const VideoCells v(m.memory);
    std::uint8_t* const cursor = mem + BIOS_DATA_AREA + VideoCells::cursor_cell(v.page());
    const int col = cursor[0], row = cursor[1];
    const int columns = v.columns();
    const int rows = v.rows();
    const std::uint32_t base = v.visible_base();
    const std::uint32_t at = base + static_cast<std::uint32_t>(row * columns + col) * 2;
    // The common cases: a cell on the screen, below the end of memory, short of the window's
    // last column, or on it with the line advance off as boxes are drawn (a new line or a
    // wrap of the address goes the general way).
    if (row < rows && at + 1 < MEMORY_BYTES) {
        const int right = std::min(s.right - 1, columns - 1);
        if (col < right) {
            mem[at] = code;
            mem[at + 1] = s.attr;
            cursor[0] = static_cast<std::uint8_t>(col + 1);
            return;
        }
        if (col == right && !s.auto_advance) {
            mem[at] = code;
            mem[at + 1] = s.attr;
            return;
        }
    }
    put_code_anywhere(m, s, code);
}

// put_code() for `first` and the plain characters after it (up to `text`'s end, a control
// code or the window's last column, which go on one at a time): while the cursor stays on
// one screen row left of the window's right edge, each is a cell written and a step right,
// so the run goes straight into the row. Returns where the text goes on.
const char* put_run(Machine& m, Console::State& s, const char* text, std::uint8_t first) {
    const Cells v = cells_of(m);
    int col = v.mem[v.cursor];
    const int row = v.mem[v.cursor + 1];
    const int right = std::min(s.right - 1, v.columns - 1);  // window_box()'s
    if (col >= right || row >= v.rows || col >= v.columns) {
        put_code(m, s, first);
        return text;
    }
    const std::uint32_t base = v.base + static_cast<std::uint32_t>(row * v.columns) * 2;
    const std::uint8_t attr = s.attr;
    std::uint8_t code = first;
    if (std::uint64_t{base} + static_cast<std::uint32_t>(right) * 2 > MEMORY_BYTES) {
        // A row past the end of memory: cell by cell, each address wrapped.
        for (;;) {
            const std::uint32_t at = base + static_cast<std::uint32_t>(col) * 2;
            m.memory.write8(at, code);
            m.memory.write8(at + 1, attr);
            ++col;
            if (col >= right || !*text) break;
            const char* next = text;
            const char32_t ch = next_char(next);
            if (ch < 0x20) break;
            code = code_for_text(ch);
            text = next;
        }
    } else {
        std::uint8_t* cell = v.mem + base + static_cast<std::uint32_t>(col) * 2;
        for (;;) {
            cell[0] = code;
            cell[1] = attr;
            cell += 2;
            ++col;
            if (col >= right) break;
            const auto b = static_cast<unsigned char>(*text);
            if (b >= 0x20 && b < 0x7F) {  // printable ASCII is its own code
                code = b;
                ++text;
                continue;
            }
            if (b < 0x20) break;  // the end, or a control code
            const char* next = text;
            const char32_t ch = next_char(next);
            if (ch < 0x20) break;
            code = code_for_text(ch);
            text = next;
        }
    }
    v.mem[v.cursor] = static_cast<std::uint8_t>(col);
    return text;
}

bool valid_rect(const Machine& m, int left, int top, int right, int bottom) {
    const VideoCells v(m.memory);
    return left >= 1 && top >= 1 && left <= right && top <= bottom && right <= v.columns() && bottom <= v.rows();
}

}  // namespace
}  // namespace pc

using namespace pc;  // the seam is global; its workings live in pc

void con_window(int left, int top, int right, int bottom) {
    Machine& m = pc::machine();
    charge(m);
    if (!pc::valid_rect(m, left, top, right, bottom)) return;
    pc::Console::State& s = pc::state_of(m);
    s.left = left;
    s.top = top;
    s.right = right;
    s.bottom = bottom;
    pc::set_cursor_pos(m, {left - 1, top - 1});
}

void con_gotoxy(int x, int y) {
    Machine& m = pc::machine();
    charge(m);
    pc::Console::State& s = pc::state_of(m);
    pc::Box w = pc::window_box(m, s);
    int col = w.left + x - 1, row = w.top + y - 1;
    if (x < 1 || y < 1 || col > w.right || row > w.bottom) return;  // outside: ignored
    pc::set_cursor_pos(m, {col, row});
}

int con_wherex() {
    Machine& m = pc::machine();
    charge(m);
    return pc::cursor(m).col - (pc::state_of(m).left - 1) + 1;
}

int con_wherey() {
    Machine& m = pc::machine();
    charge(m);
    return pc::cursor(m).row - (pc::state_of(m).top - 1) + 1;
}

void con_textcolor(int colour) {
    Machine& m = pc::machine();
    charge(m);
    pc::Console::State& s = pc::state_of(m);
    s.attr = static_cast<std::uint8_t>((s.attr & 0x70) | (colour & 0x8F));
}

void con_textbackground(int colour) {
    Machine& m = pc::machine();
    charge(m);
    pc::Console::State& s = pc::state_of(m);
    s.attr = static_cast<std::uint8_t>((s.attr & 0x8F) | ((colour << 4) & 0x70));
}

void con_textattr(int attribute) {
    Machine& m = pc::machine();
    charge(m);
    pc::state_of(m).attr = static_cast<std::uint8_t>(attribute);
}

int con_attr() {
    Machine& m = pc::machine();
    charge(m);
    return pc::state_of(m).attr;
}

void con_putch_cp437(std::uint8_t code) {
    Machine& m = pc::machine();
    charge(m, 1);
    pc::put_code(m, pc::state_of(m), code);
}

void con_puts(const char* text) {
    Machine& m = pc::machine();
    pc::Console::State& s = pc::state_of(m);
    // Its characters, for the cost: every byte but the continuation bytes (10xxxxxx). Most
    // texts are a few characters long, too short for a length search to pay.
    std::int64_t cells = 0;
    for (const char* q = text; *q; ++q) cells += (static_cast<unsigned char>(*q) & 0xC0) != 0x80;
    charge(m, cells);
    const char* p = text;
    while (*p) {
        char32_t ch = pc::next_char(p);
        if (ch == U'\n') {
            pc::set_cursor_pos(m, pc::new_line(m, s, pc::cursor(m)));
        } else if (ch == U'\r') {
            pc::set_cursor_pos(m, {pc::window_box(m, s).left, pc::cursor(m).row});
        } else if (ch < 0x20) {
            pc::put_code(m, s, static_cast<std::uint8_t>(ch));  // a control code shows its glyph
        } else {
            p = pc::put_run(m, s, p, pc::code_for_text(ch));
        }
    }
}

void con_clrscr() {
    Machine& m = pc::machine();
    pc::Console::State& s = pc::state_of(m);
    pc::Box w = pc::window_box(m, s);
    charge(m, static_cast<std::int64_t>(w.right - w.left + 1) * (w.bottom - w.top + 1));
    pc::scroll_up(m, w.left, w.top, w.right, w.bottom, 0, s.attr);
    pc::set_cursor_pos(m, {w.left, w.top});
}

void con_clreol() {
    Machine& m = pc::machine();
    pc::Console::State& s = pc::state_of(m);
    pc::Box w = pc::window_box(m, s);
    pc::Pos p = pc::cursor(m);
    charge(m, w.right - p.col + 1);
    if (p.row < w.top || p.row > w.bottom) return;
    for (int col = p.col; col <= w.right; ++col) pc::write_cell(m, {col, p.row}, ' ', s.attr);
}

namespace {

// Copies a screen rectangle to far memory (save) or back (restore), 2 bytes per cell, row by row.
void copy_rect(int left, int top, int right, int bottom, FarPtr far, bool save) {
    Machine& m = pc::machine();
    if (!pc::valid_rect(m, left, top, right, bottom)) {
        charge(m);
        return;
    }
    int width = right - left + 1;
    charge(m, static_cast<std::int64_t>(width) * (bottom - top + 1));
    std::uint32_t block = physical_address(far);
    const std::uint32_t bytes = static_cast<std::uint32_t>(width) * 2;
    for (int row = top - 1; row < bottom; ++row) {
        std::uint32_t screen = pc::cell_address(m, pc::VideoCells(m.memory).page(), left - 1, row);
        // A row in one piece on both sides, apart from each other, is one copy; anything
        // else goes byte by byte as the bus would (wrapping at the end of memory, in order).
        const bool apart = screen + bytes <= block || block + bytes <= screen;
        if (apart && std::uint64_t{screen} + bytes <= pc::MEMORY_BYTES &&
            std::uint64_t{block} + bytes <= pc::MEMORY_BYTES) {
            std::uint8_t* mem = m.memory.data();
            if (save)
                std::memcpy(mem + block, mem + screen, bytes);
            else
                std::memcpy(mem + screen, mem + block, bytes);
            block += bytes;
            continue;
        }
        for (int i = 0; i < width * 2; ++i, ++block) {
            if (save)
                m.memory.write8(block, m.memory.read8(screen + i));
            else
                m.memory.write8(screen + i, m.memory.read8(block));
        }
    }
}

}  // namespace

void con_save_rect(int left, int top, int right, int bottom, FarPtr dst) {
    copy_rect(left, top, right, bottom, dst, true);
}

void con_restore_rect(int left, int top, int right, int bottom, FarPtr src) {
    copy_rect(left, top, right, bottom, src, false);
}

void con_set_cursor(int shape) {
    Machine& m = pc::machine();
    charge(m);
    const bool mono = pc::VideoCells(m.memory).mono();
    Regs r;
    r.ax = 0x0100;
    switch (shape) {
        case CURSOR_NONE: r.cx = 0x2000; break;  // bit 5 of the start line: no cursor
        case CURSOR_SOLID: r.cx = mono ? 0x000C : 0x0007; break;
        default: r.cx = mono ? 0x0B0C : 0x0607; break;
    }
    m.call_interrupt(0x10, r);
}

void con_text_mode(int mode) {
    Machine& m = pc::machine();
    charge(m);
    if (mode != 0 && mode != 1 && mode != 2 && mode != 3 && mode != 7) return;
    Regs r;
    r.ax = static_cast<std::uint16_t>(mode);
    m.call_interrupt(0x10, r);
    const pc::VideoCells v(m.memory);
    pc::state_of(m).reset(v.columns(), v.rows());
}

int con_getch() {
    Machine& m = pc::machine();
    charge(m);
    pc::Console::State& s = pc::state_of(m);
    if (s.pending_scan >= 0) {
        int scan = s.pending_scan;
        s.pending_scan = -1;
        return scan;
    }
    std::uint16_t word = pc::wait_key(m);
    if ((word & 0xFF) == 0) {
        s.pending_scan = word >> 8;
        return 0;
    }
    return word & 0xFF;
}

int con_kbhit() {
    Machine& m = pc::machine();
    charge(m);
    if (pc::state_of(m).pending_scan >= 0) return 1;
    const int hit = pc::key_waiting(m) ? 1 : 0;
    m.idle.note(m, pc::PollKind::KEY_TEST, 0, static_cast<std::uint16_t>(hit), 1);
    return hit;
}

void con_auto_advance(bool on) {
    Machine& m = pc::machine();
    charge(m);
    pc::state_of(m).auto_advance = on;
}

bool con_auto_advance_on() {
    Machine& m = pc::machine();
    charge(m);
    return pc::state_of(m).auto_advance;
}

std::uint16_t con_screen_segment() {
    Machine& m = pc::machine();
    charge(m);
    return pc::VideoCells(m.memory).mono() ? 0xB000 : 0xB800;
}
