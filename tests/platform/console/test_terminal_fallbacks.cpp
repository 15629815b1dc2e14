// What a terminal shows when it is one row short of the screen, and the glyphs of locales
// that are not UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "platform/console/terminal_glyphs.h"
#include "platform/console/terminal_view.h"

namespace {

// Rows given as one letter each: equal letters are equal rows, '_' a blank row.
std::vector<int> view(const std::string& rows, int cursor_row) {
    auto at = [&](int r) { return rows[static_cast<std::size_t>(r)]; };
    return pc::rows_in_short_view(
        static_cast<int>(rows.size()), cursor_row, [&](int a, int b) { return at(a) == at(b); },
        [&](int r) { return at(r) == '_'; });
}

int left_out(const std::vector<int>& rows) {
    for (int r = 0; r < static_cast<int>(rows.size()); ++r)
        if (rows[static_cast<std::size_t>(r)] != r) return r;
    return static_cast<int>(rows.size());
}

TEST(ShortView, LeavesOutTheLowestRepeatedRowElseFollowsTheCursor) {
    struct Case {
        const char* rows;
        int cursor, left_out;
    } cases[] = {
        {"HabcccdeP", 8, 5},  // header and prompt kept: the lowest repeated row goes
        {"HabcdeffP", 0, 7},
        {"HabcdefgP", 3, 8},  // nothing repeats: the bottom row, the cursor being above it
        {"HabcdefgP", 8, 0},  // the cursor on the bottom row: the top row
        {"HHabcdefg", 8, 1},
        {"_abcdefg_", 8, 8},  // no repeats: the lowest blank row
        {"Hab_cdef_", 0, 8},
        {"Hab_cdefP", 8, 3},
        {"Ha__cdefP", 8, 3},  // a repeated blank row before a single one
    };
    for (const Case& c : cases) {
        std::vector<int> rows = view(c.rows, c.cursor);
        ASSERT_EQ(rows.size(), std::string(c.rows).size() - 1) << c.rows;
        EXPECT_EQ(left_out(rows), c.left_out) << c.rows;
    }
}

TEST(Glyphs, LineDrawingAndAsciiFallbacks) {
    struct Case {
        std::uint8_t code;
        char acs, ascii;
    } cases[] = {
        {0xC4, 'q', '-'}, {0xCD, 'q', '='}, {0xB3, 'x', '|'}, {0xBA, 'x', '|'}, {0xC9, 'l', '+'},
        {0xBB, 'k', '+'}, {0xC8, 'm', '+'}, {0xBC, 'j', '+'}, {0xDA, 'l', '+'}, {0xD9, 'j', '+'},
        {0xC5, 'n', '+'}, {0xDB, '0', '#'}, {0xDF, '0', '#'}, {0xB0, 'h', '.'}, {0xB1, 'a', ':'},
        {0xA5, 0, 'N'},   {0xA0, 0, 'a'},   {0x81, 0, 'u'},   {0x10, 0, '>'},   {0x1E, 0, '^'},
        {0x00, 0, ' '},   {0x41, 0, 'A'},   {0xFF, 0, ' '},   {0xE1, 0, 'B'},   {0x7F, 0, '^'},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pc::line_drawing_for_cp437(c.code), c.acs) << int(c.code);
        EXPECT_EQ(pc::ascii_for_cp437(c.code), c.ascii) << int(c.code);
    }
    for (int code = 0; code < 256; ++code) {  // every code has a printable stand-in
        char a = pc::ascii_for_cp437(static_cast<std::uint8_t>(code));
        EXPECT_TRUE(a >= 0x20 && a < 0x7F) << code;
    }
}

}  // namespace
