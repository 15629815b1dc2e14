// The special format options screen, run inside the format window on the virtual PC: the
// sector list, option 1 (the four bytes of one sector, with remembered values), option 2
// (one byte of every sector), and how the screen is left.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "lang/text.h"
#include "ops/format_track.h"
#include "test_format_support.h"
#include "tui/popup.h"

namespace {

using fmt_test::Board;
using fmt_test::Screen;
using Id = std::array<int, 4>;

// Row y (1-19) of the format window's interior, 40 characters.
std::string interior_row(const Screen& s, int y) { return s[static_cast<std::size_t>(y + 2)].substr(23, 40); }

// A sector table in far memory, owned by this object: four bytes for each entry, in the order
// cylinder, head, sector number, size code. The block is 1024 bytes whatever `n` is, so the
// largest table used here, 192 entries or 768 bytes, still has a filled tail behind it.
struct Table {
    FarPtr at{};
    int count = 0;
    Table(int n, int cylinder = 0, int head = 0, int size = 2) : at(far_alloc(1024)), count(n) {
        far_fill(at, 0xEE, 1024);  // beyond the entries: must stay as it is
        for (int i = 0; i < n; ++i) set(i, {cylinder, head, i + 1, size});
    }
    ~Table() { far_free(at); }
    Id get(int i) const {
        Id id{};
        for (int b = 0; b < 4; ++b) id[static_cast<std::size_t>(b)] = far_peek(far_advance(at, static_cast<std::uint32_t>(i * 4 + b)));
        return id;
    }
    void set(int i, Id id) {
        for (int b = 0; b < 4; ++b)
            far_poke(far_advance(at, static_cast<std::uint32_t>(i * 4 + b)), static_cast<std::uint8_t>(id[static_cast<std::size_t>(b)]));
    }
    // The check starts right behind the last entry: with 18 entries it covers bytes 72 to 1023,
    // and with none the whole block.
    bool tail_untouched() const {
        for (int i = count * 4; i < 1024; ++i)
            if (far_peek(far_advance(at, static_cast<std::uint32_t>(i))) != 0xEE) return false;
        return true;
    }
};

// If the keys run out before the screen is left, `returned` is false and `result` keeps its -1.
struct SpecialRun {
    bool returned = false;
    int result = -1;
};

// The window has to be open before the options screen runs in it. Its top border is on screen row
// 3, so interior row 1 is screen row 4, index 3 of the Screen, which is where interior_row's y + 2
// comes from.
SpecialRun run_special(Board& b, Table& t, const std::string& keys) {
    b.type(keys);
    popup_open(23, 3, 64, 23, 15, 5);
    SpecialRun r;
    r.returned = b.run([&] { r.result = special_format_options(t.at, t.count); });
    return r;
}

// The sector list as running text from the window's first column, cut into its rows.
std::vector<std::string> expected_list_rows(const std::vector<int>& rs, bool ellipsis) {
    // The heading takes 13 characters and each number 4, so a cell can straddle two rows: six
    // numbers end at character 37, and the seventh leaves its trailing blank to open the next row.
    // With 66 numbers and the dots the text is 13 + 264 + 3 = 280 characters, exactly seven rows.
    std::string text = " Sectors:    ";
    char cell[8];
    for (int r : rs) {
        std::snprintf(cell, sizeof cell, "%3d ", r);
        text += cell;
    }
    if (ellipsis) text += "...";
    std::vector<std::string> rows;
    for (std::size_t at = 0; at < text.size(); at += 40) {
        std::string row = text.substr(at, 40);
        row.resize(40, ' ');
        rows.push_back(row);
    }
    return rows;
}

void expect_list(const Screen& s, const std::vector<int>& rs, bool ellipsis) {
    auto rows = expected_list_rows(rs, ellipsis);
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(interior_row(s, 3 + static_cast<int>(i)), rows[i]) << "list row " << i;
    // The rows below the list, down to row 10, must be blank, so remains of a longer list drawn
    // earlier would show up here.
    for (int y = 3 + static_cast<int>(rows.size()); y <= 10; ++y)
        EXPECT_EQ(interior_row(s, y), std::string(40, ' ')) << "row " << y;
}

// The cap matches the screen, which lists no more than 66 numbers, so a count of 192 expects 1 to
// 66.
std::vector<int> numbered(int n) {
    std::vector<int> v;
    for (int i = 1; i <= n && i <= 66; ++i) v.push_back(i);
    return v;
}

class SpecialFormat : public ::testing::Test {
protected:
    // The language is a global that a test may change, so each test starts from English.
    void SetUp() override { spanish = 0; }
    Board b;
};

TEST_F(SpecialFormat, ListShowsAtMost66NumbersAndDotsBeyond65) {
    const struct {
        int count;
        bool ellipsis;
    } cases[] = {{18, false}, {65, false}, {66, true}, {192, true}, {0, false}};
    for (const auto& c : cases) {
        // A fresh Board for each count makes shot 0 the first main screen of that run.
        Board board;
        Table t(c.count);
        SpecialRun r = run_special(board, t, "\x1b");
        ASSERT_TRUE(r.returned);
        const Screen& main = board.keys.shots.at(0);
        EXPECT_EQ(interior_row(main, 1), "         SPECIAL FORMAT OPTIONS         ");
        SCOPED_TRACE("count " + std::to_string(c.count));
        expect_list(main, numbered(c.count), c.ellipsis);
        EXPECT_EQ(interior_row(main, 11).substr(0, 10), " Options: ");
        EXPECT_EQ(interior_row(main, 18), "         Choose:                        ");
    }
}

TEST_F(SpecialFormat, EscCancelsEnterFormatsOtherKeysIgnored) {
    Table t(18);
    // The x and the 3 must have no effect; ESC then leaves with result 0, while Enter in the
    // second run gives 1.
    SpecialRun esc = run_special(b, t, "x3\x1b");
    ASSERT_TRUE(esc.returned);
    EXPECT_EQ(esc.result, 0);
    Board b2;
    Table t2(18);
    SpecialRun enter = run_special(b2, t2, "q\n");
    ASSERT_TRUE(enter.returned);
    EXPECT_EQ(enter.result, 1);
    EXPECT_EQ(t2.get(17), (Id{0, 0, 18, 2}));
    EXPECT_TRUE(t2.tail_untouched());
}

TEST_F(SpecialFormat, OptionTwoSetsEveryRThenOptionOneChangesTheFirstMatchOnly) {
    Table t(18);
    // Option 2 takes the byte's index, 2 for the sector number, and then the value 5. Option 1
    // then looks for sector 5, which all eighteen entries now match, and gives the first one 9, 1,
    // 7, 3. The last Enter leaves the screen.
    SpecialRun r = run_special(b, t, "2" "2\n" "5\n" "1" "5\n" "9\n" "1\n" "7\n" "3\n" "\n");
    ASSERT_TRUE(r.returned);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(t.get(0), (Id{9, 1, 7, 3}));
    for (int i = 1; i < 18; ++i) EXPECT_EQ(t.get(i), (Id{0, 0, 5, 2})) << "entry " << i;
    EXPECT_TRUE(t.tail_untouched());

    // The main screen drawn after option 2 lists eighteen 5s; the last one shows the change.
    const Screen* after_two = nullptr;
    // Two 5s side by side cannot come from the original list 1 to 18, so the first main screen
    // showing them is the one drawn after option 2.
    for (const Screen& s : b.keys.shots)
        if (interior_row(s, 18).rfind("         Choose:", 0) == 0 && interior_row(s, 3).find("  5   5") != std::string::npos) {
            after_two = &s;
            break;
        }
    ASSERT_NE(after_two, nullptr);
    expect_list(*after_two, std::vector<int>(18, 5), false);
    std::vector<int> last(18, 5);
    last[0] = 7;
    expect_list(b.keys.shots.back(), last, false);
}

TEST_F(SpecialFormat, OptionOneShowsEntryBytesAndProposesRememberedValues) {
    Table t(18);
    // Sector 7 is given 40, 1, 99, 3, which are 28h, 01h, 63h, 03h in the table. For sector 8 the
    // four bare Enters accept the proposals, so entry 7 must end up with the same bytes.
    SpecialRun r = run_special(b, t, "1" "7\n" "40\n" "1\n" "99\n" "3\n" "1" "8\n" "\n\n\n\n" "\n");
    ASSERT_TRUE(r.returned);
    EXPECT_EQ(t.get(6), (Id{0x28, 0x01, 0x63, 0x03}));
    EXPECT_EQ(t.get(7), (Id{0x28, 0x01, 0x63, 0x03}));
    EXPECT_EQ(t.get(5), (Id{0, 0, 6, 2}));
    EXPECT_EQ(t.get(8), (Id{0, 0, 9, 2}));

    // The four prompts of the second use: sector 8's own bytes as the previous values, the
    // values typed for sector 7 as the proposals.
    const char* expected[4] = {
        " Cylinder number (previous=  0):  40    ",
        " Head     number (previous=  0):  1     ",
        " Sector   number (previous=  8):  99    ",
        " Sector    size  (previous=  2):  3     ",
    };
    // Each prompt may be in a different shot, so all are searched; the test on row 11 leaves out
    // the prompts of the first use, for sector 7.
    for (int p = 0; p < 4; ++p) {
        bool shown = false;
        for (const Screen& s : b.keys.shots)
            if (interior_row(s, 11).rfind(" Sector to modify: 8", 0) == 0 &&
                interior_row(s, 13 + p) == expected[p])
                shown = true;
        EXPECT_TRUE(shown) << expected[p];
    }
}

TEST_F(SpecialFormat, OptionOneWithNoSuchSectorLeavesTableAndRedraws) {
    Table t(18);
    // The sector numbers run from 1 to 18, so 0 matches no entry. No field values follow it, and
    // the ESC goes to the main screen.
    SpecialRun r = run_special(b, t, "1" "0\n" "\x1b");
    ASSERT_TRUE(r.returned);
    EXPECT_EQ(r.result, 0);
    for (int i = 0; i < 18; ++i) EXPECT_EQ(t.get(i), (Id{0, 0, i + 1, 2}));
    // The next wait is the main screen again, without the option's rows.
    const Screen& again = b.keys.shots.back();
    EXPECT_EQ(interior_row(again, 11).substr(0, 10), " Options: ");
    EXPECT_EQ(interior_row(again, 13).find("does not exist"), std::string::npos);
}

TEST_F(SpecialFormat, EmptyTableOptionsChangeNothing) {
    Table t(0);
    // Option 1 finds no sector 1, so no field values are typed for it; option 2 is then told to
    // set byte 0 to 9 with no entry to set. With a count of 0 the tail check covers the whole
    // block.
    SpecialRun r = run_special(b, t, "1" "1\n" "2" "0\n" "9\n" "\n");
    ASSERT_TRUE(r.returned);
    EXPECT_EQ(r.result, 1);
    EXPECT_TRUE(t.tail_untouched());
}

TEST_F(SpecialFormat, OptionTwoChoiceAbove3IsStoredAs3AndChangesNothing) {
    Table t(9);
    // No value follows the 7, so the next 2 opens option 2 again; ESC leaves that and Enter ends
    // the screen.
    SpecialRun r = run_special(b, t, "2" "7\n" "2" "\x1b" "\n");
    ASSERT_TRUE(r.returned);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(t.get(i), (Id{0, 0, i + 1, 2}));
    // The second option 2 proposes 3.
    bool proposed = false;
    for (const Screen& s : b.keys.shots)
        if (interior_row(s, 16) == "       Choose: 3                        ") proposed = true;
    EXPECT_TRUE(proposed);
}

TEST_F(SpecialFormat, ValuesAbove255AreClampedAndEscKeepsTheEntry) {
    Table t(9);
    // Option 2: every H := 300 -> 255. Option 1 on sector 4, ESC in its third field.
    SpecialRun r = run_special(b, t, "2" "1\n" "300\n" "1" "4\n" "12\n" "1\n" "\x1b" "\n");
    ASSERT_TRUE(r.returned);
    // Entry 3 must read 0, 255, 4, 2 like its neighbours: the 12 and the 1 already typed for it
    // are dropped with the ESC.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(t.get(i), (Id{0, 255, i + 1, 2})) << "entry " << i;
}

TEST_F(SpecialFormat, KeyStormStaysInsideTheTable) {
    // Random keys through every option and field: only the first `count` entries may change.
    const std::string keyset = "0123456789912\n\n\x1b\b";
    // The fixed seed makes the keys the same on each run, and it carries on from one count to the
    // next, so each table gets a different sequence. Enter, 1, 2 and 9 are in the set twice and
    // come up more often.
    unsigned seed = 12345;
    for (int count : {0, 1, 7, 192}) {
        Board board;
        Table t(count);
        std::string keys;
        for (int i = 0; i < 3000; ++i) {
            seed = seed * 1103515245u + 12345u;
            keys += keyset[(seed >> 16) % keyset.size()];
        }
        // The result is not looked at, since random keys may or may not leave the screen; what
        // counts is the tail.
        run_special(board, t, keys);
        EXPECT_TRUE(t.tail_untouched()) << count;
    }
}

TEST_F(SpecialFormat, SpanishScreen) {
    spanish = 1;
    Table t(3);
    SpecialRun r = run_special(b, t, "1" "2\n");  // the keys end at the cylinder prompt
    // The language is set back before the ASSERT, which would end the test at once if it failed.
    spanish = 0;
    ASSERT_FALSE(r.returned);
    const Screen& main = b.keys.shots.at(0);
    EXPECT_EQ(interior_row(main, 1).substr(4, 10), "OPCIONES E");
    EXPECT_EQ(interior_row(main, 3).substr(0, 25), " Sectores:     1   2   3 ");
    // The cylinder prompt of option 1, its field at column 33.
    const Screen& prompt = b.keys.shots.back();
    // The rows hold one byte per column here, so the two pieces, 24 and 8 characters, end at
    // column 32, right before the field.
    EXPECT_EQ(interior_row(prompt, 13).substr(0, 24), " N\xA7 Cilindro   (anterior");
    EXPECT_EQ(interior_row(prompt, 13).substr(24, 8), "=  0):  ");
}

}  // namespace
