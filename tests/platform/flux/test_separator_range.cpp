// How far the data separator reaches: captures at the speeds drives run at, tracks written at
// another speed than they are read at, the jitter of worn drives and noisy media, a splice
// where the flux jumps in phase and speed, and the index pulse at any phase of a cell.
#include "flux_fixture.h"
#include "platform/flux/pll.h"

namespace pc::fluxtest {
namespace {

Track track_of(const char* geometry, int c, int h, std::uint32_t seed) {
    const StandardGeometry* g = geometry_by_name(geometry);
    std::vector<std::uint8_t> data = image_pattern(static_cast<std::size_t>(g->sectors) * 512, seed);
    return standard_track(*g, c, h, data.data());
}

// The records of `t` that `d` reads good with the same data.
int good_as_in(const Track& t, const Track& d) {
    const std::vector<TrackRecord> want = scan_track(t);
    int good = 0;
    for (const TrackRecord& r : scan_track(d))
        for (const TrackRecord& w : want)
            if (w.r == r.r && r.id_crc_ok && r.data_crc_ok && r.data == w.data) {
                ++good;
                break;
            }
    return good;
}

// `t` as a drive `speed` times the nominal one wrote it, over one whole turn (the format
// writes up to its own index): its gap 4b longer or shorter, the flux read at the nominal speed.
Track written_at(const Track& t, double speed) {
    Track w = t;
    w.bytes.resize(static_cast<std::size_t>(std::llround(static_cast<double>(t.size()) / speed)), 0x4E);
    w.marks.resize(w.bytes.size(), 0);
    return w;
}

TEST(SeparatorRange, EverySpeedADriveRunsAt) {
    struct Case {
        const char* geometry;
        double speed;   // intervals this many times the nominal ones
        bool written;   // written at that speed (index time nominal), else read at it
    } cases[] = {
        {"1.44M", 0.90, false}, {"1.44M", 1.12, false}, {"1.44M", 0.75, false}, {"1.44M", 1.35, false},
        {"360K", 0.90, false},  {"360K", 1.12, false},  {"1.2M", 0.90, false},  {"1.2M", 1.12, false},
        {"2.88M", 0.90, false}, {"2.88M", 1.12, false}, {"1.44M", 0.88, true},  {"1.44M", 0.94, true},
        {"720K", 0.90, true},   {"2.88M", 0.88, true},
    };
    for (const Case& c : cases) {
        const Track t = track_of(c.geometry, 7, 1, 4);
        const Track w = c.written ? written_at(t, c.speed) : t;
        const Track d = decode_revolution(capture(w, {.slow = c.speed, .interval_jitter = 0.03}), 40e6, Encoding::MFM);
        const std::string what = std::string(c.geometry) + (c.written ? " written at " : " read at ") +
                                 std::to_string(c.speed) + " x the nominal intervals";
        // 250 kbit/s at 300 rpm and 300 kbit/s at 360 rpm hold the same track: a capture at
        // 333 rpm may be either.
        EXPECT_EQ(d.bits_per_revolution(), t.bits_per_revolution()) << what;
        EXPECT_EQ(d.size(), t.size()) << what;
        EXPECT_EQ(good_as_in(t, d), static_cast<int>(scan_track(t).size())) << what;
    }
}

TEST(SeparatorRange, JitterOfWornDrivesAndNoisyMedia) {
    struct Case {
        const char* what;
        const char* geometry;
        Capture k;
    } cases[] = {
        {"+-6 % per interval, 2 % slow, +-1.5 % once round", "2.88M",
         {.slow = 1.02, .wobble = 0.015, .interval_jitter = 0.06, .seed = 8}},
        {"+-10 % per interval at 1 Mbit/s", "2.88M", {.interval_jitter = 0.10, .seed = 3}},
        {"+-8 % per interval, 2 % slow, uneven", "720K", {.slow = 1.02, .wobble = 0.015, .interval_jitter = 0.08}},
        {"each transition +-25 % of a cell off its place", "720K", {.cell_jitter = 0.25, .seed = 5}},
        {"both kinds, 2 % slow, +-2 % once round", "1.44M",
         {.slow = 1.02, .wobble = 0.02, .interval_jitter = 0.05, .cell_jitter = 0.15, .seed = 5}},
        {"+-5 % once round", "1.44M", {.wobble = 0.05, .interval_jitter = 0.04}},
    };
    for (const Case& c : cases) {
        for (int track = 0; track < 4; ++track) {
            const Track t = track_of(c.geometry, 20 + track, track & 1, 9);
            Capture k = c.k;
            k.seed += static_cast<std::uint32_t>(track);
            const Track d = decode_revolution(capture(t, k), 40e6, Encoding::MFM);
            EXPECT_EQ(good_as_in(t, d), static_cast<int>(scan_track(t).size())) << c.what << ", track " << track;
        }
    }
}

// Flux that jumps by `phase` cells and runs `speed` times slower from byte `at_byte` on (a
// record written again by another drive), each transition off by up to `jitter` of a cell.
FluxRevolution spliced(const Track& t, std::size_t at_byte, double speed, double phase, double jitter,
                       std::uint32_t seed) {
    const Cells cells = encode_cells(t);
    const double cell = 40e6 / (2000.0 * t.rate_kbps);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const std::size_t splice = at_byte * static_cast<std::size_t>(cells_per_byte(t.encoding));
    FluxRevolution r;
    double now = 0, last = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        now += i < splice ? cell : cell * speed;
        if (i == splice) now += phase * cell;
        if (!cells[i]) continue;
        const auto v = static_cast<std::uint64_t>(std::llround(now + jitter * cell * u(rng) - last));
        last += static_cast<double>(v);
        r.cells.push_back(static_cast<std::uint16_t>(v));
    }
    r.index_ticks = static_cast<std::uint64_t>(std::llround(now));
    return r;
}

// The loop locks within the sync field of the record behind a splice: after a jump of half a
// cell and a speed step of 10 % within one sync byte, of 12 % within three.
TEST(SeparatorRange, LocksWithinTheSyncAfterASplice) {
    const struct {
        double speed;
        int sync;
    } cases[] = {{0.90, 1}, {1.10, 1}, {0.88, 3}, {1.12, 3}, {0.95, 1}, {1.05, 1}};
    for (const auto& c : cases) {
        TrackLayout l;
        l.gaps = controller_gaps(Encoding::MFM, 500, 0x54);
        l.gaps.sync = c.sync;
        for (int r = 1; r <= 9; ++r) {
            SectorLayout s;
            s.r = static_cast<std::uint8_t>(r);
            s.data = image_pattern(512, static_cast<std::uint32_t>(r));
            l.sectors.push_back(s);
        }
        const Track t = build_track(l);
        std::size_t at = 0;
        for (const TrackRecord& x : scan_track(t))
            if (x.r == 5) at = static_cast<std::size_t>(x.id_pos - c.sync);
        for (std::uint32_t seed = 1; seed <= 5; ++seed) {
            const Track d = decode_revolution(spliced(t, at, c.speed, 0.5, 0.10, seed), 40e6, Encoding::MFM);
            EXPECT_EQ(good_as_in(t, d), 9) << "speed " << c.speed << " from sector 5 on, " << c.sync
                                           << " sync bytes, seed " << seed;
        }
    }
}

// The index pulse of a capture falls anywhere in a cell: the index mark is read whatever the
// interval from the index to the first transition, in MFM and in FM.
TEST(SeparatorRange, IndexMarkWhateverThePhaseOfTheIndex) {
    TrackLayout fm;
    fm.rate_kbps = 250;
    fm.encoding = Encoding::FM;
    fm.gaps = controller_gaps(Encoding::FM, 250, 0x1B);
    for (int r = 1; r <= 8; ++r) {
        SectorLayout s;
        s.r = static_cast<std::uint8_t>(r);
        s.n = 1;
        s.data = image_pattern(256, static_cast<std::uint32_t>(r));
        fm.sectors.push_back(s);
    }
    const Track tracks[] = {track_of("1.44M", 0, 0, 1), track_of("720K", 3, 1, 2), track_of("2.88M", 1, 0, 3),
                            build_track(fm)};
    for (const Track& t : tracks) {
        int want = -1;
        for (int p = 0; p < static_cast<int>(t.size()) && want < 0; ++p)
            if (mark_at(t, p, nullptr) == MarkKind::INDEX) want = p;
        ASSERT_GE(want, 0);
        const FluxRevolution base = capture(t, {});
        const double cell = 40e6 / (2000.0 * t.rate_kbps);
        for (double shift : {-0.45, -0.25, 0.0, 0.25, 0.5, 0.75, 1.0, 1.25, 1.5}) {
            FluxRevolution r = base;
            r.cells[0] = static_cast<std::uint16_t>(std::llround(r.cells[0] + shift * cell));
            const Track d = decode_revolution(r, 40e6, Encoding::MFM);
            int found = -1;
            for (int p = 0; p < static_cast<int>(d.size()) && found < 0; ++p)
                if (mark_at(d, p, nullptr) == MarkKind::INDEX) found = p;
            EXPECT_NEAR(found, want, 1) << t.rate_kbps << " kbit/s, first interval moved by " << shift << " cell";
            EXPECT_EQ(good_as_in(t, d), static_cast<int>(scan_track(t).size())) << shift;
        }
    }
}

}  // namespace
}  // namespace pc::fluxtest
