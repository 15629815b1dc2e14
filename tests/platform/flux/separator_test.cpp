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
