// HFE: sample files read back sector for sector, every track survives a round trip cell for
// cell, the header and track table are laid out the way emulators expect, and what v1 cannot
// hold is named.
#include "formats_fixture.h"
#include "platform/media/cells.h"
#include "platform/formats/hfe.h"

namespace pc {
namespace {

using namespace pc::test;

TEST(HfeFixtures, SampleFilesReadBackAsTheirRawImages) {
    struct Case {
        const char* hfe;
        const char* raw;
        int cylinders, sectors, n;
    } cases[] = {
        {"35-2hd-msdos.hfe", "35-2hd-msdos.raw", 80, 18, 2},
        {"525-2dd-cpm.hfe", "525-2dd-cpm.raw", 40, 16, 1},
    };
    for (const Case& k : cases) {
        const std::string hfe = fixtures_dir() + "/" + k.hfe;
        if (!have_file(hfe)) GTEST_SKIP() << "sample files not present in " << fixtures_dir();
        Disk d;
        std::string err;
        ASSERT_TRUE(load_into(ImageFormat::HFE, read_all(hfe), &d, &err)) << err;
        EXPECT_EQ(sectors_in_order(d, k.cylinders, 2, k.sectors, k.n),
                  read_all(fixtures_dir() + "/" + k.raw))
            << k.hfe;
        EXPECT_EQ(d.track(0, 0).rpm, 300);
    }
}

TEST(Hfe, EveryTrackSurvivesARoundTrip) {
    Disk d = tricky_disk();
    // Sides of one cylinder with different lengths, a half-written track, an empty side.
    d.track(2, 1).bytes.resize(6100);
    d.track(2, 1).marks.resize(6100);
    d.track(3, 0) = Track{};
    // FM on cylinder 0 side 0, as some boot tracks are: the header's alternative encoding.
    TrackLayout fm;
    fm.rate_kbps = 250;
    fm.encoding = Encoding::FM;
    fm.gaps = controller_gaps(Encoding::FM, 250, 27);
    for (int r = 1; r <= 10; ++r) {
        SectorLayout s;
        s.r = static_cast<std::uint8_t>(r);
        s.n = 0;
        s.data = pattern_bytes(128, static_cast<std::uint32_t>(r));
        fm.sectors.push_back(s);
    }
    d.track(0, 0) = build_track(fm);
    d.write_protected = true;
    std::string why;
    ASSERT_TRUE(format_holds(ImageFormat::HFE, d, &why)) << why;
    const std::string file = saved(ImageFormat::HFE, d);
    Disk back;
    std::string err;
    ASSERT_TRUE(load_into(ImageFormat::HFE, file, &back, &err)) << err;
    expect_same_tracks(d, back);
    EXPECT_TRUE(back.write_protected);
    EXPECT_EQ(findings(back.track(1, 0)), findings(d.track(1, 0)));
    // Saving what was loaded gives the same file again.
    EXPECT_TRUE(saved(ImageFormat::HFE, back) == file);
}

TEST(Hfe, HeaderAndTrackTableAsEmulatorsReadThem) {
    const StandardGeometry* g = geometry_by_name("1.44M");
    Disk d = standard_disk(*g, nullptr);
    const std::string f = saved(ImageFormat::HFE, d);
    auto u8 = [&](std::size_t o) { return static_cast<std::uint8_t>(f[o]); };
    auto u16 = [&](std::size_t o) { return u8(o) | u8(o + 1) << 8; };
    EXPECT_EQ(f.substr(0, 8), "HXCPICFE");
    EXPECT_EQ(u8(8), 0);     // revision
    EXPECT_EQ(u8(9), 80);    // cylinders
    EXPECT_EQ(u8(10), 2);    // sides
    EXPECT_EQ(u8(11), 0);    // IBM MFM
    EXPECT_EQ(u16(12), 500); // kbit/s
    EXPECT_EQ(u16(18), 1);   // track table in block 1
    EXPECT_EQ(u8(20), 0xFF); // writable
    EXPECT_EQ(u8(21), 0xFF); // single step
    EXPECT_EQ(u8(22), 0xFF); // no alternative encoding on track 0
    for (std::size_t o = 26; o < 512; ++o) ASSERT_EQ(u8(o), 0xFF);
    // 12500 bytes a side = 200000 cells = 25000 file bytes; each cylinder in whole blocks.
    for (int c = 0; c < 80; ++c) {
        EXPECT_EQ(u16(512 + 4 * c), 2 + c * 98);
        EXPECT_EQ(u16(512 + 4 * c + 2), 50000);
    }
    EXPECT_EQ(f.size(), (2u + 80 * 98) * 512);
    // Gap 4a at the index: MFM 4Eh (after a 4Eh) is cells 1001001001010100, least
    // significant bit first in the file, side 1 from byte 256 of each block.
    EXPECT_EQ(u8(1024), 0x49);
    EXPECT_EQ(u8(1025), 0x2A);
    EXPECT_EQ(u8(1024 + 256), 0x49);
}

TEST(Hfe, SpeedFromTheTrackLengthWhenTheHeaderHasNone) {
    // Most writers leave the rpm field 0: the cells of a revolution tell it.
    for (const char* name : {"1.2M", "1.44M", "360K"}) {
        const StandardGeometry* g = geometry_by_name(name);
        std::string f = saved(ImageFormat::HFE, standard_disk(*g, nullptr));
        f[14] = f[15] = 0;
        Disk d;
        std::string err;
        ASSERT_TRUE(load_into(ImageFormat::HFE, f, &d, &err)) << err;
        EXPECT_EQ(d.track(3, 1).rpm, g->rpm) << name;
        EXPECT_EQ(d.track(3, 1).rate_kbps, g->rate_kbps) << name;
    }
}

TEST(Hfe, WhatVersionOneCannotHoldIsNamed) {
    const StandardGeometry* hd = geometry_by_name("1.44M");
    const StandardGeometry* ed = geometry_by_name("2.88M");
    struct Case {
        const char* what;
        Disk disk;
        const char* reason;
    };
    std::vector<Case> cases;
    cases.push_back({"2.88M", standard_disk(*ed, nullptr), "1000 kbit/s"});
    Disk mixed = standard_disk(*hd, nullptr);
    mixed.track(5, 1) = standard_track(*geometry_by_name("720K"), 5, 1, nullptr);
    cases.push_back({"mixed rates", mixed, "one data rate"});
    Disk rpm = standard_disk(*hd, nullptr);
    rpm.track(7, 0) = standard_track(*geometry_by_name("1.2M"), 7, 0, nullptr);
    cases.push_back({"mixed rpm", rpm, "rotation speed"});
    Disk fm = standard_disk(*geometry_by_name("720K"), nullptr);
    fm.track(9, 0).encoding = Encoding::FM;
    cases.push_back({"FM past cylinder 0", fm, "one encoding"});
    Disk mark = standard_disk(*hd, nullptr);
    mark.track(0, 0).marks[3] = 1;
    cases.push_back({"odd mark", mark, "missing-clock"});
    for (const Case& k : cases) {
        std::string why;
        EXPECT_FALSE(format_holds(ImageFormat::HFE, k.disk, &why)) << k.what;
        EXPECT_NE(why.find(k.reason), std::string::npos) << k.what << ": " << why;
    }
    std::string why;
    EXPECT_TRUE(format_holds(ImageFormat::HFE, standard_disk(*geometry_by_name("1.2M"), nullptr), &why)) << why;
}

TEST(Hfe, DamagedFilesAreRefused) {
    const std::string good = saved(ImageFormat::HFE, standard_disk(*geometry_by_name("360K"), nullptr));
    std::vector<std::pair<const char*, std::string>> cases;
    cases.push_back({"short", good.substr(0, 300)});
    cases.push_back({"truncated", good.substr(0, good.size() / 2)});
    std::string sides = good;
    sides[10] = 3;
    cases.push_back({"three sides", sides});
    std::string lut = good;
    lut[512] = '\xFF';
    lut[513] = '\x7F';
    cases.push_back({"track outside", lut});
    std::string rate = good;
    rate[12] = rate[13] = 0;
    cases.push_back({"no bit rate", rate});
    for (auto& [what, f] : cases) {
        Disk d;
        std::string err;
        EXPECT_FALSE(load_into(ImageFormat::HFE, f, &d, &err)) << what;
        EXPECT_FALSE(err.empty()) << what;
    }
}

TEST(Hfe, VersionThreeOpcodesAreRead) {
    const StandardGeometry* g = geometry_by_name("360K");
    Disk d = standard_disk(*g, nullptr);
    std::string v1 = saved(ImageFormat::HFE, d);
    std::string v3 = v1;
    v3.replace(0, 8, "HXCHFEV3");
    auto rev = [](std::uint8_t b) {
        std::uint8_t r = 0;
        for (int i = 0; i < 8; ++i) r = static_cast<std::uint8_t>(r | ((b >> i) & 1) << (7 - i));
        return static_cast<char>(r);
    };
    // Cylinder 0 side 0 starts with SETINDEX, SETBITRATE 72 and a NOP in place of its first
    // four file bytes (two bytes of gap 4a).
    const std::size_t off = 1024;
    v3[off + 0] = rev(0xF1);
    v3[off + 1] = rev(0xF2);
    v3[off + 2] = rev(72);
    v3[off + 3] = rev(0xF0);
    Disk back;
    std::string err;
    ASSERT_TRUE(load_into(ImageFormat::HFE, v3, &back, &err)) << err;
    EXPECT_EQ(findings(back.track(0, 0)), findings(d.track(0, 0)));
    EXPECT_EQ(findings(back.track(5, 1)), findings(d.track(5, 1)));
    EXPECT_EQ(back.track(0, 0).size(), d.track(0, 0).size() - 2);  // 4 file bytes = 2 bytes gone
}

}  // namespace
}  // namespace pc
