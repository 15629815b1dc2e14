// Sector write on the virtual PC: normal write read back, write protection, cut-short writes
// with and without the K4FMT trailer, and the dialog's defaults and corrections.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fdc/platform.h"
#include "ops/read_sector.h"
#include "ops/recalibrate.h"
#include "ops/write_sector.h"
#include "ops_machine.h"

using namespace opstest;

namespace {

// Keys of the write dialog up to the normal-write question.
std::string write_keys(int sector, int size_code, int count, int cylinder, int side,
                       bool normal) {
    return std::to_string(sector) + "\n" + std::to_string(size_code) + "\n" +
           std::to_string(count) + "\n" + std::to_string(cylinder) + "\n" +
           std::to_string(side) + "\n" + (normal ? "y\n" : "n\n");
}

std::vector<std::uint8_t> read_back(OpsMachine& pc, int sector, std::string* verdict) {
    pc.type(std::to_string(sector) + "\n2\n1\n0\n0\n\x1b");
    read_sector(0, 1, 0, 0, pc.buffer, &pc.buffer_size, 0);
    *verdict = "";
    for (const std::string& l : pc.last_shot().lines) *verdict += l + "\n";
    return pc.buffer_bytes(512);
}

void fill_buffer(OpsMachine& pc, std::uint8_t seed) {
    std::vector<std::uint8_t> data(32768);
    for (unsigned i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(seed + i * 7);
    far_write(pc.buffer, data.data(), static_cast<std::uint32_t>(data.size()));
}

}  // namespace

TEST(WriteSector, NormalWriteReadsBack) {
    OpsMachine pc;
    recalibrate(0, 0, 0, 0);
    fill_buffer(pc, 0x31);
    const std::vector<std::uint8_t> written = pc.buffer_bytes(512);
    pc.buffer_size = 512;
    pc.type(write_keys(3, 2, 1, 0, 0, true) + "\x1b");
    write_sector(0, 1, 0, 0, 0, &pc.buffer_size, pc.buffer);
    EXPECT_TRUE(pc.last_shot().has("WRITE RESULTS: OK"));
    EXPECT_EQ(pc.buffer_size, 512);
    std::string screen;
    EXPECT_EQ(read_back(pc, 3, &screen), written);
    EXPECT_NE(screen.find("READ RESULTS: OK"), std::string::npos);
}

TEST(WriteSector, WriteProtectedMediumShowsNw) {
    pc::MachineOptions o = OpsMachine::default_options();
    o.drive[0].read_only = true;
    OpsMachine pc(o);
    recalibrate(0, 0, 0, 0);
    pc.type(write_keys(3, 2, 1, 0, 0, true) + "\x1b");
    write_sector(0, 1, 0, 0, 0, &pc.buffer_size, pc.buffer);
    EXPECT_TRUE(pc.last_shot().has("WRITE RESULTS: ERROR!"));
    EXPECT_TRUE(pc.last_shot().has("ST1(1): NW (Non Writable: write protect error)"));
}

TEST(WriteSector, CutShortWithoutTrailerLeavesADataCrcError) {
    OpsMachine pc;
    recalibrate(0, 0, 0, 0);
    std::string screen;
    const std::vector<std::uint8_t> old = read_back(pc, 3, &screen);
    fill_buffer(pc, 0x77);
    const std::vector<std::uint8_t> fresh = pc.buffer_bytes(512);
    pc.type(write_keys(3, 2, 1, 0, 0, false) + "100\nn\n");
    write_sector(0, 1, 0, 0, 0, &pc.buffer_size, pc.buffer);
    EXPECT_EQ(pc.buffer_size, 512);  // S x count, whatever was cut

    std::vector<std::uint8_t> now = read_back(pc, 3, &screen);
    EXPECT_NE(screen.find("ST1(5): DE (Data Error)"), std::string::npos) << screen;
    EXPECT_NE(screen.find("ST2(5): DD (Data Error in Data Field)"), std::string::npos);
    for (int i = 0; i < 98; ++i) ASSERT_EQ(now[i], fresh[i]) << i;
    for (int i = 102; i < 512; ++i) ASSERT_EQ(now[i], old[i]) << i;
}

TEST(WriteSector, CutShortWithTrailerPutsTheChecksumAndZerosOnTheMedium) {
    OpsMachine pc;
    recalibrate(0, 0, 0, 0);
    fill_buffer(pc, 0x05);
    const std::vector<std::uint8_t> fresh = pc.buffer_bytes(100);
    pc.type(write_keys(3, 2, 1, 0, 0, false) + "100\n\n");
    write_sector(0, 1, 0, 0, 0, &pc.buffer_size, pc.buffer);
    // The trailer stays in the buffer.
    std::vector<std::uint8_t> b = pc.buffer_bytes(122);
    std::uint16_t sum = 0;
    for (int i = 0; i < 100; i += 2) sum = static_cast<std::uint16_t>(sum + (b[i] | b[i + 1] << 8));
    EXPECT_EQ(b[100] | b[101] << 8, static_cast<std::uint16_t>(~sum));
    for (int i = 102; i < 122; ++i) EXPECT_EQ(b[i], 0) << i;

    std::string screen;
    std::vector<std::uint8_t> now = read_back(pc, 3, &screen);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(now[i], fresh[i]) << i;
    EXPECT_EQ(now[100], b[100]);
    EXPECT_EQ(now[101], b[101]);
    for (int i = 102; i < 120; ++i) EXPECT_EQ(now[i], 0) << i;
}

TEST(WriteSector, CommandBytesDmaCountsAndDefaults) {
    struct Case {
        std::string keys;
        std::uint16_t buffer_size_before;
        int drive, cylinder, head;
        std::vector<std::uint8_t> command;  // WRITE DATA; DTL only where N is 0 (it is kept from earlier writes)
        std::uint16_t buffer_size_after;
        const char* shown;  // a text some dialog screen showed
    } cases[] = {
        // Count default from buffer_size: 9216 / 512 = 18.
        {"1\n2\n\n0\n0\ny\n", 9216, 0, 0, 0, {0x45, 0x00, 0, 0, 1, 2, 18, 1}, 9216,
         "Number of sectors: 18"},
        // Right after start-up the count default is shown as 1.
        {"1\n2\n\n0\n0\ny\n", 0, 0, 0, 0, {0x45, 0x00, 0, 0, 1, 2, 1, 1}, 512,
         "Number of sectors: 1"},
        {"1\n2\n100\n0\n0\ny\n", 0, 0, 0, 0, {0x45, 0x00, 0, 0, 1, 2, 64, 1}, 32768,
         "Number of sectors: 64  "},
        {"1\n8\n2\n0\n0\ny\n", 0, 0, 0, 0, {0x45, 0x00, 0, 0, 1, 8, 1, 1}, 32768,
         "Number of sectors: 1  "},
        {"1\n0\n0\n999\n0\n0\ny\n", 0, 0, 0, 0, {0x45, 0x00, 0, 0, 1, 0, 999 & 0xFF, 1, 1},
         999, "Number of sectors: 999  "},
        {"250\n2\n10\n0\n0\ny\n", 0, 0, 0, 0, {0x45, 0x00, 0, 0, 250, 2, 3, 1}, 5120,
         "Number of sectors: 10  "},
        {"1\n2\n1\n7\n2\ny\n", 0, 1, 0, 0, {0x45, 0x09, 7, 2, 1, 2, 1, 1}, 512,
         "Side: 2"},
    };
    for (const Case& c : cases) {
        OpsMachine pc;
        ScriptedFdc fdc;
        pc.plug(fdc);
        pc.buffer_size = c.buffer_size_before;
        pc.type(c.keys + "\x1b");
        write_sector(c.drive, 1, 0, c.cylinder, c.head, &pc.buffer_size, pc.buffer);
        SCOPED_TRACE(c.keys);
        EXPECT_TRUE(fdc.wrote(c.command)) << fdc.written_hex();
        EXPECT_EQ(pc.buffer_size, c.buffer_size_after);
        EXPECT_TRUE(pc.last_shot().has("WRITE RESULTS"));
        bool shown = false;
        for (const Shot& s : pc.fe.shots) shown = shown || s.has(c.shown);
        EXPECT_TRUE(shown) << c.shown;
    }
}

TEST(WriteSector, CutShortCountIsLimitedAndTheAnswersAreKept) {
    OpsMachine pc;
    ScriptedFdc fdc;
    pc.plug(fdc);
    // "n" to the normal write, then ESC at the DMA count: nothing is sent...
    pc.type(write_keys(1, 2, 1, 0, 0, false) + "\x1b");
    write_sector(0, 1, 0, 0, 0, &pc.buffer_size, pc.buffer);
    EXPECT_TRUE(fdc.written.empty());
    // ...but the next write proposes the cut-short way, and 99999 becomes 32736.
    pc.type("1\n2\n1\n0\n0\n\n99999\nn\n");
    write_sector(0, 1, 0, 0, 0, &pc.buffer_size, pc.buffer);
    bool proposed_no = false;
    for (const Shot& s : pc.fe.shots)
        proposed_no = proposed_no || s.has("Normal write without reset? (Y/N): N");
    EXPECT_TRUE(proposed_no);
    pc.type("1\n2\n1\n0\n0\n\n\x1b");
    write_sector(0, 1, 0, 0, 0, &pc.buffer_size, pc.buffer);
    EXPECT_TRUE(pc.last_shot().has("Value for DMA count: 32736"));
}

TEST(WriteSector, CutShortWithCountZeroResetsBeforeAnythingIsWritten) {
    OpsMachine pc;
    recalibrate(0, 0, 0, 0);
    std::string screen;
    const std::vector<std::uint8_t> old = read_back(pc, 4, &screen);
    fill_buffer(pc, 0x99);
    pc.type(write_keys(4, 2, 1, 0, 0, false) + "0\nn\n");
    write_sector(0, 1, 0, 0, 0, &pc.buffer_size, pc.buffer);
    EXPECT_EQ(read_back(pc, 4, &screen), old);
    EXPECT_NE(screen.find("READ RESULTS: OK"), std::string::npos);
}
