// MFI: whatever HFE cannot hold (1 Mbit/s, mixed rates and speeds, odd lengths) comes back
// track for track; files the emulator's own tool writes read back sector for sector.
#include "formats_fixture.h"
#include <zlib.h>

#include "platform/formats/mfi.h"

namespace pc {
namespace {

using namespace pc::test;

TEST(Mfi, EverythingSurvivesARoundTrip) {
    Disk d = tricky_disk();
    const StandardGeometry* ed = geometry_by_name("2.88M");
    const StandardGeometry* hd12 = geometry_by_name("1.2M");
    std::vector<std::uint8_t> data = pattern_bytes(36 * 512, 5);
    d.track(4, 0) = standard_track(*ed, 4, 0, data.data());          // 1 Mbit/s
    d.track(4, 1) = standard_track(*hd12, 4, 1, data.data());        // 500 kbit/s at 360 rpm
    d.track(6, 0).bytes.resize(6500, 0x4E);                          // longer than the turn
    d.track(6, 0).marks.resize(6500, 0);
    d.track(6, 1).bytes.resize(3001);                                // cut short: half a turn
    d.track(6, 1).marks.resize(3001);
    d.track(8, 1) = Track{};
    TrackLayout fm;
    fm.rate_kbps = 250;
    fm.encoding = Encoding::FM;
    fm.gaps = controller_gaps(Encoding::FM, 250, 27);
    for (int r = 1; r <= 8; ++r) {
        SectorLayout s;
        s.r = static_cast<std::uint8_t>(r);
        s.n = 1;
        s.data = pattern_bytes(256, static_cast<std::uint32_t>(r));
        fm.sectors.push_back(s);
    }
    d.track(9, 0) = build_track(fm);
    std::string why;
    ASSERT_TRUE(format_holds(ImageFormat::MFI, d, &why)) << why;
    const std::string file = saved(ImageFormat::MFI, d);
    Disk back;
    std::string err;
    ASSERT_TRUE(load_into(ImageFormat::MFI, file, &back, &err)) << err;
    expect_same_tracks(d, back);
    EXPECT_TRUE(saved(ImageFormat::MFI, back) == file);
}

TEST(Mfi, DriveSpeedOfAmbiguousCellsFollowsTheDisk) {
    // 300 kbit/s at 360 rpm (a 360K disk written in a 1.2M drive) has the cells of 250 kbit/s
    // at 300 rpm; a disk written all in one 360 rpm drive keeps its speed.
    Disk d = standard_disk(*geometry_by_name("1.2M"), nullptr);
    Track dd = standard_track(*geometry_by_name("360K"), 1, 0, nullptr);
    dd.rate_kbps = 300;
    dd.rpm = 360;
    d.track(1, 0) = dd;
    Disk back;
    std::string err;
    ASSERT_TRUE(load_into(ImageFormat::MFI, saved(ImageFormat::MFI, d), &back, &err)) << err;
    EXPECT_EQ(back.track(1, 0).rate_kbps, 300);
    EXPECT_EQ(back.track(1, 0).rpm, 360);
    EXPECT_EQ(back.track(1, 0).bytes, dd.bytes);
    Disk plain = standard_disk(*geometry_by_name("360K"), nullptr);
    ASSERT_TRUE(load_into(ImageFormat::MFI, saved(ImageFormat::MFI, plain), &back, &err)) << err;
    EXPECT_EQ(back.track(1, 0).rate_kbps, 250);
    EXPECT_EQ(back.track(1, 0).rpm, 300);
}

TEST(Mfi, HeaderNamesTheMedium) {
    struct Case {
        const char* geometry;
        const char* form;
        const char* variant;
    } cases[] = {{"1.44M", "35  ", "DSHD"}, {"360K", "525 ", "DSDD"}, {"2.88M", "35  ", "DSED"},
                 {"1.2M", "525 ", "DSHD"}, {"180K", "525 ", "SSDD"}};
    for (const Case& k : cases) {
        const std::string f = saved(ImageFormat::MFI, standard_disk(*geometry_by_name(k.geometry), nullptr));
        EXPECT_EQ(f.substr(0, 16), std::string("MAMEFLOPPYIMAGE\0", 16));
        EXPECT_EQ(f.substr(24, 4), k.form) << k.geometry;
        EXPECT_EQ(f.substr(28, 4), k.variant) << k.geometry;
    }
}

// The older layout of the format: per track the lengths of cells magnetised one way or the
// other, a flux transition wherever the orientation changes.
TEST(Mfi, OlderCellLengthFilesAreRead) {
    Disk d = standard_disk(*geometry_by_name("720K"), nullptr);
    const std::string now = saved(ImageFormat::MFI, d);
    std::string old = now.substr(0, 32 + 160 * 16);
    old.replace(0, 16, std::string("MESSFLOPPYIMAGE\0", 16));
    for (int t = 0; t < 160; ++t) {
        const std::size_t e = 32 + static_cast<std::size_t>(t) * 16;
        std::vector<std::uint32_t> v(u32_at(now, e + 8) / 4);
        uLongf size = static_cast<uLongf>(v.size() * 4);
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(v.data()), &size,
                             reinterpret_cast<const Bytef*>(now.data() + u32_at(now, e)),
                             static_cast<uLong>(u32_at(now, e + 4))), Z_OK);
        // Positions of the transitions, then the cells between them, alternating A and B.
        std::vector<std::uint32_t> cells;
        std::uint32_t at = 0, last = 0, orientation = 0;
        for (std::uint32_t x : v) {
            at += x & 0x0FFFFFFF;
            if (x >> 28 != 0) continue;  // the closing zones: none on a full track
            cells.push_back(orientation << 28 | (at - last));
            orientation ^= 1;
            last = at;
        }
        cells.push_back(orientation << 28 | (200000000 - last));
        uLongf packed_size = compressBound(static_cast<uLong>(cells.size() * 4));
        std::string packed(packed_size, '\0');
        compress(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
                 reinterpret_cast<const Bytef*>(cells.data()), static_cast<uLong>(cells.size() * 4));
        for (int i = 0; i < 4; ++i) {
            old[e + static_cast<std::size_t>(i)] = static_cast<char>(old.size() >> (8 * i));
            old[e + 4 + static_cast<std::size_t>(i)] = static_cast<char>(packed_size >> (8 * i));
            old[e + 8 + static_cast<std::size_t>(i)] = static_cast<char>((cells.size() * 4) >> (8 * i));
        }
        old.append(packed.data(), packed_size);
    }
    Disk back;
    std::string err;
    ASSERT_TRUE(load_into(ImageFormat::MFI, old, &back, &err)) << err;
    for (int c : {0, 41, 79}) EXPECT_EQ(findings(back.track(c, 1)), findings(d.track(c, 1))) << c;
}

