// The track format command on the virtual PC: the dialog and what it sends (FORMAT A TRACK
// bytes, DMA programming, the ID table), its ends without formatting, the drive-type menu,
// the ID table's placement, and the cut-short path. Every value is typed, so that the
// values remembered from earlier tests in this process do not matter; the first-use
// defaults are checked by whole-program runs (test_format_runs.cpp).
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "lang/text.h"
#include "ops/format_dma_area.h"
#include "ops/format_track.h"
#include "test_format_support.h"

namespace {

using fmt_test::Board;
using fmt_test::Screen;

// Row y (1-19) of the format window's interior, 40 characters.
std::string interior_row(const Screen& s, int y) { return s[static_cast<std::size_t>(y + 2)].substr(23, 40); }

struct Sent {
    bool returned = false;
    std::vector<std::uint8_t> command;  // the six FORMAT A TRACK bytes, empty when none went
    int mode = -1;
    std::uint32_t dma_address = 0;
    std::uint32_t dma_count = 0;        // bytes programmed
    std::vector<std::uint8_t> dor;      // every DOR write
    std::vector<Screen> shots;
    std::vector<std::uint8_t> table;    // the memory DMA was pointed at, when it was unmasked
};

// Watches channel 2's programming and keeps what lies at its address when it is unmasked.
class DmaSnoop : public fmt_test::PortWrites {
public:
    using PortWrites::PortWrites;
    std::vector<std::uint8_t> table;
    void write(std::uint16_t port, std::uint8_t value) override {
        PortWrites::write(port, value);
        if (port != 0x0A || value != 0x02) return;
        std::vector<std::uint8_t> a = to(0x04);
        if (a.size() < 2 || page == nullptr || page->to(0x81).empty()) return;
        std::uint32_t at = static_cast<std::uint32_t>(page->to(0x81).back() << 16 | a[a.size() - 1] << 8 | a[a.size() - 2]);
        table.clear();
        for (std::uint32_t i = 0; i < 768; ++i) table.push_back(pc::machine().memory.read8(at + i));
    }
    fmt_test::PortWrites* page = nullptr;
};

struct Taps {
    DmaSnoop dma;
    fmt_test::PortWrites page, fdc;
    explicit Taps(pc::Machine& m) : dma(m, 0x00, 0x0F), page(m, 0x81, 0x81), fdc(m, 0x3F0, 0x3F7) {
        dma.page = &page;
    }
};

// A script: size code, sectors, adjust (y/n), [gap3 when n], fill, standard (y/n),
// no-reset (y/n), [count when n], then whatever follows.
Sent run_format(Board& b, const std::string& keys, int cylinder = 0, int head = 0, int mfm = 1,
                int rate = 0, int drive = 0) {
    Taps taps(*b.m);
    b.type(keys);
    Sent s;
    s.returned = b.run([&] { format_track(drive, mfm, rate, cylinder, head); });
    s.shots = b.keys.shots;
    s.dor = taps.fdc.to(0x3F2);
    s.table = taps.dma.table;
    std::vector<std::uint8_t> data = taps.fdc.to(0x3F5);
    // The command follows SPECIFY (03h, step byte, 02h) of the drive selection.
    for (std::size_t i = 0; i + 8 < data.size(); ++i)
        if (data[i] == 0x03 && data[i + 2] == 0x02 && (data[i + 3] & 0xBF) == 0x0D) {
            s.command.assign(data.begin() + static_cast<long>(i) + 3, data.begin() + static_cast<long>(i) + 9);
            break;
        }
    std::vector<std::uint8_t> addr = taps.dma.to(0x04), count = taps.dma.to(0x05), mode = taps.dma.to(0x0B),
                              page = taps.page.to(0x81);
    if (addr.size() >= 2 && count.size() >= 2 && !mode.empty() && !page.empty()) {
        s.mode = mode.back();
        s.dma_address = static_cast<std::uint32_t>(page.back() << 16 | addr[addr.size() - 1] << 8 | addr[addr.size() - 2]);
        s.dma_count = static_cast<std::uint32_t>((count[count.size() - 1] << 8 | count[count.size() - 2]) + 1);
    }
    return s;
}

std::array<int, 4> id_at(const Sent& s, int entry) {
    std::array<int, 4> id{};
    for (int b = 0; b < 4; ++b) id[static_cast<std::size_t>(b)] = s.table.at(static_cast<std::size_t>(entry * 4 + b));
    return id;
}

class FormatTrack : public ::testing::Test {
protected:
    void SetUp() override { spanish = 0; }
    Board b;
};

TEST_F(FormatTrack, SendsTheCommandWithComputedGapAndTheIdTable) {
    Sent s = run_format(b, "2\n" "18\n" "y\n" "230\n" "y\n" "y\n", 5, 1);
    ASSERT_EQ(s.command, (std::vector<std::uint8_t>{0x4D, 0x04, 0x02, 0x12, 0x6E, 0xE6}));
    EXPECT_EQ(s.mode, 0x4A);
    EXPECT_EQ(s.dma_count, 72u);
    for (int i = 0; i < 18; ++i) EXPECT_EQ(id_at(s, i), (std::array<int, 4>{5, 1, i + 1, 2})) << i;
    // The computed GAP3 is shown on row 12 while the fill byte is asked.
    bool shown = false;
    for (const Screen& sc : s.shots)
        if (interior_row(sc, 12).rfind(" GAP3: 110 ", 0) == 0 && interior_row(sc, 10).find("Fill byte:") != std::string::npos)
            shown = true;
    EXPECT_TRUE(shown);
    // Normal format: the results window follows.
    EXPECT_NE(s.shots.back()[7].find("FORMAT RESULTS"), std::string::npos);
}

TEST_F(FormatTrack, CommandBytesFollowTheDialog) {
    const struct {
        const char* keys;
        int drive, mfm, head;
        std::vector<std::uint8_t> command;
        std::uint32_t dma_count;
    } cases[] = {
        // FM, drive 1, head 1, typed GAP3 clamped to 255, fill byte clamped to 255.
        {"1\n" "5\n" "n\n" "300\n" "999\n" "y\n" "y\n", 1, 0, 1, {0x0D, 0x05, 0x01, 0x05, 0xFF, 0xFF}, 20},
        // 250 sectors become 192; size code 3 and 22 sectors give GAP3 1.
        {"3\n" "250\n" "y\n" "0\n" "y\n" "y\n", 0, 1, 0, {0x4D, 0x00, 0x03, 0xC0, 0x01, 0x00}, 768},
        {"2\n" "22\n" "y\n" "246\n" "y\n" "y\n", 0, 1, 0, {0x4D, 0x00, 0x02, 0x16, 0x01, 0xF6}, 88},
        {"2\n" "21\n" "y\n" "246\n" "y\n" "y\n", 0, 1, 0, {0x4D, 0x00, 0x02, 0x15, 0x0C, 0xF6}, 84},
    };
    for (const auto& c : cases) {
        pc::MachineOptions o = fmt_test::one_drive();
        o.drive[1] = o.drive[0];
        Board board(o);
        Sent s = run_format(board, c.keys, 0, c.head, c.mfm, 0, c.drive);
        EXPECT_EQ(s.command, c.command) << c.keys;
        EXPECT_EQ(s.dma_count, c.dma_count) << c.keys;
    }
}

TEST_F(FormatTrack, TooManySectorsWarning) {
    Sent s = run_format(b, "2\n" "22\n" "y\n" "\x1b");
    EXPECT_TRUE(s.returned);
    EXPECT_EQ(interior_row(s.shots.back(), 12), " GAP3: 1 -> Too many sectors for track! ");
    EXPECT_TRUE(s.command.empty());
}

TEST_F(FormatTrack, EscInAnyFieldSendsNothing) {
    const char* scripts[] = {
        "\x1b",
        "2\n" "\x1b",
        "2\n" "18\n" "\x1b",
        "2\n" "18\n" "n\n" "\x1b",
        "2\n" "18\n" "y\n" "\x1b",
        "2\n" "18\n" "y\n" "230\n" "\x1b",
        "2\n" "18\n" "y\n" "230\n" "y\n" "\x1b",
        "2\n" "18\n" "y\n" "230\n" "y\n" "n\n" "\x1b",
        "2\n" "18\n" "y\n" "230\n" "n\n" "y\n" "\x1b",  // ESC at the special options
        "x\n",  // a letter empties the digits field: Enter on an empty text ends it too
    };
    for (const char* keys : scripts) {
        Board board;
        Sent s = run_format(board, keys);
        EXPECT_TRUE(s.returned) << keys;
        EXPECT_TRUE(s.command.empty()) << keys;
        EXPECT_TRUE(s.dor.empty()) << keys;  // no motor, no selection
    }
    // The "standard values" answer is kept for the next use: it is proposed as N.
    Board board;
    Sent s = run_format(board, "2\n" "18\n" "y\n" "230\n");
    EXPECT_EQ(interior_row(s.shots.back(), 14).substr(37, 1), "N");
}

TEST_F(FormatTrack, DriveTypeMenuWhenTheBiosGivesNone) {
    pc::MachineOptions o = fmt_test::one_drive();
    o.drive[0].bios_answer = -1;
    {
        Board board(o);
        Sent s = run_format(board, "2\n" "15\n" "y\n" "7\n");
        EXPECT_TRUE(s.returned);
        EXPECT_TRUE(s.command.empty());
        const Screen& menu = s.shots.back();
        EXPECT_EQ(interior_row(menu, 11).substr(16, 9), "1 -  360K");
        EXPECT_EQ(interior_row(menu, 15).substr(16, 9), "5 - 2.88M");
        EXPECT_EQ(interior_row(menu, 17).substr(0, 20), " Select DRIVE type: ");
    }
    {
        Board board(o);
        Sent s = run_format(board, "2\n" "15\n" "y\n");  // 7 was stored as 4
        EXPECT_EQ(interior_row(s.shots.back(), 17).substr(0, 22), " Select DRIVE type: 4 ");
    }
    {
        Board board(o);
        Sent s = run_format(board, "2\n" "15\n" "y\n" "2\n" "0\n" "y\n" "y\n");
        EXPECT_EQ(s.command, (std::vector<std::uint8_t>{0x4D, 0x00, 0x02, 0x0F, 108, 0x00}));
        bool cleared = false;  // the menu is gone while the fill byte is asked
        for (const Screen& sc : s.shots)
            if (interior_row(sc, 10).find("Fill byte:") != std::string::npos)
                cleared = interior_row(sc, 11) == std::string(40, ' ') &&
                          interior_row(sc, 12).rfind(" GAP3: 108 ", 0) == 0 &&
                          interior_row(sc, 17) == std::string(40, ' ');
        EXPECT_TRUE(cleared);
    }
}

TEST_F(FormatTrack, IdTableNeverCrossesADmaPage) {
    // The pop-up's save slot (121 paragraphs) is allocated first, then the table's block:
    // first segments that put the table's block just before, across and after 10000h.
    for (std::uint16_t table_seg : {0x0FC0, 0x0FD0, 0x0FE0, 0x0FF0, 0x0FFF, 0x1000}) {
        pc::MachineOptions o = fmt_test::one_drive();
        o.free_first_segment = static_cast<std::uint16_t>(table_seg - 121);
        o.free_paragraphs = 0x2000;
        Board board(o);
        Sent s = run_format(board, "2\n" "192\n" "y\n" "0\n" "y\n" "y\n");
        ASSERT_EQ(s.dma_count, 768u);
        EXPECT_EQ(s.dma_address >> 16, (s.dma_address + 767) >> 16) << std::hex << table_seg;
        EXPECT_EQ(id_at(s, 191), (std::array<int, 4>{0, 0, 192, 2}));
    }
    EXPECT_TRUE(within_dma_page(FarPtr{0xF000, 0xFCFF}, 768));
    EXPECT_FALSE(within_dma_page(FarPtr{0xF000, 0xFD01}, 768));
}

TEST_F(FormatTrack, NoMemoryForTheTableSendsNothing) {
    pc::MachineOptions o = fmt_test::one_drive();
    o.free_paragraphs = 121 + 50;  // the pop-up's slot fits, the table does not
    Board board(o);
    Sent s = run_format(board, "2\n" "18\n" "y\n" "0\n" "y\n" "y\n");
    EXPECT_TRUE(s.returned);
    EXPECT_TRUE(s.command.empty());
}

TEST_F(FormatTrack, CutShortResetsAndShowsNothing) {
    Sent s = run_format(b, "2\n" "18\n" "y\n" "0\n" "y\n" "n\n" "8\n");
    EXPECT_TRUE(s.returned);  // no results window waits for a key
    ASSERT_EQ(s.command.size(), 6u);
    EXPECT_EQ(s.dma_count, 8u);
    // Held in reset by the cut, then the reset of fdc_reset, then running again.
    ASSERT_GE(s.dor.size(), 5u);
    std::vector<std::uint8_t> tail(s.dor.end() - 5, s.dor.end());
    EXPECT_EQ(tail, (std::vector<std::uint8_t>{0x18, 0x1C, 0x18, 0x1C, 0x1C}));
    // The count field proposes the last count accepted, whatever the sector count now.
    Sent again = run_format(b, "2\n" "9\n" "y\n" "0\n" "y\n" "n\n");
    EXPECT_EQ(interior_row(again.shots.back(), 18), " Value for DMA count: 8                 ");
}

}  // namespace
