// The data separator on captures of standard tracks: perfect flux, slow and uneven drives,
// jitter, other sample clocks, FM; and what it makes of noise.
#include <algorithm>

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
        // The shortest intervals near 256 sample clocks, and past them (the rate is measured
        // from interval counts kept by their high byte).
        {"55 MHz clock", "720K", {.sample_hz = 55e6, .interval_jitter = 0.05}},
        {"70 MHz clock", "720K", {.sample_hz = 70e6, .interval_jitter = 0.05}},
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

// The revolution with no flux from `from` to `to` (sample clocks from the index): an erased
// stretch, or a capture of a few sectors that stops long before the index.
FluxRevolution without_flux(const FluxRevolution& r, double from, double to) {
    FluxRevolution out;
    out.index_ticks = r.index_ticks;
    double now = 0, acc = 0, last = 0;
    for (std::uint16_t v : r.cells) {
        if (v == 0) {
            acc += 65536;
            continue;
        }
        now += acc + v;
        acc = 0;
        if (now > from && now < to) continue;
        auto gap = static_cast<std::uint64_t>(now - last);
        last = now;
        for (; gap > 0xFFFF; gap -= 0x10000) out.cells.push_back(0);
        out.cells.push_back(static_cast<std::uint16_t>(gap ? gap : 1));
    }
    return out;
}

// A long stretch without flux changes nothing outside it: the sectors before and after it
// come back whole at their angles, and none is found inside it.
TEST(Separator, LongDropoutKeepsTheSectorsAroundIt) {
    const Track t = track_of("720K", 2, 0, 5);
    const FluxRevolution whole = capture(t, {.interval_jitter = 0.04});
    const Track ref = decode_revolution(whole, 40e6, Encoding::MFM);
    const std::vector<TrackRecord> all = scan_track(ref);
    ASSERT_EQ(all.size(), 9u);
    struct Case {
        const char* what;
        double from, to;  // share of the revolution
    } cases[] = {
        {"a quarter in the middle", 0.35, 0.60},
        {"from a third on, up to the last transition before the index", 0.33, 0.995},
        {"from the index to a third", 0.002, 0.33},
    };
    for (const Case& k : cases) {
        const double ticks = static_cast<double>(whole.index_ticks);
        const Track d = decode_revolution(without_flux(whole, k.from * ticks, k.to * ticks), 40e6, Encoding::MFM);
        ASSERT_EQ(d.size(), ref.size()) << k.what;
        const std::vector<TrackRecord> now = scan_track(d);
        const double n = static_cast<double>(ref.size());
        std::size_t kept = 0;
        for (const TrackRecord& r : all) {
            const double a = (r.id_pos - 20) / n, b = (r.data_pos + r.data.size() + 2) / n;
            if (b > k.from && a < k.to) continue;  // the stretch took part of it
            ++kept;
            auto it = std::find_if(now.begin(), now.end(), [&](const TrackRecord& x) { return x.r == r.r; });
            ASSERT_NE(it, now.end()) << k.what << ": sector " << int(r.r);
            EXPECT_NEAR(it->id_pos, r.id_pos, 1) << k.what << ": sector " << int(r.r);
            EXPECT_TRUE(it->data == r.data && it->data_crc_ok && it->id_crc_ok) << k.what << ": sector " << int(r.r);
        }
        EXPECT_GT(kept, 0u) << k.what;
        for (const TrackRecord& x : now)
            EXPECT_FALSE(x.id_pos / n > k.from + 0.002 && x.id_pos / n < k.to - 0.002)
                << k.what << ": an ID inside the stretch, sector " << int(x.r);
    }
}

// Flux that runs on past the revolution's index time (a damaged file: its flux count and
// index time disagree) belongs to no part of that revolution: what lies past the index
// plus 1/256 of a turn is not decoded, and the revolution reads as its own flux alone.
TEST(Separator, FluxPastTheIndexTimeIsLeftOut) {
    const Track t = track_of("1.44M", 4, 0, 9), other = track_of("1.44M", 9, 1, 2);
    const FluxRevolution own = capture(t, {.interval_jitter = 0.03});
    const Track ref = decode_revolution(own, 40e6, Encoding::MFM);
    ASSERT_TRUE(sectors_of(ref) == sectors_of(t));
    FluxRevolution longer = own;
    for (int k = 0; k < 3; ++k) {
        const FluxRevolution more = capture(other, {.interval_jitter = 0.03, .seed = 5u + k});
        longer.cells.insert(longer.cells.end(), more.cells.begin(), more.cells.end());
    }
    const Track d = decode_revolution(longer, 40e6, Encoding::MFM);
    EXPECT_TRUE(d.bytes == ref.bytes && d.marks == ref.marks);
    for (const TrackRecord& r : scan_track(d)) EXPECT_EQ(r.c, 4) << "sector " << int(r.r);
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
