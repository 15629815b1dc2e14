// IMD: modes, maps, numbering, size tables and data records as the format defines them; what
// IMD keeps survives, what it cannot keep is named; damaged files are refused.
#include "formats_fixture.h"
#include "platform/formats/imd.h"

namespace pc {
namespace {

using namespace pc::test;

std::string records_of(const std::string& f) { return f.substr(f.find('\x1A') + 1); }

TEST(Imd, StandardDiskComesBackTrackForTrack) {
    for (const char* name : {"720K", "1.2M", "1.44M", "360K"}) {
        const StandardGeometry* g = geometry_by_name(name);
        std::vector<std::uint8_t> image = pattern_bytes(static_cast<std::size_t>(g->image_bytes), 3);
        Disk d = standard_disk(*g, image.data());
        std::string why;
        ASSERT_TRUE(format_holds(ImageFormat::IMD, d, &why)) << name << ": " << why;
        std::unique_ptr<Disk> back = imd_load(imd_save_at(d, "01/02/2026 10:00:00"), &why);
        ASSERT_TRUE(back) << why;
        expect_same_tracks(d, *back);
    }
}

TEST(Imd, DriveSpeedFollowsTheFormat) {
    // 500 kbit/s: eight 1024-byte sectors (the 1.25M format) are a 360 rpm drive's, nine are
    // a 300 rpm drive's.
    for (int sectors : {8, 9}) {
        TrackLayout l;
        l.rate_kbps = 500;
        l.rpm = sectors == 8 ? 360 : 300;
        l.gaps = controller_gaps(Encoding::MFM, 500, 0x35);
        for (int r = 1; r <= sectors; ++r) {
            SectorLayout s;
            s.r = static_cast<std::uint8_t>(r);
            s.n = 3;
            s.data = pattern_bytes(1024, static_cast<std::uint32_t>(r));
            l.sectors.push_back(s);
        }
        Disk d;
        d.track(0, 0) = build_track(l);
        std::string why;
        ASSERT_TRUE(format_holds(ImageFormat::IMD, d, &why)) << why;
        std::unique_ptr<Disk> back = imd_load(imd_save_at(d, "01/02/2026 10:00:00"), &why);
        ASSERT_TRUE(back) << why;
        EXPECT_EQ(back->track(0, 0).rpm, l.rpm);
        EXPECT_EQ(findings(back->track(0, 0)), findings(d.track(0, 0)));
    }
}

TEST(Imd, TrackRecordLayout) {
    // One FM track at 250 kbit/s: sectors 3 and 1 (sector 1 of logical cylinder 7), a
    // 256-byte sector among 128-byte ones, a deleted one filled with one byte, one without
    // data, one with a data error.
    TrackLayout l;
    l.rate_kbps = 250;
    l.encoding = Encoding::FM;
    l.gaps = controller_gaps(Encoding::FM, 250, 16);
    auto sector = [](int c, int r, int n, bool del, bool data, bool ok, std::uint8_t fill) {
        SectorLayout s;
        s.c = static_cast<std::uint8_t>(c);
        s.h = 1;
        s.r = static_cast<std::uint8_t>(r);
        s.n = static_cast<std::uint8_t>(n);
        s.deleted = del;
        s.has_data = data;
        s.data_crc_ok = ok;
        s.data.assign(static_cast<std::size_t>(sector_bytes(n)), fill);
        if (fill == 0) s.data[5] = 9;  // not all one byte
        return s;
    };
    l.sectors = {sector(2, 3, 0, false, true, true, 0), sector(7, 1, 1, true, true, true, 0xE5),
                 sector(2, 2, 0, false, false, true, 0), sector(2, 4, 0, false, true, false, 0x11)};
    Disk d;
    d.track(2, 1) = build_track(l);
    const std::string rec = records_of(imd_save_at(d, "01/02/2026 10:00:00"));
    std::string want;
    want += '\x02';                                    // mode 2: 250 kbit/s FM
    want += '\x02';                                    // cylinder
    want += '\x81';                                    // head 1, cylinder map follows
    want += '\x04';                                    // sectors
    want += '\xFF';                                    // per-sector size table
    want += std::string("\x03\x01\x02\x04", 4);        // numbering in track order
    want += std::string("\x02\x07\x02\x02", 4);        // cylinder map
    want += std::string("\x80\x00\x00\x01\x80\x00\x80\x00", 8);  // sizes
    ASSERT_GE(rec.size(), want.size());
    EXPECT_EQ(rec.substr(0, want.size()), want);
    std::size_t p = want.size();
    EXPECT_EQ(rec[p], '\x01');  // normal data
    p += 1 + 128;
    EXPECT_EQ(rec.substr(p, 2), "\x04\xE5");  // compressed deleted
    p += 2;
    EXPECT_EQ(rec[p], '\x00');  // no data
    p += 1;
    EXPECT_EQ(rec.substr(p, 2), "\x06\x11");  // compressed with a data error
    EXPECT_EQ(rec.size(), p + 2);

    std::string why;
    std::unique_ptr<Disk> back = imd_load(imd_save_at(d, "01/02/2026 10:00:00"), &why);
    ASSERT_TRUE(back) << why;
    EXPECT_EQ(findings(back->track(2, 1)), findings(d.track(2, 1)));
    EXPECT_EQ(back->track(2, 1).encoding, Encoding::FM);
    EXPECT_EQ(back->heads, 2);
}

TEST(Imd, KeepsDeletedAndErrorsAndNamesWhatItLoses) {
    Disk d = tricky_disk();
    std::string why;
    EXPECT_FALSE(format_holds(ImageFormat::IMD, d, &why));
    EXPECT_NE(why.find("ID with a CRC error"), std::string::npos) << why;
    std::unique_ptr<Disk> back = imd_load(imd_save_at(d, "01/02/2026 10:00:00"), &why);
    ASSERT_TRUE(back) << why;
    // Everything a controller reads comes back except the sector whose ID is unreadable.
    std::string expected;
    std::istringstream lines(findings(d.track(1, 0)));
    for (std::string line; std::getline(lines, line);)
        if (line.find("idbad") == std::string::npos) expected += line + "\n";
    EXPECT_EQ(findings(back->track(1, 0)), expected);
    EXPECT_NE(expected.find("del"), std::string::npos);
    EXPECT_NE(expected.find("datbad"), std::string::npos);

    Disk ed = standard_disk(*geometry_by_name("2.88M"), nullptr);
    EXPECT_FALSE(format_holds(ImageFormat::IMD, ed, &why));
    EXPECT_NE(why.find("1000 kbit/s"), std::string::npos) << why;
    Disk slow = standard_disk(*geometry_by_name("1.44M"), nullptr);
    slow.track(3, 0).rpm = 360;  // written by a 360 rpm drive: IMD cannot tell
    EXPECT_FALSE(format_holds(ImageFormat::IMD, slow, &why));
    EXPECT_NE(why.find("360 rpm"), std::string::npos) << why;
}

TEST(Imd, DamagedFilesAreRefused) {
    const std::string good = imd_save_at(standard_disk(*geometry_by_name("360K"), nullptr), "x");
    const std::size_t rec = good.find('\x1A') + 1;
    std::vector<std::pair<const char*, std::string>> cases;
    cases.push_back({"no end of comment", "IMD 1.18: no end"});
    cases.push_back({"truncated", good.substr(0, good.size() - 100)});
    std::string mode = good;
    mode[rec] = 9;
    cases.push_back({"mode 9", mode});
    std::string size = good;
    size[rec + 4] = 7;
    cases.push_back({"size code 7", size});
    std::string code = good;
    code[rec + 5 + 9] = 9;
    cases.push_back({"data record 9", code});
    std::string twice = good + records_of(good);
    cases.push_back({"track twice", twice});
    for (auto& [what, f] : cases) {
        std::string err;
        EXPECT_FALSE(imd_load(f, &err)) << what;
        EXPECT_FALSE(err.empty()) << what;
    }
}

}  // namespace
}  // namespace pc