TEST(Mfi, DamagedFilesAreRefused) {
    const std::string good = saved(ImageFormat::MFI, standard_disk(*geometry_by_name("360K"), nullptr));
    std::vector<std::pair<const char*, std::string>> cases;
    cases.push_back({"short", good.substr(0, 20)});
    cases.push_back({"truncated", good.substr(0, good.size() / 2)});
    std::string heads = good;
    heads[20] = 3;
    cases.push_back({"three heads", heads});
    std::string zlib = good;
    zlib[u32_at(good, 32) + 10] ^= 0x55;  // first track's compressed data
    cases.push_back({"damaged data", zlib});
    std::string size = good;
    size[32 + 8] = 3;  // a size that is no whole number of entries
    cases.push_back({"odd size", size});
    for (auto& [what, f] : cases) {
        Disk d;
        std::string err;
        EXPECT_FALSE(load_into(ImageFormat::MFI, f, &d, &err)) << what;
        EXPECT_FALSE(err.empty()) << what;
    }
}

TEST(Mfi, FirstDamagedTrackInOrderIsNamed) {
    // Tracks are checked on several threads; the one reported is still the first on the disk.
    const std::string good = saved(ImageFormat::MFI, standard_disk(*geometry_by_name("1.44M"), nullptr));
    auto track_data = [&](int c, int h) { return u32_at(good, 32 + static_cast<std::size_t>(c * 2 + h) * 16); };
    std::string bad = good;
    bad[track_data(71, 1) + 10] ^= 0x55;
    bad[track_data(9, 0) + 10] ^= 0x55;
    for (int run = 0; run < 10; ++run) {
        Disk d;
        std::string err;
        ASSERT_FALSE(load_into(ImageFormat::MFI, bad, &d, &err));
        EXPECT_NE(err.find("cylinder 9"), std::string::npos) << err;
    }
}

}  // namespace
}  // namespace pc
