// The BIOS data area (0040:0000): the cells by name, and the one reading of the video cells
// that the video BIOS, the console, the front ends, the dumps and the pictures all use.
//
// The view reads straight from memory, each cell when it is asked for, so that the console's
// per-character paths cost no more than bare offsets did; the data area lies far below the
// end of memory, so no address of it wraps.
#pragma once

#include <cstdint>

#include "platform/machine/memory.h"

namespace pc {

constexpr std::uint32_t BIOS_DATA_AREA = 0x400;

// Offsets of the cells in the data area.
namespace bda {
constexpr std::uint16_t EQUIPMENT = 0x10;         // word: what INT 11h reports
constexpr std::uint16_t VIDEO_MODE = 0x49;        // the mode number, bit 7 not kept
constexpr std::uint16_t VIDEO_COLUMNS = 0x4A;     // word; 0 (never set) means 80
constexpr std::uint16_t VIDEO_PAGE_BYTES = 0x4C;  // word: bytes of one page
constexpr std::uint16_t VIDEO_PAGE_START = 0x4E;  // word: offset of the visible page in B800h
constexpr std::uint16_t CURSOR_POSITIONS = 0x50;  // 8 x (column, row), one pair a page
constexpr std::uint16_t CURSOR_SHAPE = 0x60;      // word: end line (low), start line (high)
constexpr std::uint16_t ACTIVE_PAGE = 0x62;
constexpr std::uint16_t CRTC_PORT = 0x63;         // word: 3D4h colour, 3B4h monochrome
constexpr std::uint16_t MODE_SELECT = 0x65;       // the adapter's mode register; bit 5 blink
constexpr std::uint16_t PALETTE = 0x66;
constexpr std::uint16_t VIDEO_ROWS_LESS_ONE = 0x84;  // 0 (never set) means 25 rows
constexpr std::uint16_t CHAR_HEIGHT = 0x85;          // word: scan lines of a character
constexpr std::uint16_t VIDEO_CONTROL = 0x87;        // bit 7: memory kept at the last mode set
constexpr std::uint16_t VIDEO_SWITCHES = 0x88;
constexpr std::uint16_t VIDEO_FLAGS = 0x89;
}  // namespace bda

constexpr std::uint32_t COLOUR_TEXT = 0xB8000;
constexpr std::uint32_t MONO_TEXT = 0xB0000;
constexpr std::uint8_t MODE_SELECT_BLINK = 0x20;

// The video cells as the BIOS keeps them, decoded.
class VideoCells {
public:
    explicit VideoCells(const Memory& memory) : cells_(memory.data() + BIOS_DATA_AREA) {}

    int mode() const { return cells_[bda::VIDEO_MODE] & 0x7F; }
    bool mono() const { return mode() == 7; }
    int columns() const {
        const int c = word(bda::VIDEO_COLUMNS);
        return c == 0 ? 80 : c;
    }
    int rows() const {
        const int r = cells_[bda::VIDEO_ROWS_LESS_ONE];
        return r == 0 ? 25 : r + 1;
    }
    int page() const { return cells_[bda::ACTIVE_PAGE] & 7; }
    std::uint16_t page_bytes() const { return word(bda::VIDEO_PAGE_BYTES); }
    // Physical address of the first cell of the visible page.
    std::uint32_t visible_base() const { return mono() ? MONO_TEXT : COLOUR_TEXT + word(bda::VIDEO_PAGE_START); }
    // Attribute bit 7 blinks (else it selects a bright background).
    bool blink() const { return (cells_[bda::MODE_SELECT] & MODE_SELECT_BLINK) != 0; }
    // The data-area offset of the cursor cells (column, then row) of `page`.
    static std::uint16_t cursor_cell(int page) { return static_cast<std::uint16_t>(bda::CURSOR_POSITIONS + 2 * (page & 7)); }
    int cursor_column(int page) const { return cells_[cursor_cell(page)]; }
    int cursor_row(int page) const { return cells_[cursor_cell(page) + 1]; }
    int cursor_start_line() const { return cells_[bda::CURSOR_SHAPE + 1]; }
    int cursor_end_line() const { return cells_[bda::CURSOR_SHAPE]; }

private:
    int word(std::uint16_t at) const { return cells_[at] | cells_[at + 1] << 8; }
    const std::uint8_t* cells_;
};

}  // namespace pc
