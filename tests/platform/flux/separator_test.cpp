// The data separator on captures of standard tracks: perfect flux, slow and uneven drives,
// jitter, other sample clocks, FM; and what it makes of noise.
#include "flux_fixture.h"
#include "platform/flux/pll.h"

namespace pc::fluxtest {
namespace {

Track track_of(const char* geometry, int c, int h, std::uint32_t seed) {
    const StandardGeometry* g = geometry_by_name(geometry);
    std::vector<std::uint8_t> data = image_pattern(static_cast<std::size_t>(g->sectors) * 512, seed);
    return standard_track(*g, c, h, data.data());
}

TEST(Separator, DecodesCapturesOfRealDrives) {
    struct Case {
        const char* what;
        const char* geometry;
        Capture k;
    } cases[] = {
        {"perfect", "1.44M", {}},
        {"2 % slow", "1.44M", {.slow = 1.02}},
        {"3 % fast", "720K", {.slow = 0.97}},
        {"speed +-3 % within a revolution", "1.44M", {.wobble = 0.03}},
        {"jitter +-10 % of a cell", "1.44M", {.cell_jitter = 0.10}},
        {"jitter +-6 % per interval", "1.44M", {.interval_jitter = 0.06}},
        {"all of them", "1.44M", {.slow = 1.02, .wobble = 0.015, .interval_jitter = 0.06}},
        {"KryoFlux clock", "360K", {.sample_hz = 24027428.57, .interval_jitter = 0.05}},
        {"1.2M at 360 rpm", "1.2M", {.wobble = 0.02, .cell_jitter = 0.08}},
        {"2.88M", "2.88M", {.cell_jitter = 0.08}},
    };
    for (const Case& k : cases) {
        const Track t = track_of(k.geometry, 3, 1, 7);
        const Track d = decode_revolution(capture(t, k.k), k.k.sample_hz, Encoding::MFM);
        EXPECT_EQ(d.rate_kbps, t.rate_kbps) << k.what;
        EXPECT_EQ(d.rpm, t.rpm) << k.what;
        EXPECT_EQ(d.size(), t.size()) << k.what;
        EXPECT_TRUE(sectors_of(d) == sectors_of(t)) << k.what;
    }
}

// A drive whose speed varies within the revolution puts each sector at its own angle: the
// IDs lie where the capture met them, not where an even speed would have.
TEST(Separator, IdsAtTheAnglesTheyWereCapturedAt) {
    const Track t = track_of("1.44M", 5, 0, 3);
    const double w = 0.03;
    const Track d = decode_revolution(capture(t, {.wobble = w}), 40e6, Encoding::MFM);
    const std::vector<TrackRecord> was = scan_track(t), now = scan_track(d);
    ASSERT_EQ(now.size(), was.size());
    const double n = static_cast<double>(t.size());
    int moved = 0;
    for (std::size_t i = 0; i < was.size(); ++i) {
        const double a = was[i].id_pos / n;  // angle at an even speed
        const double captured = a + w / (2 * M_PI) * (1 - std::cos(2 * M_PI * a));
        EXPECT_NEAR(now[i].id_pos, captured * n, 3) << "sector " << int(was[i].r);
        EXPECT_TRUE(now[i].data == was[i].data && now[i].data_crc_ok);
        moved += std::abs(now[i].id_pos - was[i].id_pos) > 20;
    }
    EXPECT_GT(moved, 5) << "a 3 % speed change moves sectors by tens of bytes";
}

TEST(Separator, FmTrackAndNoise) {
    TrackLayout l;
    l.rate_kbps = 250;
    l.encoding = Encoding::FM;
    l.gaps = controller_gaps(Encoding::FM, 250, 0x1B);
    for (int r = 1; r <= 8; ++r) {
        SectorLayout s;
        s.r = static_cast<std::uint8_t>(r);
        s.n = 1;
        s.data = image_pattern(256, static_cast<std::uint32_t>(r));
        l.sectors.push_back(s);
    }
    const Track fm = build_track(l);
    const Track d = decode_revolution(capture(fm, {.interval_jitter = 0.05}), 40e6, Encoding::MFM);
    EXPECT_EQ(d.encoding, Encoding::FM);
    EXPECT_TRUE(sectors_of(d) == sectors_of(fm));

    // Random flux all round: no sector, and never a crash.
    Track any = track_of("1.44M", 0, 0, 1);
    const Track noise = decode_revolution(capture(any, {.weak_from = 0, .weak_to = 1 << 20}), 40e6, Encoding::MFM);
    EXPECT_TRUE(scan_track(noise).empty());
    EXPECT_TRUE(decode_revolution(FluxRevolution{}, 40e6, Encoding::MFM).empty());
}

}  // namespace
}  // namespace pc::fluxtest
