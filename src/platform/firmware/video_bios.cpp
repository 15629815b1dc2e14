// The video BIOS of the virtual PC: the video cells of the BIOS data area, INT 10h over
// screen memory, the power-on video state and the DOS prompt screen shown before the
// program starts. Text modes are the colour adapter's 40 and 80 column modes at B800h and
// the monochrome mode 7 at B000h; any other mode number is accepted, recorded and cleared.
#include "platform/firmware/video_bios.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/firmware/firmware.h"
#include "platform/machine/bios_data_area.h"
#include "platform/machine/machine.h"
#include "platform/util/cp437.h"

namespace pc {
namespace {

constexpr std::uint32_t GRAPHICS = 0xA0000;
constexpr std::uint16_t BLANK = 0x0720;  // a space in light grey on black

struct ModeInfo {
    int columns;
    bool text;
    std::uint8_t mode_select;  // the adapter's mode control register, kept in 40:65h
};

ModeInfo mode_info(int mode) {
    switch (mode) {
        case 0: return {40, true, 0x2C};
        case 1: return {40, true, 0x28};
        case 2: return {80, true, 0x2D};
        case 3: return {80, true, 0x29};
        case 4: return {40, false, 0x2A};
        case 5: return {40, false, 0x2E};
        case 6: return {80, false, 0x1E};
        case 7: return {80, true, 0x29};
        case 0x0D: case 0x13: return {40, false, 0x29};
        default: return {80, false, 0x29};
    }
}

bool is_text_mode(int mode) { return mode_info(mode).text; }

void fill_words(Machine& m, std::uint32_t at, std::uint16_t word, std::uint32_t bytes) {
    if (std::uint64_t{at} + bytes > MEMORY_BYTES) {  // wrapping at the end of memory
        for (std::uint32_t i = 0; i + 1 < bytes; i += 2) m.memory.write16(at + i, word);
        return;
    }
    std::uint8_t* cells = m.memory.data() + at;  // one pass the compiler can widen
    for (std::uint32_t i = 0; i + 1 < bytes; i += 2) {
        cells[i] = static_cast<std::uint8_t>(word);
        cells[i + 1] = static_cast<std::uint8_t>(word >> 8);
    }
}

std::uint16_t text_page_bytes(int columns, int rows) {
    std::uint32_t bytes = static_cast<std::uint32_t>(columns) * rows * 2;
    // The BIOS rounds a page to 2 KB for 40 x 25 and 4 KB for 80 x 25; taller screens to 256.
    std::uint32_t step = rows == 25 ? (columns == 40 ? 2048u : 4096u) : 256u;
    return static_cast<std::uint16_t>((bytes + step - 1) / step * step);
}

void set_mode(Machine& m, std::uint8_t al) {
    int mode = al & 0x7F;
    bool keep_memory = (al & 0x80) != 0;
    ModeInfo info = mode_info(mode);
    m.set_bda(bda::VIDEO_MODE, static_cast<std::uint8_t>(mode));
    m.set_bda_word(bda::VIDEO_COLUMNS, static_cast<std::uint16_t>(info.columns));
    std::uint16_t page_bytes = 0;
    if (info.text) page_bytes = text_page_bytes(info.columns, 25);
    else if (mode <= 6) page_bytes = 0x4000;
    else page_bytes = mode == 0x13 ? 0xFA00 : 0x8000;
    m.set_bda_word(bda::VIDEO_PAGE_BYTES, page_bytes);
    m.set_bda_word(bda::VIDEO_PAGE_START, 0);
    for (int i = 0; i < 16; ++i) m.set_bda(static_cast<std::uint16_t>(bda::CURSOR_POSITIONS + i), 0);
    m.set_bda_word(bda::CURSOR_SHAPE, mode == 7 ? 0x0B0C : 0x0607);
    m.set_bda(bda::ACTIVE_PAGE, 0);
    m.set_bda_word(bda::CRTC_PORT, mode == 7 ? 0x3B4 : 0x3D4);
    m.set_bda(bda::MODE_SELECT, info.mode_select);  // the blink bit set: attribute bit 7 blinks after a mode set
    m.set_bda(bda::PALETTE, mode == 6 ? 0x3F : 0x30);
    m.set_bda(bda::VIDEO_ROWS_LESS_ONE, 24);
    m.set_bda_word(bda::CHAR_HEIGHT, 16);
    m.set_bda(bda::VIDEO_CONTROL, static_cast<std::uint8_t>((m.bda(bda::VIDEO_CONTROL) & 0x7F) | (keep_memory ? 0x80 : 0)));
    if (keep_memory) return;
    if (mode == 7) {
        fill_words(m, MONO_TEXT, BLANK, 0x1000);
    } else if (info.text) {
        fill_words(m, COLOUR_TEXT, BLANK, 0x8000);
    } else {
        fill_words(m, COLOUR_TEXT, 0, 0x8000);
        if (mode >= 0x0D) fill_words(m, GRAPHICS, 0, 0x10000);
    }
}

std::uint32_t page_base(const Machine& m, int page) {
    const VideoCells v(m.memory);
    if (page == v.page()) return v.visible_base();
    if (v.mono()) return MONO_TEXT;
    return COLOUR_TEXT + static_cast<std::uint32_t>(page & 7) * v.page_bytes();
}

std::uint16_t cursor_cell(int page) { return VideoCells::cursor_cell(page); }

int columns_of(const Machine& m) { return VideoCells(m.memory).columns(); }
int rows_of(const Machine& m) { return VideoCells(m.memory).rows(); }
int mode_of(const Machine& m) { return VideoCells(m.memory).mode(); }
int page_of(const Machine& m) { return VideoCells(m.memory).page(); }

// Moves a block of cells of the visible page by `lines` rows (positive: up) and blanks what
// it uncovers; `lines` 0 or beyond the height clears the block.
void scroll(Machine& m, int left, int top, int right, int bottom, int lines, std::uint8_t attr) {
    int columns = columns_of(m), rows = rows_of(m);
    right = std::min(right, columns - 1);
    bottom = std::min(bottom, rows - 1);
    if (left < 0 || top < 0 || left > right || top > bottom) return;
    int height = bottom - top + 1;
    int shift = lines < 0 ? -lines : lines;
    if (shift == 0 || shift >= height) shift = height;
    int page = page_of(m);
    // A row's cells lie in one piece from its first cell on; one that would pass the end of
    // memory (never the case for a text page) goes cell by cell, wrapping as the bus does.
    const std::uint32_t width = static_cast<std::uint32_t>(right - left + 1) * 2;
    auto in_one_piece = [&](std::uint32_t at) { return std::uint64_t{at} + width <= MEMORY_BYTES; };
    auto copy_row = [&](int to, int from) {
        const std::uint32_t dst = cell_address(m, page, left, to), src = cell_address(m, page, left, from);
        if (in_one_piece(dst) && in_one_piece(src)) {  // two different rows: never overlapping
            std::memcpy(m.memory.data() + dst, m.memory.data() + src, width);
            return;
        }
        for (int c = left; c <= right; ++c)
            m.memory.write16(cell_address(m, page, c, to),
                             m.memory.read16(cell_address(m, page, c, from)));
    };
    // Blank cells to copy from: a row of them goes in a few block copies.
    std::uint8_t blanks[160];
    for (std::size_t i = 0; i < sizeof blanks; i += 2) {
        blanks[i] = 0x20;
        blanks[i + 1] = attr;
    }
    auto blank_row = [&](int r) {
        const std::uint16_t blank = static_cast<std::uint16_t>(attr << 8 | 0x20);
        const std::uint32_t at = cell_address(m, page, left, r);
        if (in_one_piece(at)) {
            std::uint8_t* cells = m.memory.data() + at;
            for (std::uint32_t i = 0; i < width; i += sizeof blanks)
                std::memcpy(cells + i, blanks, std::min<std::uint32_t>(sizeof blanks, width - i));
            return;
        }
        for (int c = left; c <= right; ++c) m.memory.write16(cell_address(m, page, c, r), blank);
    };
    if (lines >= 0) {
        for (int r = top; r + shift <= bottom; ++r) copy_row(r, r + shift);
        for (int r = bottom - shift + 1; r <= bottom; ++r) blank_row(r);
    } else {
        for (int r = bottom; r - shift >= top; --r) copy_row(r, r - shift);
        for (int r = top; r < top + shift; ++r) blank_row(r);
    }
}

// INT 10h AH=0Eh: one character as a terminal would show it, on page `page`.
void teletype(Machine& m, int page, std::uint8_t ch) {
    int columns = columns_of(m), rows = rows_of(m);
    std::uint16_t cell = cursor_cell(page);
    int col = m.bda(cell), row = m.bda(static_cast<std::uint16_t>(cell + 1));
    switch (ch) {
        case 0x07: return;  // bell
        case 0x08: if (col > 0) --col; break;
        case 0x0A: ++row; break;
        case 0x0D: col = 0; break;
        default:
            if (col < columns && row < rows) m.memory.write8(cell_address(m, page, col, row), ch);
            if (++col >= columns) {
                col = 0;
                ++row;
            }
    }
    if (row >= rows) {
        row = rows - 1;
        // The new line takes the attribute of the cell the cursor is on, as the BIOS does.
        std::uint8_t attr = m.memory.read8(cell_address(m, page, col, row) + 1);
        if (page == page_of(m)) scroll(m, 0, 0, columns - 1, rows - 1, 1, attr);
    }
    m.set_bda(cell, static_cast<std::uint8_t>(col));
    m.set_bda(static_cast<std::uint16_t>(cell + 1), static_cast<std::uint8_t>(row));
}

// INT 10h AH=09h/0Ah: `count` copies of a character from the cursor on, cursor unmoved.
void write_repeated(Machine& m, int page, std::uint8_t ch, int attr, int count) {
    int columns = columns_of(m), rows = rows_of(m);
    std::uint16_t cell = cursor_cell(page);
    int col = m.bda(cell), row = m.bda(static_cast<std::uint16_t>(cell + 1));
    int pos = row * columns + col;
    for (int i = 0; i < count && pos < columns * rows; ++i, ++pos) {
        std::uint32_t at = cell_address(m, page, pos % columns, pos / columns);
        m.memory.write8(at, ch);
        if (attr >= 0) m.memory.write8(at + 1, static_cast<std::uint8_t>(attr));
    }
}

}  // namespace

std::uint32_t cell_address(const Machine& m, int page, int col, int row) {
    return page_base(m, page) + static_cast<std::uint32_t>(row * columns_of(m) + col) * 2;
}

void scroll_up(Machine& m, int left, int top, int right, int bottom, int lines,
               std::uint8_t attr) {
    scroll(m, left, top, right, bottom, lines == 0 ? bottom - top + 1 : lines, attr);
}

void int10_service(Machine& m, Regs& r) {
    switch (r.ah()) {
        case 0x00:
            set_mode(m, r.al());
            if (m.firmware && m.firmware->after_mode_set) m.firmware->after_mode_set();
            break;
        case 0x01:  // CH start line (bit 5: no cursor), CL end line
            m.set_bda_word(bda::CURSOR_SHAPE, r.cx);
            break;
        case 0x02:
            m.set_bda_word(cursor_cell(r.bh()), r.dx);
            break;
        case 0x03:
            r.dx = m.bda_word(cursor_cell(r.bh()));
            r.cx = m.bda_word(bda::CURSOR_SHAPE);
            break;
        case 0x05:
            // The monochrome adapter has one page; the colour modes have eight.
            if (mode_of(m) != 7 && is_text_mode(mode_of(m)) && r.al() < 8) {
                m.set_bda(bda::ACTIVE_PAGE, r.al());
                m.set_bda_word(bda::VIDEO_PAGE_START, static_cast<std::uint16_t>(r.al() * m.bda_word(bda::VIDEO_PAGE_BYTES)));
            }
            break;
        case 0x06:
        case 0x07: {
            int lines = r.al() == 0 ? 0 : r.al();
            int left = r.cl(), top = r.ch(), right = r.dl(), bottom = r.dh();
            if (lines == 0) lines = bottom - top + 1;
            scroll(m, left, top, right, bottom, r.ah() == 0x06 ? lines : -lines, r.bh());
            break;
        }
        case 0x08: {
            std::uint16_t cell = cursor_cell(r.bh());
            std::uint32_t at = cell_address(m, r.bh(), m.bda(cell), m.bda(static_cast<std::uint16_t>(cell + 1)));
            r.ax = m.memory.read16(at);
            break;
        }
        case 0x09:
            write_repeated(m, r.bh(), r.al(), r.bl(), r.cx);
            break;
        case 0x0A:
            write_repeated(m, r.bh(), r.al(), -1, r.cx);
            break;
        case 0x0E:
            teletype(m, r.bh(), r.al());
            break;
        case 0x0F:
            r.set_al(m.bda(bda::VIDEO_MODE));
            r.set_ah(static_cast<std::uint8_t>(columns_of(m)));
            r.set_bh(m.bda(bda::ACTIVE_PAGE));
            break;
        case 0x10:
            if (r.al() == 0x03) {
                std::uint8_t v = m.bda(bda::MODE_SELECT);
                if (r.bl() == 0) m.set_bda(bda::MODE_SELECT, static_cast<std::uint8_t>(v & ~MODE_SELECT_BLINK));
                else if (r.bl() == 1) m.set_bda(bda::MODE_SELECT, static_cast<std::uint8_t>(v | MODE_SELECT_BLINK));
            }
            break;
        case 0x1A:
            if (r.al() == 0x00) {  // display combination: a VGA, colour or monochrome
                r.set_al(0x1A);
                r.bx = mode_of(m) == 7 ? 0x0007 : 0x0008;
            }
            break;
        default:
            break;
    }
}

void video_init(Machine& m) {
    int mode = m.options.video_mode & 0xFF;
    set_mode(m, static_cast<std::uint8_t>(mode & 0x7F));
    int rows = std::clamp(m.options.rows, 12, 60);
    if (is_text_mode(mode) && rows != 25) {
        m.set_bda(bda::VIDEO_ROWS_LESS_ONE, static_cast<std::uint8_t>(rows - 1));
        m.set_bda_word(bda::CHAR_HEIGHT, static_cast<std::uint16_t>(std::clamp(400 / rows, 8, 16)));
        m.set_bda_word(bda::VIDEO_PAGE_BYTES, text_page_bytes(columns_of(m), rows));
    }
    // Equipment word bits 5-4: the initial video mode (01 40 x 25 colour, 10 80 x 25 colour,
    // 11 monochrome).
    std::uint16_t video_bits = mode == 7 ? 0x30 : (columns_of(m) == 40 ? 0x10 : 0x20);
    m.set_bda_word(bda::EQUIPMENT, static_cast<std::uint16_t>((m.bda_word(bda::EQUIPMENT) & ~0x30) | video_bits));
    m.set_bda(bda::VIDEO_SWITCHES, 0x09);  // feature switches of a VGA on a colour monitor
    m.set_bda(bda::VIDEO_FLAGS, 0x11);     // 400 scan lines
}

void draw_dos_prompt(Machine& m, const std::string& command_line) {
    if (!is_text_mode(mode_of(m))) return;
    int columns = columns_of(m);
    char version[40];
    std::snprintf(version, sizeof version, "DOS Version %d.%02d", m.options.dos_major,
                  m.options.dos_minor);
    const std::string lines[] = {"", "C:\\>ver", "", version, "", "C:\\>" + command_line};
    int page = page_of(m);
    int row = 0;
    for (const std::string& line : lines) {
        const char* p = line.c_str();
        for (int col = 0; col < columns && *p; ++col)
            m.memory.write16(cell_address(m, page, col, row),
                             static_cast<std::uint16_t>(0x0700 | cp437_for_text(utf8_decode(p))));
        ++row;
    }
    m.set_bda(cursor_cell(page), 0);
    m.set_bda(static_cast<std::uint16_t>(cursor_cell(page) + 1), static_cast<std::uint8_t>(row));
}

}  // namespace pc
