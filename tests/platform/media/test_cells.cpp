// Track bytes to flux cells and back: marks keep their missing clocks, decoding finds its way
// back onto the byte grid after a splice, and no ordinary data ever looks like a sync.
#include <gtest/gtest.h>

#include "platform/media/cells.h"
#include "platform/media/standard_layouts.h"
#include "platform/media/track_codec.h"

namespace pc {
namespace {

Track random_track(Encoding enc, std::size_t n, std::uint32_t seed) {
    Track t;
    t.rate_kbps = 250;
    t.encoding = enc;
    std::uint32_t x = seed;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        std::uint8_t v = static_cast<std::uint8_t>(x >> 16);
        std::uint8_t m = 0;
        if (((x >> 8) & 15) == 0) {  // now and then a mark beside any byte at all
            m = 1;
            if (enc == Encoding::MFM) v = (x >> 12) & 1 ? 0xA1 : 0xC2;
            else v = static_cast<std::uint8_t>(0xF8 + ((x >> 12) & 7));
        }
        t.bytes.push_back(v);
        t.marks.push_back(m);
    }
    return t;
}

TEST(Cells, MarksLoseTheirClockBits) {
    Track t;
    t.encoding = Encoding::MFM;
    t.bytes = {0x00, 0xA1, 0xC2, 0xA1};
    t.marks = {0, 1, 1, 0};
    Cells c = encode_cells(t);
    auto word = [&](int byte) {
        std::uint16_t w = 0;
        for (int i = 0; i < 16; ++i) w = static_cast<std::uint16_t>((w << 1) | c[byte * 16 + i]);
        return w;
    };
    EXPECT_EQ(word(1), 0x4489);
    EXPECT_EQ(word(2), 0x5224);
    EXPECT_EQ(word(3), 0x44A9);  // the same value without the mark flag keeps its clock

    Track f;
    f.encoding = Encoding::FM;
    f.bytes = {0xFE, 0xFC, 0xFE};
    f.marks = {1, 1, 0};
    Cells fc = encode_cells(f);
    ASSERT_EQ(fc.size(), 96u);
    // FM cells are doubled: 0 then the cell; clock C7h with FEh, D7h with FCh, FFh otherwise.
    auto fm_word = [&](int byte) {
        std::uint16_t w = 0;
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(fc[static_cast<std::size_t>(byte * 32 + 2 * i)], 0);
            w = static_cast<std::uint16_t>((w << 1) | fc[static_cast<std::size_t>(byte * 32 + 2 * i + 1)]);
        }
        return w;
    };
    EXPECT_EQ(fm_word(0), 0xF57E);
    EXPECT_EQ(fm_word(1), 0xF77A);
    EXPECT_EQ(fm_word(2), 0xFFFE);
}

TEST(Cells, RoundTripKeepsEveryByteAndMark) {
    for (Encoding enc : {Encoding::MFM, Encoding::FM})
        for (std::uint32_t seed = 1; seed <= 20; ++seed) {
            Track t = random_track(enc, 3000, seed);
            Track back = decode_cells(encode_cells(t), enc, 250, 300);
            ASSERT_EQ(back.bytes, t.bytes) << "seed " << seed;
            ASSERT_EQ(back.marks, t.marks) << "seed " << seed;
        }
}

// No ordinary MFM data holds the A1h sync at any cell offset, so the decoder never leaves the
// grid on its own tracks. A window off the grid spans parts of two bytes and the clock of the
// first depends on the bit before them: every such triple is tried. (C2h's pattern does occur
// one cell off the grid, which is why only A1h realigns.)
TEST(Cells, NoFalseA1SyncInData) {
    Track t;
    t.encoding = Encoding::MFM;
    t.marks.assign(3, 0);
    int found = 0, c2_found = 0;
    for (std::uint32_t v = 0; v < (1u << 17); ++v) {
        t.bytes = {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
                   static_cast<std::uint8_t>(v)};
        Cells c = encode_cells(t);
        std::uint32_t w = 0;
        for (std::size_t i = 0; i < 47; ++i) {
            w = ((w << 1) | c[i]) & 0xFFFF;
            if (i >= 32) {  // windows starting 1..15 cells into the middle byte
                found += w == 0x4489;
                c2_found += w == 0x5224;
            }
        }
    }
    EXPECT_EQ(found, 0);
    EXPECT_GT(c2_found, 0);
}

