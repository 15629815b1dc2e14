// Sector read and raw track read on the virtual PC with its built-in 1.44 MB diskette.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ops/read_sector.h"
#include "ops/recalibrate.h"
#include "ops_machine.h"
#include "platform/media/standard_layouts.h"

using namespace opstest;

namespace {

bool is_prefill(const std::vector<std::uint8_t>& b, unsigned from) {
    for (unsigned i = from; i < b.size(); ++i)
        if (b[i] != ((i & 1) ? 0xA5 : 0x5A)) return false;
    return true;
}

// Keys of the read dialog: sector, size code (and data length for 0), count, cylinder, side.
std::string read_keys(int sector, int size_code, int count, int cylinder, int side,
                      int data_length = -1) {
    std::string k = std::to_string(sector) + "\n" + std::to_string(size_code) + "\n";
    if (data_length >= 0) k += std::to_string(data_length) + "\n";
    return k + std::to_string(count) + "\n" + std::to_string(cylinder) + "\n" +
           std::to_string(side) + "\n";
}

std::uint16_t crc_ccitt(const std::vector<std::uint8_t>& bytes) {
    std::uint16_t crc = 0xFFFF;
    for (std::uint8_t b : bytes) {
        crc ^= static_cast<std::uint16_t>(b << 8);
        for (int i = 0; i < 8; ++i) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
    }
    return crc;
}

}  // namespace

TEST(ReadSector, FirstSectorOfTheTrackEndsAtEotWithTc) {
    OpsMachine pc;
    recalibrate(0, 0, 0, 0);
    pc.type(read_keys(1, 2, 1, 0, 0) + "\x1b");
    read_sector(0, 1, 0, 0, pc.buffer, &pc.buffer_size, 0);
    const Shot& s = pc.last_shot();
    EXPECT_TRUE(s.has("READ RESULTS: OK"));
    // TC at EOT: the chip reports the next cylinder, sector 1.
    EXPECT_TRUE(s.has("[Cylinder   1]"));
    EXPECT_TRUE(s.has("[Head       0]"));
    EXPECT_TRUE(s.has("[Sector     1]"));
    EXPECT_TRUE(s.has("[Size       2]"));
    EXPECT_EQ(pc.buffer_size, 512);
    std::vector<std::uint8_t> b = pc.buffer_bytes(32768);
    EXPECT_EQ(b[510], 0x55);  // the boot sector's signature
    EXPECT_EQ(b[511], 0xAA);
    EXPECT_TRUE(is_prefill(b, 512));
}

TEST(ReadSector, RunPastTheLastSectorEndsWithNoData) {
    OpsMachine pc;
    recalibrate(0, 0, 0, 0);
    pc.type(read_keys(17, 2, 3, 0, 0) + "\x1b");
    read_sector(0, 1, 0, 0, pc.buffer, &pc.buffer_size, 0);
    const Shot& s = pc.last_shot();
    EXPECT_TRUE(s.has("READ RESULTS: ERROR!"));
    EXPECT_TRUE(s.has("ST1(2): ND (No data)"));
    EXPECT_EQ(pc.buffer_size, 3 * 512);
    std::vector<std::uint8_t> b = pc.buffer_bytes(32768);
    EXPECT_FALSE(is_prefill(std::vector<std::uint8_t>(b.begin(), b.begin() + 1024), 0));
    EXPECT_TRUE(is_prefill(b, 1024));  // sectors 17 and 18 came, 19 does not exist
}

TEST(ReadSector, OtherDataRateOrEncodingFindsNoAddressMark) {
    for (int mfm_rate : {0x12 /* MFM at 250 kbit/s */, 0x00 /* FM at 500 kbit/s */}) {
        OpsMachine pc;
        recalibrate(0, 0, 0, 0);
        pc.type(read_keys(1, 2, 1, 0, 0) + "\x1b");
        read_sector(0, mfm_rate >> 4, 0, 0, pc.buffer, &pc.buffer_size, mfm_rate & 0x0F);
        EXPECT_TRUE(pc.last_shot().has("ST1(0): MA (Missing Address Mark)")) << mfm_rate;
        EXPECT_TRUE(is_prefill(pc.buffer_bytes(32768), 0));
    }
}

TEST(ReadSector, CommandBytesAndCorrections) {
    struct Case {
        std::string keys;
        std::vector<std::uint8_t> command;  // READ DATA; DTL only where N is 0 (it is kept from earlier reads)
        int drive, mfm;
        std::uint16_t buffer_size;
        const char* shown;  // the count prompt as written again
    } cases[] = {
        {read_keys(1, 8, 2, 0, 0), {0x46, 0x00, 0, 0, 1, 8, 1, 1}, 0, 1, 32768,
         "Number of sectors: 1  "},
        {read_keys(1, 2, 100, 0, 0), {0x46, 0x00, 0, 0, 1, 2, 64, 1}, 0, 1, 32768,
         "Number of sectors: 64  "},
        {read_keys(3, 2, 0, 0, 0), {0x46, 0x00, 0, 0, 3, 2, 3, 1}, 0, 1, 512,
         "Number of sectors: 1  "},
        {read_keys(255, 2, 3, 300, 0), {0x06, 0x00, 255, 0, 255, 2, 1, 1}, 0, 0, 1536,
         "Number of sectors: 3  "},
        {read_keys(1, 2, 1, 0, 2), {0x46, 0x09, 0, 2, 1, 2, 1, 1}, 1, 1, 512,
         "Number of sectors: 1  "},
        {read_keys(5, 0, 999, 0, 0, 0), {0x46, 0x00, 0, 0, 5, 0, (5 + 999 - 1) & 0xFF, 1, 1}, 0,
         1, 999, "Number of sectors: 999  "},
        {read_keys(1, 0, 999, 0, 0, 300), {0x46, 0x00, 0, 0, 1, 0, 128, 1, 255}, 0, 1, 128 * 255,
         "Number of sectors: 128  "},
        {read_keys(1, 12, 4, 0, 0), {0x46, 0x00, 0, 0, 1, 12, 1, 1}, 0, 1, 32768,
         "Number of sectors: 1  "},
    };
    for (const Case& c : cases) {
        OpsMachine pc;
        ScriptedFdc fdc;
        pc.plug(fdc);
        pc.type(c.keys + "\x1b");
        read_sector(c.drive, c.mfm, 0, 0, pc.buffer, &pc.buffer_size, 0);
        SCOPED_TRACE(c.keys);
        EXPECT_TRUE(fdc.wrote(c.command)) << fdc.written_hex();
        EXPECT_EQ(pc.buffer_size, c.buffer_size);
        // The results window asks the drive status with the side as typed.
        EXPECT_TRUE(fdc.wrote({0x04, static_cast<std::uint8_t>(c.command[1])}));
        // The corrected count is shown: look at the last dialog screen.
        bool shown = false;
        for (const Shot& s : pc.fe.shots) shown = shown || s.has(c.shown);
        EXPECT_TRUE(shown) << c.shown;
    }
}

