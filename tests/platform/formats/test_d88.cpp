// D88: FAT disks round-trip here and are read by gw with the same sectors; statuses,
// density and the media types come back; what it cannot hold is named.
#include "peers.h"
#include "platform/formats/d88.h"
#include "platform/media/builtin_media.h"
#include "platform/formats/capacity.h"
#include "platform/formats/image_file.h"

namespace pc::test {
namespace {

// Writes disks with d88_write and compares what d88_load brings back, by raw image where the
// sectors are standard and by findings where they carry errors. format_holds is asked separately
// whether the format can keep a disk. This helper records a load failure but still returns the
// null pointer, so callers assert on the result before using it.
std::unique_ptr<Disk> load(const std::string& content) {
    std::string err;
    std::unique_ptr<Disk> d = d88_load(content, &err);
    EXPECT_TRUE(d) << err;
    return d;
}

TEST(D88, FatDisksRoundTripHereAndGwReadsThem) {
    if (!have_tool("mkfs.fat")) GTEST_SKIP() << "mkfs.fat (dosfstools) is not installed";
    for (int kb : {720, 1440}) {
        const std::string raw = read_all(varied_fat_image(kb));
        std::string err, file;
        std::unique_ptr<Disk> d = raw_load(raw, &err);
        ASSERT_TRUE(d) << err;
        EXPECT_TRUE(format_holds(ImageFormat::D88, *d, &err)) << err;
        ASSERT_TRUE(d88_write(*d, &file, &err));
        EXPECT_TRUE(is_d88(file));
        // The media byte at 0x1B covers the whole disk: 0x10 for the 720K image, 0x20 for the
        // 1440K one.
        EXPECT_EQ(static_cast<std::uint8_t>(file[0x1B]), kb == 720 ? 0x10 : 0x20) << "2DD or 2HD";
        std::unique_ptr<Disk> back = load(file);
        ASSERT_TRUE(back);
        EXPECT_TRUE(our_raw(*back) == raw) << kb;
        // Without gw only the peer comparison is left out; the round trip has already been checked
        // for this size.
        if (!have_gw()) continue;
        const std::string path = scratch_dir() + "/ours" + std::to_string(kb) + ".d88";
        write_all(path, file);
        EXPECT_TRUE(peer_raw("gw", kb == 720 ? "ibm.720" : "ibm.1440", path) == raw) << "gw reads our D88 " << kb;
    }
}

TEST(D88, StatusesDensityAndMediaTypesComeBack) {
    // FM and MFM tracks, every status, on a 2D (48 tpi, 40 cylinders) disk.
    Disk d;
    d.cylinders = 40;
    d.heads = 2;
    d.wide_tracks = true;
    // Cylinder 0 is MFM and cylinder 1 FM, so one file has to carry both encodings.
    for (int c = 0; c < 2; ++c) {
        TrackLayout l;
        l.rate_kbps = 250;
        l.encoding = c ? Encoding::FM : Encoding::MFM;
        l.gaps = standard_gaps(l.encoding, 250, 0x1B);
        for (int r = 1; r <= 6; ++r) {
            SectorLayout s;
            s.c = static_cast<std::uint8_t>(c);
            s.r = static_cast<std::uint8_t>(r);
            s.n = 1;
            s.data = pattern_bytes(256, static_cast<std::uint32_t>(r + 10 * c));
            // Each status falls on its own sector, with 1 left plain: 2 is deleted, 3 has a bad
            // data CRC, 4 a bad ID CRC and 5 no data field. Sector 6 is both deleted and bad,
            // which shows that the two survive together.
            s.deleted = r == 2 || r == 6;
            s.data_crc_ok = r != 3 && r != 6;
            s.id_crc_ok = r != 4;
            s.has_data = r != 5;
            l.sectors.push_back(s);
        }
        d.track(c, 0) = build_track(l);
    }
    // Fills the last track of the 40-cylinder disk, with unformatted space before it, so a slip in
    // track placement would show. The copied IDs still say cylinder 0, head 0, which is why it is
    // compared with track (0, 0) below.
    d.track(39, 1) = d.track(0, 0);
    std::string why, file;
    EXPECT_TRUE(format_holds(ImageFormat::D88, d, &why)) << why;
    ASSERT_TRUE(d88_write(d, &file, &why));
    EXPECT_EQ(static_cast<std::uint8_t>(file[0x1B]), 0x00) << "2D";
    std::unique_ptr<Disk> back = load(file);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->wide_tracks);
    for (int c : {0, 1}) {
        EXPECT_EQ(findings(back->track(c, 0)), findings(d.track(c, 0))) << c;
        EXPECT_EQ(back->track(c, 0).encoding, d.track(c, 0).encoding) << c;
    }
    EXPECT_EQ(findings(back->track(39, 1)), findings(d.track(0, 0)));

    // 2HD: a 1.2M disk comes back at 360 rpm.
    std::string err;
    std::unique_ptr<Disk> m = make_builtin_disk("1200", &err);
    ASSERT_TRUE(m) << err;
    ASSERT_TRUE(d88_write(*m, &file, &err));
    back = load(file);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->track(5, 1).rpm, 360);
    EXPECT_EQ(back->track(5, 1).rate_kbps, 500);
    EXPECT_TRUE(format_holds(ImageFormat::D88, *m, &err)) << err;
}

TEST(D88, WhatItCannotHoldIsNamed) {
    std::string err;
    std::unique_ptr<Disk> d = make_builtin_disk("1440", &err);
    ASSERT_TRUE(d) << err;
    std::unique_ptr<Disk> dd = make_builtin_disk("720", &err);
    ASSERT_TRUE(dd) << err;
    // A single 250 kbit/s track among 500 kbit/s ones is enough to be refused, since the header
    // has one media byte for all tracks.
    d->track(3, 0) = dd->track(3, 0);
    std::string why;
    EXPECT_FALSE(format_holds(ImageFormat::D88, *d, &why));
    EXPECT_NE(why.find("one media type a disk"), std::string::npos) << why;
}

TEST(D88, MalformedFilesGiveOneLine) {
    std::string err;
    std::unique_ptr<Disk> d = make_builtin_disk("720", &err);
    ASSERT_TRUE(d) << err;
    std::string good;
    ASSERT_TRUE(d88_write(*d, &good, &err));
    // Track data starts after the 688-byte header, and a sector header holds its track's sector
    // count at byte 4; FF 0F claims 4095 sectors where 9 exist. The offset table starts at 0x20
    // with four bytes a track, so 0x24 is cylinder 0 head 1, sent to 0x7FFFFFF0. The patches
    // contain no zero byte, as replace would stop at one in a C string.
    struct Case {
        const char* what;
        std::string file;
        const char* says;
    } cases[] = {
        {"cut", good.substr(0, good.size() - 100), "no D88 header"},
        {"media", std::string(good).replace(0x1B, 1, "\x55"), "no D88 header"},
        {"sector count", std::string(good).replace(688 + 4, 2, "\xFF\x0F"), "cut short"},
        {"track offset", std::string(good).replace(0x24, 4, "\xF0\xFF\xFF\x7F"), "cylinder 0 head 1 lies outside the disk"},
    };
    for (const Case& k : cases) {
        EXPECT_FALSE(d88_load(k.file, &err)) << k.what;
        EXPECT_NE(err.find(k.says), std::string::npos) << k.what << ": " << err;
    }
    // Each case edited its own copy, so good is still intact and must load.
    EXPECT_TRUE(d88_load(good, &err)) << err;
}

}  // namespace
}  // namespace pc::test
