// Records placed at the angles they were captured at: an ID whose size code claims more
// bytes than lie before the next ID (a format cut short, a protection's odd N) ends where the
// next record's sync begins, so that every later record keeps its place and its data.
#include "flux_fixture.h"
#include "platform/flux/pll.h"
#include "platform/media/crc.h"

namespace pc::fluxtest {
namespace {

// Sets the N of sector `r`'s ID, its CRC made good or left bad.
void set_id_n(Track& t, int r, std::uint8_t n, bool crc_ok) {
    for (const TrackRecord& rec : scan_track(t)) {
        if (rec.r != r) continue;
        const std::size_t at = static_cast<std::size_t>(rec.id_pos);
        t.bytes[at + 7] = n;
        std::uint16_t crc = crc_ccitt(t.bytes.data() + at, 8, CRC_PRESET);
        if (!crc_ok) crc ^= 0x5A5A;
        t.bytes[at + 8] = static_cast<std::uint8_t>(crc >> 8);
        t.bytes[at + 9] = static_cast<std::uint8_t>(crc);
        return;
    }
    FAIL() << "no sector " << r;
}

TEST(RecordPlacement, AnIdClaimingALargerSizeEndsAtTheNextRecord) {
    const StandardGeometry& g = *geometry_by_name("1.44M");
    const std::vector<std::uint8_t> data = image_pattern(18 * 512, 11);
    const struct {
        const char* what;
        int r;
        std::uint8_t n;
        bool crc_ok;
        Capture k;
    } cases[] = {
        {"sector 8 formatted with N=6", 8, 6, true, {.interval_jitter = 0.03}},
        {"sector 8 with N=6, a drive 2 % slow and uneven", 8, 6, true, {.slow = 1.02, .wobble = 0.01}},
        {"an ID cut by a reset (N=4Eh, bad CRC)", 5, 0x4E, false, {.interval_jitter = 0.03}},
        {"the last ID with N=7", 18, 7, true, {}},
    };
    for (const auto& c : cases) {
        Track t = standard_track(g, 0, 0, data.data());
        set_id_n(t, c.r, c.n, c.crc_ok);
        const std::vector<TrackRecord> want = scan_track(t);
        const Track d = decode_revolution(capture(t, c.k), 40e6, Encoding::MFM);
        const std::vector<TrackRecord> got = scan_track(d);
        ASSERT_EQ(got.size(), want.size()) << c.what;
        for (std::size_t i = 0; i < want.size(); ++i) {
            const TrackRecord &a = want[i], &b = got[i];
            EXPECT_EQ(b.r, a.r) << c.what;
            EXPECT_EQ(b.n, a.n) << c.what << ": sector " << int(a.r);
            EXPECT_EQ(b.id_crc_ok, a.id_crc_ok) << c.what << ": sector " << int(a.r);
            EXPECT_NEAR(b.id_pos, a.id_pos, c.k.wobble > 0 ? 80 : 2) << c.what << ": sector " << int(a.r);
            if (a.r == c.r) continue;  // its data field reads across the records after it
            EXPECT_TRUE(b.data == a.data && b.data_crc_ok) << c.what << ": sector " << int(a.r);
        }
    }
}

}  // namespace
}  // namespace pc::fluxtest