TEST(ReadSector, EscLeavesTheBufferAndItsSizeAlone) {
    OpsMachine pc;
    ScriptedFdc fdc;
    pc.plug(fdc);
    pc.buffer_size = 77;
    pc.type("4\n2\n\x1b");
    read_sector(0, 1, 0, 0, pc.buffer, &pc.buffer_size, 0);
    EXPECT_EQ(pc.buffer_size, 77);
    EXPECT_TRUE(fdc.written.empty());
    EXPECT_FALSE(is_prefill(pc.buffer_bytes(64), 0));
    // The fields accepted before ESC stay: the next dialog offers sector 4.
    pc.type("\x1b");
    read_sector(0, 1, 0, 0, pc.buffer, &pc.buffer_size, 0);
    EXPECT_TRUE(pc.last_shot().has("Sector: 4"));
}

TEST(RawTrack, Type4AtRate0ReadsSixteenKilobytesOfTrack) {
    {
        OpsMachine pc;
        ScriptedFdc fdc;
        pc.plug(fdc);
        pc.type("\x1b");
        read_raw_track(0, 1, 0, 0, pc.buffer, &pc.buffer_size, 0);
        EXPECT_TRUE(fdc.wrote({0x42, 0x00, 0x00, 0x00, 0x01, 0x07, 0x01, 0x01, 0x80}))
            << fdc.written_hex();
        EXPECT_EQ(pc.buffer_size, 16384);
    }
    OpsMachine pc;
    recalibrate(0, 0, 0, 0);
    pc.type("\x1b");
    read_raw_track(0, 1, 0, 0, pc.buffer, &pc.buffer_size, 0);
    std::vector<std::uint8_t> b = pc.buffer_bytes(32768);
    // Sector 1's data, its CRC, gap 3, then the ID of sector 2 and its data field, as bytes.
    EXPECT_EQ(b[510], 0x55);
    EXPECT_EQ(b[511], 0xAA);
    std::vector<std::uint8_t> field = {0xA1, 0xA1, 0xA1, 0xFB};
    field.insert(field.end(), b.begin(), b.begin() + 512);
    std::uint16_t crc = crc_ccitt(field);
    EXPECT_EQ(b[512], crc >> 8);
    EXPECT_EQ(b[513], crc & 0xFF);
    const int gap3 = pc::geometry_by_name("1.44M")->gap3_format;
    for (int i = 0; i < gap3; ++i) ASSERT_EQ(b[514 + i], 0x4E) << i;
    const unsigned id = 514 + gap3 + 12;
    for (int i = 0; i < 12; ++i) EXPECT_EQ(b[id - 12 + i], 0x00);
    EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + id, b.begin() + id + 8),
              (std::vector<std::uint8_t>{0xA1, 0xA1, 0xA1, 0xFE, 0, 0, 2, 2}));
    EXPECT_TRUE(is_prefill(b, 16384));
}

// Whatever is typed, a read never lets the controller write past the 32768-byte buffer.
TEST(ReadSector, RandomDialogsStayInsideTheBuffer) {
    OpsMachine pc;
    recalibrate(0, 0, 0, 0);
    const std::uint32_t end = physical_address(pc.buffer) + 32768;
    std::vector<std::uint8_t> guard(4096, 0xC3);
    far_write(FarPtr{static_cast<std::uint16_t>(end >> 4), 0}, guard.data(), 4096);
    std::uint32_t seed = 12345;
    auto next = [&seed](int n) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(n));
    };
    for (int i = 0; i < 30; ++i) {
        const int size_code = next(4) == 0 ? next(100) : next(10);
        const int count = next(3) == 0 ? next(1000) : next(5);
        pc.type(read_keys(1 + next(20), size_code, count, next(3), next(2),
                          size_code == 0 ? next(400) : -1) +
                "\x1b");
        read_sector(0, 1, 0, 0, pc.buffer, &pc.buffer_size, 0);
        ASSERT_LE(pc.buffer_size, 32768u) << i;
        ASSERT_TRUE(pc.fe.keys.empty()) << i;  // the dialog took exactly the fields typed
    }
    std::vector<std::uint8_t> after(4096);
    far_read(after.data(), FarPtr{static_cast<std::uint16_t>(end >> 4), 0}, 4096);
    EXPECT_EQ(after, guard);
}
