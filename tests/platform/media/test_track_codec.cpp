// CRC, track building and scanning.
#include <gtest/gtest.h>

#include "platform/media/crc.h"
#include "platform/media/standard_layouts.h"
#include "platform/media/track_codec.h"

namespace pc {
namespace {

TEST(Crc, KnownValues) {
    const std::uint8_t sync[] = {0xA1, 0xA1, 0xA1};
    // Three A1 bytes head an MFM mark and count in its CRC, so the constant must equal the CRC run
    // over them from the preset.
    EXPECT_EQ(crc_ccitt(sync, 3), CRC_AFTER_MFM_SYNC);
    const std::uint8_t id[] = {0xA1, 0xA1, 0xA1, 0xFE, 0x00, 0x00, 0x01, 0x02};
    EXPECT_EQ(crc_ccitt(id, sizeof id), 0xCA6F);
    // An FM field has no A1 bytes ahead of its mark, so here the CRC starts at the mark byte
    // itself.
    const std::uint8_t fm_dam[] = {0xFB};
    EXPECT_EQ(crc_ccitt(fm_dam, 1), 0xBF84);
    // A field followed by its own CRC leaves zero.
    const std::uint8_t checked[] = {0xA1, 0xA1, 0xA1, 0xFE, 0x00, 0x00, 0x01, 0x02, 0xCA, 0x6F};
    // This holds only with the CRC stored high byte first, CA then 6F for 0xCA6F.
    EXPECT_EQ(crc_ccitt(checked, sizeof checked), 0);
    // Eight bytes at a time give what one byte at a time gives, at every length.
    std::uint8_t data[300];
    for (int i = 0; i < 300; ++i) data[i] = static_cast<std::uint8_t>(i * 37 + 11);
    // Steps of 7 from 0 to 294 leave every remainder of a division by 8, so each size of tail
    // after the eight-byte blocks is met; length 0 must give the preset unchanged.
    for (std::size_t n = 0; n <= 300; n += 7) {
        std::uint16_t one = CRC_PRESET;
        for (std::size_t i = 0; i < n; ++i) one = crc_ccitt_byte(one, data[i]);
        EXPECT_EQ(crc_ccitt(data, n), one) << n;
    }
}

TEST(TrackCodec, StandardHighDensityTrackLayout) {
    const StandardGeometry* g = geometry_by_name("1.44M");
    ASSERT_TRUE(g);
    std::vector<std::uint8_t> data(18 * 512);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 3);
    Track t = standard_track(*g, 5, 1, data.data());
    // One turn at 300 rpm lasts 0.2 s, and 500 kbit/s for that long is 100000 bits, or 12500
    // bytes.
    ASSERT_EQ(t.size(), 12500u);
    std::vector<TrackRecord> recs = scan_track(t);
    ASSERT_EQ(recs.size(), 18u);
    for (int i = 0; i < 18; ++i) {
        const TrackRecord& r = recs[static_cast<std::size_t>(i)];
        EXPECT_EQ(r.c, 5);
        EXPECT_EQ(r.h, 1);
        EXPECT_EQ(r.r, i + 1);
        EXPECT_EQ(r.n, 2);
        EXPECT_TRUE(r.id_crc_ok && r.has_data && r.data_crc_ok && !r.deleted);
        // gap 4a 80, sync 12, IAM 4, gap 1 50, then 12 bytes of sync before each ID mark;
        // a sector slot is 62 + 512 + gap 3 bytes.
        EXPECT_EQ(r.id_pos, 146 + 12 + i * (62 + 512 + 0x6C));
        // id_pos is the first A1 of the ID mark and data_pos the first byte after the data mark.
        // Between them lie the 4-byte mark, 4 ID bytes with 2 of CRC, 22 of gap 2, 12 of sync and
        // the 4-byte data mark: 48 in all, so sector 1 has its ID at 158 and its data at 206.
        EXPECT_EQ(r.data_pos, r.id_pos + 4 + 6 + 22 + 12 + 4);
        EXPECT_TRUE(std::equal(r.data.begin(), r.data.end(), data.begin() + i * 512));
    }
}

TEST(TrackCodec, MarksCrcFaultsAndFm) {
    struct Case {
        Encoding enc;
        bool deleted, id_ok, has_data, data_ok;
    } cases[] = {
        {Encoding::MFM, true, true, true, true},  {Encoding::MFM, false, false, true, true},
        {Encoding::MFM, false, true, false, true}, {Encoding::MFM, false, true, true, false},
        {Encoding::FM, false, true, true, true},  {Encoding::FM, true, true, true, false},
    };
    for (const Case& c : cases) {
        TrackLayout l;
        l.rate_kbps = 250;
        l.encoding = c.enc;
        l.gaps = controller_gaps(c.enc, 250, 27);
        SectorLayout s;
        s.c = 3;
        s.r = 9;
        s.n = 1;
        s.deleted = c.deleted;
        s.id_crc_ok = c.id_ok;
        s.has_data = c.has_data;
        s.data_crc_ok = c.data_ok;
        // Both sectors carry the same flags and differ only in number; finding the second shows
        // that the scan goes on past a bad CRC or an ID without data.
        l.sectors = {s, s};
        l.sectors[1].r = 10;
        Track t = build_track(l);
        // FM spends twice the cells on a byte, so the same turn holds half as many.
        EXPECT_EQ(t.size(), c.enc == Encoding::FM ? 3125u : 6250u);
        std::vector<TrackRecord> recs = scan_track(t);
        ASSERT_EQ(recs.size(), 2u);
        EXPECT_EQ(recs[0].r, 9);
        EXPECT_EQ(recs[1].r, 10);
        EXPECT_EQ(recs[0].id_crc_ok, c.id_ok);
        EXPECT_EQ(recs[0].has_data, c.has_data);
        if (c.has_data) {
            EXPECT_EQ(recs[0].deleted, c.deleted);
            EXPECT_EQ(recs[0].data_crc_ok, c.data_ok);
            // Size code 1 means 128 << 1 bytes, and a sector laid out without contents is filled
            // with 0xF6.
            EXPECT_EQ(recs[0].data.size(), 256u);
            EXPECT_EQ(recs[0].data[0], 0xF6);
        }
    }
}

TEST(TrackCodec, OverlongFormatIsCutAtTheIndex) {
    TrackLayout l;  // 500 kbit/s, 300 rpm: 12500 bytes; 20 sectors of 682 do not fit
    l.gaps = controller_gaps(Encoding::MFM, 500, 108);
    for (int r = 1; r <= 20; ++r) {
        SectorLayout s;
        s.r = static_cast<std::uint8_t>(r);
        l.sectors.push_back(s);
    }
    Track t = build_track(l);
    EXPECT_EQ(t.size(), 12500u);
    std::vector<TrackRecord> recs = scan_track(t);
    // 146 + 18 x 682 = 12422: the 19th ID still fits, its data field is cut by the index
    // and reads with a CRC error; the 20th is gone.
    ASSERT_EQ(recs.size(), 19u);
    EXPECT_TRUE(recs[17].data_crc_ok);
    EXPECT_TRUE(recs[18].id_crc_ok);
    // The 19th ID mark is at 12434 and its data would start at 12482, so the data mark is still
    // found but only 18 of the 512 bytes come before the index.
    EXPECT_TRUE(recs[18].has_data);
    EXPECT_FALSE(recs[18].data_crc_ok);
}

TEST(TrackCodec, SectorOrderAndReadability) {
    const StandardGeometry* dmf = geometry_by_name("1.68M");
    ASSERT_TRUE(dmf);
    std::vector<int> order = sector_order(*dmf, 0);
    // Consecutive numbers lie two slots apart, with 12 filling the slot between 1 and 2.
    EXPECT_EQ(order[0], 1);
    EXPECT_EQ(order[1], 12);
    EXPECT_EQ(order[2], 2);
    EXPECT_EQ(sector_order(*dmf, 1)[3], 1);  // skew 3 per cylinder
    const StandardGeometry* dd = geometry_by_name("360K");
    Track t = standard_track(*dd, 0, 0, nullptr);
    EXPECT_TRUE(track_readable(t, 250, Encoding::MFM, 300));
    // A drive at 360 rpm passes the track 360/300 times as fast, so bits written at 250 kbit/s
    // arrive at 300.
    EXPECT_TRUE(track_readable(t, 300, Encoding::MFM, 360));  // same cell length
    EXPECT_FALSE(track_readable(t, 500, Encoding::MFM, 300));
    EXPECT_FALSE(track_readable(t, 250, Encoding::FM, 300));
    // An empty track fails even with the settings that read the formatted one above.
    EXPECT_FALSE(track_readable(Track{}, 250, Encoding::MFM, 300));
}

}  // namespace
}  // namespace pc
