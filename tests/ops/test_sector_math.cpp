// Pure decisions of the read and write commands: sizes, count correction and defaults, the
// raw track size code, the cut-short default count and the K4FMT checksum.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ops/sector_math.h"

TEST(SectorMath, CountCorrectionKeepsRunsInsideTheBuffer) {
    struct Case {
        int size_code, data_length, typed, expected;
    } cases[] = {
        {2, 128, 1, 1},      // the first-use default
        {2, 128, 0, 1},      // 0 becomes 1
        {2, 128, 100, 64},   // 64 x 512 = 32768
        {8, 128, 2, 1},      // one 32768-byte sector at most
        {0, 1, 999, 999},    // 1-byte sectors: the limit 32768 is out of reach
        {0, 255, 200, 128},  // 32768 / 255
        {1, 128, 999, 128},
        {9, 128, 5, 1},      // no 16-bit size: treated as one full buffer
        {99, 128, 0, 1},
    };
    for (const Case& c : cases) {
        unsigned s = sector_bytes(c.size_code, c.data_length);
        int count = corrected_count(c.typed, s);
        EXPECT_EQ(count, c.expected) << "N=" << c.size_code << " typed " << c.typed;
        EXPECT_LE(s * static_cast<unsigned>(count), 32768u);
    }
}

TEST(SectorMath, CountDefaultFromBufferSize) {
    EXPECT_EQ(count_default(0, 512), 1);       // right after start-up
    EXPECT_EQ(count_default(9216, 512), 18);
    EXPECT_EQ(count_default(32768, 32768), 1);
    EXPECT_EQ(count_default(32768, 1), 999);   // the three-digit field cannot show more
}

TEST(SectorMath, RawTrackSizeCodeByDriveTypeAndRate) {
    const int expected[7][4] = {
        {6, 6, 6, 6},  // no answer
        {6, 6, 6, 6},  // 1: 360 KB
        {7, 6, 6, 6},  // 2: 1.2 MB
        {6, 6, 6, 6},  // 3: 720 KB
        {7, 6, 6, 8},  // 4: 1.44 MB
        {7, 6, 6, 8},  // 5: 2.88 MB
        {6, 6, 6, 6},  // 6
    };
    for (int type = -1; type <= 6; ++type) {
        int row = type < 0 ? 0 : type;
        if (type == 0) continue;
        for (int rate = 0; rate < 4; ++rate) {
            int n = raw_track_size_code(type, rate);
            EXPECT_EQ(n, expected[row][rate]) << "type " << type << " rate " << rate;
            EXPECT_LE(128u << n, 32768u);
        }
    }
}

TEST(SectorMath, CutCountDefaultByDriveTypeAndRate) {
    EXPECT_EQ(cut_count_default(4, 0), 12314);
    EXPECT_EQ(cut_count_default(4, 1), 7344);
    EXPECT_EQ(cut_count_default(4, 2), 6098);
    EXPECT_EQ(cut_count_default(4, 3), 24626);
    EXPECT_EQ(cut_count_default(2, 0), 10240);
    EXPECT_EQ(cut_count_default(2, 3), 6098);
    EXPECT_EQ(cut_count_default(-1, 0), 6098);
    EXPECT_EQ(cut_count_default(5, 0), 6098);
}

TEST(SectorMath, K4fmtChecksum) {
    const std::uint8_t abc[] = {0x61, 0x62, 0x63};
    EXPECT_EQ(k4fmt_checksum(abc, 3), 0x9D3B);  // sum 6261h + 0063h = 62C4h
    EXPECT_EQ(k4fmt_checksum(abc, 0), 0xFFFF);
    EXPECT_EQ(k4fmt_checksum(abc, 2), static_cast<std::uint16_t>(~0x6261));
    // Carries out of bit 15 are dropped: FFFFh + FFFFh = FFFEh.
    const std::uint8_t ones[] = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(k4fmt_checksum(ones, 4), 0x0001);
    // An odd last byte is the low byte of its word whatever follows it.
    const std::uint8_t tail[] = {0x00, 0x00, 0x12, 0xEE};
    EXPECT_EQ(k4fmt_checksum(tail, 3), static_cast<std::uint16_t>(~0x0012));
}
