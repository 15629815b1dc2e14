// The flux reader's byte formats: streams decoded into revolutions as the device sends them,
// and write streams as the device reads them.
#include <gtest/gtest.h>

#include "platform/gwlive/gw_protocol.h"

namespace pc {
namespace {

std::string bytes(std::initializer_list<int> v) {
    std::string s;
    for (int b : v) s += static_cast<char>(b);
    return s;
}

// A 28-bit value as the device sends it: seven bits a byte, bit 0 of each set.
std::string v28(std::uint32_t x) {
    return bytes({static_cast<int>(1 | ((x << 1) & 0xFF)), static_cast<int>(1 | ((x >> 6) & 0xFF)),
                  static_cast<int>(1 | ((x >> 13) & 0xFF)), static_cast<int>(1 | ((x >> 20) & 0xFF))});
}

TEST(GwStream, IntervalFormsIndexAndSpace) {
    // 100; 250 + 255 * 2 + 6 = 766; 1524 (the longest two-byte form); a space of 100000
    // before 249; an index pulse 40 clocks after the last transition.
    const std::string s = bytes({100, 252, 7, 254, 255}) + bytes({255, 2}) + v28(100000) + bytes({249}) +
                          bytes({255, 1}) + v28(40) + bytes({10, 0});
    GwStream d;
    std::string err;
    ASSERT_TRUE(gw_decode_stream(s, &d, &err)) << err;
    EXPECT_EQ(d.intervals, (std::vector<std::uint32_t>{100, 766, 1524, 100249, 10}));
    ASSERT_EQ(d.index_at.size(), 1u);
    EXPECT_EQ(d.index_at[0], 100u + 766 + 1524 + 100249 + 40);
}

TEST(GwStream, MalformedStreamsRefused) {
    GwStream d;
    std::string err;
    for (const std::string& s : {bytes({10, 20}),                    // no end byte
                                 bytes({255, 1, 3}),                  // escape cut short
                                 bytes({255, 7}) + v28(1) + bytes({0}),  // unknown opcode
                                 bytes({251})}) {
        EXPECT_FALSE(gw_decode_stream(s, &d, &err)) << testing::PrintToString(s);
        EXPECT_FALSE(err.empty());
    }
}

TEST(GwStream, RevolutionsRunIndexToIndex) {
    // Flux before the first pulse is dropped; each revolution's first cell is measured from
    // its pulse; a long gap becomes zero entries (65536 each) and the rest.
    GwStream s;
    s.intervals = {50, 50, 30, 70, 200000, 40, 60};
    // Transitions at 50 100 130 200 200200 200240 200300; pulses at 110 and 200250.
    s.index_at = {110, 200250};
    const std::vector<FluxRevolution> r = gw_revolutions(s);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].index_ticks, 200140u);
    EXPECT_EQ(r[0].cells, (FluxCells{20, 70, 0, 0, 0, 200000 - 3 * 65536, 40}));
    s.index_at = {110};
    EXPECT_TRUE(gw_revolutions(s).empty());
}

TEST(GwStream, WriteStreamForms) {
    const double hz = 72e6;  // 150 us is 10800 clocks
    const std::string w = gw_encode_write({0, 100, 766, 2000, 20000}, hz);
    const std::string expect = bytes({100, 252, 7}) + bytes({255, 2}) + v28(2000 - 249) + bytes({249}) +
                               bytes({255, 2}) + v28(20000) + bytes({255, 3}) + v28(90) +
                               bytes({255, 2}) + v28(7200 - 249) + bytes({249, 0});
    EXPECT_EQ(w, expect);
}

TEST(GwStream, WriteThenReadGivesTheIntervalsBack) {
    // What a device turns a write stream into is what a read of the track sends back: the
    // intervals (here all below the no-flux span) and the sacrificial last one.
    std::vector<std::uint32_t> v;
    for (std::uint32_t k = 1; k < 9000; k += 7) v.push_back(k);
    std::string w = gw_encode_write(v, 72e6);
    GwStream d;
    ASSERT_TRUE(gw_decode_stream(w, &d, nullptr));
    ASSERT_EQ(d.intervals.size(), v.size() + 1);
    EXPECT_TRUE(std::equal(v.begin(), v.end(), d.intervals.begin()));
    EXPECT_EQ(d.intervals.back(), 7200u);
}

TEST(GwInfo, FirmwareBlock) {
    std::string b(32, '\0');
    b[0] = 1;
    b[1] = 4;
    b[2] = 1;
    b[3] = 22;
    b[4] = 0x00;  // 72000000 = 0x044AA200
    b[5] = static_cast<char>(0xA2);
    b[6] = 0x4A;
    b[7] = 0x04;
    b[8] = 4;
    GwInfo i = gw_parse_info(b);
    EXPECT_EQ(i.sample_hz, 72000000u);
    EXPECT_TRUE(i.main_firmware);
    EXPECT_TRUE(i.at_least_supported());
    EXPECT_EQ(i.hw_model, 4);
    b[0] = 0;
    b[1] = 30;
    EXPECT_FALSE(gw_parse_info(b).at_least_supported());
    b[1] = 31;
    EXPECT_TRUE(gw_parse_info(b).at_least_supported());
    EXPECT_EQ(gw_cmd(GW_READ_FLUX, gw_le32(0) + gw_le16(4)), bytes({7, 8, 0, 0, 0, 0, 4, 0}));
}

}  // namespace
}  // namespace pc
