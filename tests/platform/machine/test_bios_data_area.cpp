// The one reading of the BIOS video cells: what cells never set by a mode set mean, and the
// visible page's address in each adapter.
#include <gtest/gtest.h>

#include "platform/machine/bios_data_area.h"
#include "platform/machine/memory.h"

namespace {

TEST(VideoCells, DecodedAsTheBiosKeepsThem) {
    struct Case {
        std::uint8_t mode;
        std::uint16_t columns;
        std::uint8_t rows_less_one;
        std::uint16_t page_start;
        std::uint8_t page;
        int want_columns, want_rows, want_mode;
        std::uint32_t want_base;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0, 80, 25, 0, 0xB8000},             // nothing set yet
        {3, 80, 24, 0x1000, 1, 80, 25, 3, 0xB9000},      // page 1 of 80 x 25
        {0x83, 80, 49, 0, 0, 80, 50, 3, 0xB8000},        // bit 7 of the mode is not the mode
        {1, 40, 24, 0x0800, 9, 40, 25, 1, 0xB8800},      // the page number is three bits
        {7, 80, 24, 0x1000, 0, 80, 25, 7, 0xB0000},      // monochrome: one page at B000h
    };
    for (const Case& c : cases) {
        pc::Memory mem;
        const std::uint32_t bda = pc::BIOS_DATA_AREA;
        mem.write8(bda + pc::bda::VIDEO_MODE, c.mode);
        mem.write16(bda + pc::bda::VIDEO_COLUMNS, c.columns);
        mem.write8(bda + pc::bda::VIDEO_ROWS_LESS_ONE, c.rows_less_one);
        mem.write16(bda + pc::bda::VIDEO_PAGE_START, c.page_start);
        mem.write8(bda + pc::bda::ACTIVE_PAGE, c.page);
        mem.write16(bda + pc::VideoCells::cursor_cell(c.page), 0x0C05);  // row 12, column 5
        const pc::VideoCells v(mem);
        SCOPED_TRACE(static_cast<int>(c.mode));
        EXPECT_EQ(v.columns(), c.want_columns);
        EXPECT_EQ(v.rows(), c.want_rows);
        EXPECT_EQ(v.mode(), c.want_mode);
        EXPECT_EQ(v.page(), c.page & 7);
        EXPECT_EQ(v.visible_base(), c.want_base);
        EXPECT_EQ(v.cursor_column(v.page()), 5);
        EXPECT_EQ(v.cursor_row(v.page()), 12);
    }
}

}  // namespace