TEST(Cells, SpliceOffTheGridIsFollowed) {
    const StandardGeometry* g = geometry_by_name("720K");
    Track t = standard_track(*g, 0, 0, nullptr);
    Cells c = encode_cells(t);
    // A write that started 5 cells late: cells from the first ID's sync on are shifted.
    std::vector<TrackRecord> before = scan_track(t);
    ASSERT_EQ(before.size(), 9u);
    const std::size_t cut = static_cast<std::size_t>(before[0].id_pos - 4) * 16;
    c.insert(c.begin() + static_cast<long>(cut), 5, 0);
    c.resize(c.size() - 5);
    Track back = decode_cells(c, Encoding::MFM, 250, 300);
    std::vector<TrackRecord> after = scan_track(back);
    ASSERT_EQ(after.size(), 9u);
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].r, before[i].r);
        EXPECT_TRUE(after[i].id_crc_ok);
        EXPECT_TRUE(after[i].data_crc_ok);
    }
    EXPECT_EQ(back.size(), t.size() - 1);  // the broken byte at the splice is gone
}

TEST(Cells, EncodingFoundFromMarksAndPaddingIsNotData) {
    TrackLayout l;
    l.rate_kbps = 250;
    l.encoding = Encoding::FM;
    l.gaps = controller_gaps(Encoding::FM, 250, 27);
    for (int r = 1; r <= 8; ++r) {
        SectorLayout s;
        s.r = static_cast<std::uint8_t>(r);
        s.n = 1;
        l.sectors.push_back(s);
    }
    Track fm = build_track(l);
    Cells c = encode_cells(fm);
    c.resize(c.size() + 1000, 0);  // a side padded to a longer neighbour
    Track back = decode_cells_any(c, Encoding::MFM, 250, 300);
    EXPECT_EQ(back.encoding, Encoding::FM);
    EXPECT_EQ(back.bytes, fm.bytes);
    EXPECT_EQ(back.marks, fm.marks);
    EXPECT_TRUE(decode_cells_any(Cells(4000, 0), Encoding::MFM, 250, 300).empty());
    Track bad;
    bad.bytes = {0xFE};
    bad.marks = {1};
    EXPECT_FALSE(marks_encodable(bad));
}

// Packed 64 cells a word decode as the same cells one a byte: MFM and FM (on either phase of
// the grid), splices, padding, noise, lengths about the word and window sizes, nothing.
TEST(Cells, PackedCellsDecodeAsTheCellsOneAByte) {
    TrackLayout l;
    l.rate_kbps = 250;
    l.encoding = Encoding::FM;
    l.gaps = controller_gaps(Encoding::FM, 250, 27);
    for (int r = 1; r <= 4; ++r) {
        SectorLayout s;
        s.r = static_cast<std::uint8_t>(r);
        s.n = 1;
        l.sectors.push_back(s);
    }
    const Cells fm = encode_cells(build_track(l));
    const Cells mfm = encode_cells(standard_track(*geometry_by_name("720K"), 0, 0, nullptr));
    Cells fm_odd = fm;
    fm_odd.insert(fm_odd.begin(), 1);
    Cells spliced = mfm;
    spliced.insert(spliced.begin() + 5000, 7, 0);
    Cells padded = fm;
    padded.resize(fm.size() + 1000, 0);
    Cells noise(5003);
    std::uint32_t x = 9;
    for (std::uint8_t& c : noise) c = ((x = x * 1103515245u + 12345u) >> 16 & 3) == 0;
    std::vector<Cells> cases = {mfm, fm, fm_odd, spliced, padded, noise, Cells(4000, 0), Cells{}};
    for (std::size_t n : {1u, 15u, 16u, 17u, 63u, 64u, 65u, 130u})
        cases.push_back(Cells(fm_odd.begin(), fm_odd.begin() + static_cast<long>(n)));
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const Cells& c = cases[k];
        std::vector<std::uint64_t> bits(c.size() / 64 + 2, 0);
        for (std::size_t i = 0; i < c.size(); ++i)
            if (c[i]) bits[i / 64] |= 1ULL << (63 - i % 64);
        for (Encoding hint : {Encoding::MFM, Encoding::FM}) {
            const Track a = decode_cells_any(c, hint, 250, 300);
            const Track b = decode_packed_any(bits.data(), c.size(), hint, 250, 300);
            EXPECT_EQ(a.encoding, b.encoding) << k;
            EXPECT_EQ(a.bytes, b.bytes) << k;
            EXPECT_EQ(a.marks, b.marks) << k;
            EXPECT_EQ(a.rate_kbps, b.rate_kbps) << k;
        }
    }
}

}  // namespace
}  // namespace pc
