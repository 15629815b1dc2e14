// DMK: the byte stream and ID table as TRS-80 and MSX tools expect them, marks restored by
// the rules readers use, and every track those rules cannot restore named.
#include "formats_fixture.h"
#include "platform/formats/dmk.h"

namespace pc {
namespace {

using namespace pc::test;

Track fm_track(int sectors) {
    TrackLayout l;
    l.rate_kbps = 250;
    l.encoding = Encoding::FM;
    l.gaps = controller_gaps(Encoding::FM, 250, 27);
    for (int r = 1; r <= sectors; ++r) {
        SectorLayout s;
        s.r = static_cast<std::uint8_t>(r);
        s.n = 1;
        s.data = pattern_bytes(256, static_cast<std::uint32_t>(r));
        l.sectors.push_back(s);
    }
    return build_track(l);
}

TEST(Dmk, TracksComeBackByteForByteWithTheirMarks) {
    Disk tricky = tricky_disk();
    Disk hd = standard_disk(*geometry_by_name("1.44M"), nullptr);
    Disk mixed = standard_disk(*geometry_by_name("720K"), nullptr);
    mixed.track(0, 0) = fm_track(8);  // FM boot track among MFM: stored twice
    Disk all_fm;
    all_fm.heads = 1;
    all_fm.cylinders = 3;
    for (int c = 0; c < 3; ++c) all_fm.track(c, 0) = fm_track(10);
    all_fm.write_protected = true;
    for (const Disk* d : {&tricky, &hd, &mixed, &all_fm}) {
        std::string why;
        ASSERT_TRUE(format_holds(ImageFormat::DMK, *d, &why)) << why;
        std::unique_ptr<Disk> back = dmk_load(saved(ImageFormat::DMK, *d), &why);
        ASSERT_TRUE(back) << why;
        expect_same_tracks(*d, *back);
        EXPECT_EQ(back->write_protected, d->write_protected);
    }
}

TEST(Dmk, HeaderAndIdTable) {
    const std::string mfm = saved(ImageFormat::DMK, standard_disk(*geometry_by_name("720K"), nullptr));
    auto u8 = [](const std::string& f, std::size_t o) { return static_cast<std::uint8_t>(f[o]); };
    auto u16 = [&](const std::string& f, std::size_t o) { return u8(f, o) | u8(f, o + 1) << 8; };
    EXPECT_EQ(u8(mfm, 0), 0x00);              // writable
    EXPECT_EQ(u8(mfm, 1), 80);                // cylinders
    EXPECT_EQ(u16(mfm, 2), 6250 + 128);       // track record with its table
    EXPECT_EQ(u8(mfm, 4), 0x00);              // double-sided, double density
    EXPECT_EQ(mfm.size(), 16u + 160 * 6378);
    // First ID: gap 4a 80, sync 12, IAM 4, gap 1 50, sync 12, A1 A1 A1: FE at 161 + 128.
    EXPECT_EQ(u16(mfm, 16), 0x8000 | (128 + 161));
    EXPECT_EQ(u8(mfm, 16 + 128 + 161), 0xFE);
    EXPECT_EQ(u16(mfm, 16 + 2 * 9), 0);       // nine IDs, then the end of the list

    Disk fm;
    fm.heads = 1;
    fm.cylinders = 1;
    fm.track(0, 0) = fm_track(10);
    const std::string single = saved(ImageFormat::DMK, fm);
    EXPECT_EQ(u8(single, 4), 0x50);            // single-sided, single density
    EXPECT_EQ(u16(single, 2), 3125 + 128);
    // FM first ID: gap 4a 40, sync 6, IAM 1, gap 1 26, sync 6: FE at 79, no density bit.
    EXPECT_EQ(u16(single, 16), 128 + 79);
}

TEST(Dmk, WhatItCannotHoldIsNamed) {
    struct Case {
        const char* what;
        Disk disk;
        const char* reason;
    };
    std::vector<Case> cases;
    Disk lengths = standard_disk(*geometry_by_name("1.44M"), nullptr);
    lengths.track(4, 0) = standard_track(*geometry_by_name("720K"), 4, 0, nullptr);
    cases.push_back({"two lengths", lengths, "one track length"});
    cases.push_back({"1 Mbit/s", standard_disk(*geometry_by_name("2.88M"), nullptr), "no track of"});
    Disk odd = standard_disk(*geometry_by_name("720K"), nullptr);
    odd.track(2, 1).marks[30] = 1;  // a missing clock in gap 4a
    cases.push_back({"stray mark", odd, "cannot tell"});
    Disk slow = standard_disk(*geometry_by_name("720K"), nullptr);
    for (Track& t : slow.tracks)
        if (!t.empty()) t.rpm = 360;  // 6250 bytes would mean 300 rpm
    cases.push_back({"rate", slow, "data rate"});
    for (const Case& k : cases) {
        std::string why;
        EXPECT_FALSE(format_holds(ImageFormat::DMK, k.disk, &why)) << k.what;
        EXPECT_NE(why.find(k.reason), std::string::npos) << k.what << ": " << why;
    }
}

TEST(Dmk, JunkAfterTheIdListEndsIt) {
    Disk d = standard_disk(*geometry_by_name("360K"), nullptr);
    std::string f = saved(ImageFormat::DMK, d);
    // Entries 4 on of cylinder 0 head 0: 0080h (before the last), then outside the track.
    f[16 + 8] = '\x80';
    f[16 + 9] = '\x00';
    f[16 + 10] = '\xFF';
    f[16 + 11] = '\x3F';
    std::string err;
    std::unique_ptr<Disk> back = dmk_load(f, &err);
    ASSERT_TRUE(back) << err;
    // The first four IDs keep their marks; the others lose theirs and are not found.
    EXPECT_EQ(scan_track(back->track(0, 0)).size(), 4u);
    EXPECT_EQ(scan_track(back->track(0, 1)).size(), 9u);
}

TEST(Dmk, DamagedFilesAreRefused) {
    const std::string good = saved(ImageFormat::DMK, standard_disk(*geometry_by_name("360K"), nullptr));
    std::vector<std::pair<const char*, std::string>> cases;
    cases.push_back({"truncated", good.substr(0, good.size() - 1)});
    std::string protect = good;
    protect[0] = 0x12;
    cases.push_back({"protect byte", protect});
    std::string flags = good;
    flags[4] = 0x01;
    cases.push_back({"unknown flag", flags});
    std::string real = good;
    real[12] = 0x78;
    cases.push_back({"real drive description", real});
    for (auto& [what, f] : cases) {
        std::string err;
        EXPECT_FALSE(dmk_load(f, &err)) << what;
        EXPECT_FALSE(err.empty()) << what;
    }
}

}  // namespace
}  // namespace pc
