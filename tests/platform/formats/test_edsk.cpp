// Extended DSK and plain DSK: mkfs.fat disks round-trip through both kinds and through
// libdsk's and gw's conversions in both directions; stored statuses read back from our
// controller as the bytes say; a weak sector's copies come round one per revolution.
#include "peers.h"
#include "platform/floppy/fdc_bench.h"
#include "platform/flux/flux.h"
#include "platform/formats/edsk.h"
#include "platform/formats/capacity.h"
#include "platform/formats/image_file.h"
#include "platform/report/disk_text.h"

namespace pc::test {
namespace {

using fdctest::Rig;

// A failed load is only recorded here, since a fatal gtest assertion cannot be used in a function
// that returns a value. The null pointer still comes back, so callers assert on it before using
// the disk.
std::unique_ptr<Disk> load(const std::string& content) {
    std::string err;
    std::unique_ptr<Disk> d = edsk_load(content, &err);
    EXPECT_TRUE(d) << err;
    return d;
}

TEST(Edsk, FatDisksRoundTripHereAndThroughThePeers) {
    if (!have_tool("mkfs.fat")) GTEST_SKIP() << "mkfs.fat (dosfstools) is not installed";
    for (int kb : {720, 1440}) {
        const std::string img = varied_fat_image(kb), raw = read_all(img);
        std::string err;
        // This one disk feeds both kinds, so every later comparison goes back to the same raw
        // bytes that mkfs.fat's image held.
        std::unique_ptr<Disk> d = raw_load(raw, &err);
        ASSERT_TRUE(d) << err;
        for (bool extended : {true, false}) {
            const std::string kind = (extended ? "EDSK " : "plain DSK ") + std::to_string(kb);
            std::string ours;
            ASSERT_TRUE(extended ? edsk_write(*d, &ours, &err) : dsk_write(*d, &ours, &err));
            // The capacity rule is asked about the same disk the writer has just accepted, so the
            // two cannot disagree unnoticed.
            EXPECT_TRUE(format_holds(extended ? ImageFormat::EDSK : ImageFormat::DSK, *d, &err)) << err;
            std::unique_ptr<Disk> back = load(ours);
            ASSERT_TRUE(back);
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing whole disk images; the
            // kind alone says which pass failed.
            EXPECT_TRUE(our_raw(*back) == raw) << kind;
            const std::string file = scratch_dir() + "/ours" + std::to_string(kb) + (extended ? ".edsk" : ".dsk");
            write_all(file, ours);
            if (have_tool("dsktrans")) {
                EXPECT_TRUE(peer_raw("dsktrans", extended ? "edsk" : "dsk", file) == raw) << "libdsk reads our " << kind;
                const std::string theirs = file + ".libdsk";
                // An output left at this path could otherwise be read below in place of what the
                // converter has just made.
                unlink(theirs.c_str());
                ASSERT_TRUE(run_quiet("dsktrans -itype raw -otype " + std::string(extended ? "edsk " : "dsk ") + img +
                                      " " + theirs));
                std::unique_ptr<Disk> t = load(read_all(theirs));
                ASSERT_TRUE(t);
                EXPECT_TRUE(our_raw(*t) == raw) << "libdsk's " << kind << " read here";
            }
            // gw is asked about the extended kind only; the plain files are checked against libdsk
            // and our own loader.
            if (have_gw() && extended) {
                EXPECT_TRUE(peer_raw("gw", kb == 720 ? "ibm.720" : "ibm.1440", file) == raw) << "gw reads our " << kind;
                const std::string theirs = file + ".gw.edsk";
                unlink(theirs.c_str());
                ASSERT_TRUE(run_quiet(gw_tool() + " convert --format=" + (kb == 720 ? "ibm.720 " : "ibm.1440 ") + img +
                                      " " + theirs));
                std::unique_ptr<Disk> t = load(read_all(theirs));
                ASSERT_TRUE(t);
                EXPECT_TRUE(our_raw(*t) == raw) << "gw's " << kind << " read here";
            }
        }
    }
}

// A 1.44M track 0 with every status a sector can carry, laid out as the controller writes.
Track status_track() {
    TrackLayout l;
    l.rate_kbps = 500;
    l.gaps = standard_gaps(Encoding::MFM, 500, 0x1B);
    for (int r = 1; r <= 8; ++r) {
        SectorLayout s;
        s.r = static_cast<std::uint8_t>(r);
        s.data = pattern_bytes(512, static_cast<std::uint32_t>(r));
        // Sector 6 is both deleted and bad in its data CRC, so the two conditions are also tested
        // together. Sectors 1, 7 and 8 stay plain.
        s.deleted = r == 2 || r == 6;
        s.data_crc_ok = r != 3 && r != 6;
        s.id_crc_ok = r != 4;
        s.has_data = r != 5;
        l.sectors.push_back(s);
    }
    return build_track(l);
}

TEST(Edsk, StatusesSurviveOurFilesAndGwReadsThem) {
    Disk d;
    d.cylinders = 1;
    d.heads = 1;
    d.track(0, 0) = status_track();
    for (bool extended : {true, false}) {
        std::string file, err;
        ASSERT_TRUE(extended ? edsk_write(d, &file, &err) : dsk_write(d, &file, &err));
        // The stored ST1/ST2 of each sector, as the controller returned them reading it.
        const std::uint8_t st[8][2] = {{0, 0}, {0, 0x40}, {0x20, 0x20}, {0x20, 0}, {0x01, 0x01}, {0x20, 0x60}, {0, 0}, {0, 0}};
        // The track header follows the 256-byte disk header, and its sector list starts at 0x18
        // with eight bytes an entry, ST1 at +4 and ST2 at +5. Sector 6 (k = 5) has its ST1 at 256
        // + 24 + 40 + 4 = 324; its ST2 is 0x60, the deleted mark 0x40 together with the data error
        // 0x20. A bad ID CRC (sector 4) sets 0x20 in ST1 alone, while a bad data CRC (sector 3)
        // sets it in both.
        for (int k = 0; k < 8; ++k) {
            EXPECT_EQ(static_cast<std::uint8_t>(file[256 + 0x18 + 8 * k + 4]), st[k][0]) << "sector " << k + 1;
            EXPECT_EQ(static_cast<std::uint8_t>(file[256 + 0x18 + 8 * k + 5]), st[k][1]) << "sector " << k + 1;
        }
        std::unique_ptr<Disk> back = load(file);
        ASSERT_TRUE(back);
        EXPECT_EQ(findings(back->track(0, 0)), findings(d.track(0, 0))) << (extended ? "EDSK" : "plain DSK");
        if (extended && have_tool("dsktrans")) {
            // libdsk stops at the stored data error, with its own word for it.
            const std::string path = scratch_dir() + "/status-libdsk.edsk", said = path + ".txt";
            write_all(path, file);
            // The order of the redirections matters: stderr is joined to stdout after stdout has
            // gone to the file, so the message is caught whichever stream carries it.
            const std::string cmd = "dsktrans -itype edsk -otype raw " + path + " " + path + ".img > " + said + " 2>&1";
            EXPECT_NE(std::system(cmd.c_str()), 0);
            EXPECT_NE(read_all(said).find("Data error"), std::string::npos) << read_all(said);
        }
        if (!extended || !have_gw()) continue;
        // gw reads the marks and CRC states, and keeps them in its own IMD (all but a deleted
        // mark on a sector with a CRC error).
        const std::string path = scratch_dir() + "/status.edsk", imd = path + ".imd";
        write_all(path, file);
        unlink(imd.c_str());
        ASSERT_TRUE(run_quiet(gw_tool() + " convert --format=ibm.1440 " + path + " " + imd));
        std::unique_ptr<Disk> g = load_image(imd, nullptr, &err);
        ASSERT_TRUE(g) << err;
        std::string seen;
        // Each sector becomes its number, then d for a deleted mark and ! for a data CRC error,
        // then a space. The space closes the entry, so finding "2d " also shows that sector 2 has
        // no CRC error.
        for (const TrackRecord& r : scan_track(g->track(0, 0)))
            seen += std::to_string(r.r) + (r.deleted ? "d" : "") + (r.data_crc_ok ? "" : "!") + " ";
        EXPECT_NE(seen.find("2d "), std::string::npos) << seen;
        EXPECT_NE(seen.find("3! "), std::string::npos) << seen;
        EXPECT_NE(seen.find(" 6"), std::string::npos) << seen;  // its IMD keeps no deleted mark with a CRC error
        // Either form of sector 6 passes: when "6d! " is present the conditional yields 0, which
        // differs from npos; otherwise "6! " has to be found. The CRC error is thus required and
        // the deleted mark is not.
        EXPECT_NE(seen.find("6d! ") == std::string::npos ? seen.find("6! ") : 0, std::string::npos) << seen;
    }
}

// An EDSK of one track: sector 1 plain, sector 2 stored with a data error, sector 3 weak
// (three copies), sector 4 deleted, sector 5 without a data mark.
std::string weak_file() {
    // The first 512 bytes are the disk header and the track header, 256 each; sector data is
    // appended after them. Fields not set below stay zero, among them the cylinder and head of
    // each sector ID.
    std::string f(512, '\0');
    const std::string sig = "EXTENDED CPC DSK File\r\nDisk-Info\r\n";
    f.replace(0, sig.size(), sig);
    f[0x30] = 1;
    f[0x31] = 1;
    f.replace(256, 12, "Track-Info\r\n");
    f[256 + 0x12] = 2;  // high density
    f[256 + 0x13] = 2;  // MFM
    // The track-wide fields follow: size code 2 (512 bytes), then the count of five sectors, which
    // must match the entries written in the loop.
    f[256 + 0x14] = 2;
    f[256 + 0x15] = 5;
    f[256 + 0x16] = 0x54;
    f[256 + 0x17] = static_cast<char>(0xE5);
    const int copies[5] = {1, 1, 3, 1, 0};
    const std::uint8_t st[5][2] = {{0, 0}, {0x20, 0x20}, {0x20, 0x20}, {0, 0x40}, {0x01, 0x01}};
    for (int k = 0; k < 5; ++k) {
        const std::size_t e = 256 + 0x18 + 8 * static_cast<std::size_t>(k);
        f[e + 2] = static_cast<char>(k + 1);
        f[e + 3] = 2;
        f[e + 4] = static_cast<char>(st[k][0]);
        f[e + 5] = static_cast<char>(st[k][1]);
        // The stored length is little-endian and covers all copies of the sector. Three copies
        // make 1536 = 0x0600, stored as 00 06; sector 5 has length 0 and adds no data.
        f[e + 6] = static_cast<char>((copies[k] * 512) & 0xFF);
        f[e + 7] = static_cast<char>((copies[k] * 512) >> 8);
        for (int j = 0; j < copies[k]; ++j) {
            // The seed depends on the sector alone, so the copies of sector 3 are equal except at
            // byte 100, which holds 0x30, 0x31 and 0x32 in turn.
            std::vector<std::uint8_t> data = pattern_bytes(512, static_cast<std::uint32_t>(k + 1));
            if (copies[k] > 1) data[100] = static_cast<std::uint8_t>(0x30 + j);  // the weak byte
            f.append(data.begin(), data.end());
        }
    }
    f.resize((f.size() + 255) / 256 * 256, '\0');
    // The track's size is stored in units of 256 bytes and counts its header. Six copies of 512
    // bytes make a file of 3584, so the value is (3584 - 256) / 256 = 13. It can only be set once
    // all data is in place.
    f[0x34] = static_cast<char>((f.size() - 256) / 256);
    return f;
}

// READ DATA of sector r on cylinder 0 head 0: ST0 (interrupt code), ST1, ST2, byte 100.
std::vector<int> read_sector(Rig& rig, int r) {
    rig.dma(0x46, 512);
    rig.data_command(0x46, 0, 0, 0, r, 2, r);
    std::vector<int> res = rig.finish();
    // A result phase that gave fewer bytes is padded with zeros, so the indexing below stays in
    // range and the test fails on values instead.
    res.resize(7);
    // The mask drops the low bits of ST0, leaving 0x00 for a normal end and 0x40 for an abnormal
    // one. Byte 100 is where the weak copies differ.
    return {res[0] & 0xC0, res[1], res[2], rig.mem(fdctest::BUFFER + 100)};
}

TEST(Edsk, StoredStatusesAndWeakCopiesReachTheController) {
    const std::string path = scratch_dir() + "/weak.edsk";
    write_all(path, weak_file());
    Rig rig(path);
    rig.select(0);
    std::vector<int> weak;
    // Six rounds go through the three copies twice, which the check of the period at the end
    // needs. The other sectors are read in between, so the turn must hold across unrelated
    // commands.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(read_sector(rig, 1), (std::vector<int>{0x00, 0, 0, pattern_bytes(512, 1)[100]}));
        // The data is compared as well as the status: a sector with a stored CRC error still
        // delivers its bytes.
        std::vector<int> bad = read_sector(rig, 2);
        EXPECT_EQ(bad, (std::vector<int>{0x40, 0x20, 0x20, pattern_bytes(512, 2)[100]})) << "a stored data error";
        std::vector<int> w = read_sector(rig, 3);
        EXPECT_EQ(w[0], 0x40);
        EXPECT_EQ(w[1], 0x20);
        EXPECT_EQ(w[2], 0x20);
        weak.push_back(w[3]);
        EXPECT_EQ(read_sector(rig, 4)[2] & 0x40, 0x40) << "a deleted mark: CM";
        // Only the status is checked here, because with no data field the buffer may still hold
        // what an earlier read left.
        std::vector<int> none = read_sector(rig, 5);
        EXPECT_EQ(none[1] & 0x01, 0x01) << "no data mark: MA";
        EXPECT_EQ(none[2] & 0x01, 0x01) << "no data mark: MD";
    }
    // Every copy comes round, in turn.
    std::vector<int> seen = weak;
    // Sorting comes first because unique drops only neighbouring duplicates. A copy, weak, keeps
    // the order of reading for the last check.
    std::sort(seen.begin(), seen.end());
    seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
    EXPECT_EQ(seen, (std::vector<int>{0x30, 0x31, 0x32}));
    // Three distinct values repeating with period three mean that each run of three reads shows
    // every copy once. Which copy comes first is left open.
    for (std::size_t i = 3; i < weak.size(); ++i) EXPECT_EQ(weak[i], weak[i - 3]);
}

TEST(Edsk, WeakCopiesAreKeptByEdskAloneAndReported) {
    std::unique_ptr<Disk> d = load(weak_file());
    ASSERT_TRUE(d);
    // The three copies of one sector turn the whole track into three revolutions, with the other
    // sectors the same in each.
    ASSERT_EQ(flux_revolution_count(*d, 0, 0), 3);
    std::string why;
    EXPECT_TRUE(format_holds(ImageFormat::EDSK, *d, &why)) << why;
    EXPECT_FALSE(format_holds(ImageFormat::IMD, *d, &why));
    EXPECT_NE(why.find("weak"), std::string::npos) << why;
    EXPECT_FALSE(format_holds(ImageFormat::DSK, *d, &why));
    std::string again, err;
    ASSERT_TRUE(edsk_write(*d, &again, &err));
    std::unique_ptr<Disk> back = load(again);
    ASSERT_TRUE(back);
    // The count is asserted before the loop, which asks for revolutions 0 to 2 by index and so
    // also checks that the copies kept their order.
    ASSERT_EQ(flux_revolution_count(*back, 0, 0), 3);
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(findings(flux_revolution(*back, 0, 0, r)), findings(flux_revolution(*d, 0, 0, r))) << r;
    const std::string path = scratch_dir() + "/weak-info.edsk";
    write_all(path, weak_file());
    std::string out;
    ASSERT_EQ(image_info_main(path, &out, &err), 0) << err;
    EXPECT_NE(out.find("3 revolutions"), std::string::npos) << out;
    EXPECT_NE(out.find("one copy presented on each revolution"), std::string::npos) << out;
}

TEST(Edsk, WhatPlainDskCannotHoldIsNamed) {
    Disk d;
    d.cylinders = 1;
    d.heads = 1;
    TrackLayout l;
    l.rate_kbps = 250;
    l.gaps = standard_gaps(Encoding::MFM, 250, 0x20);
    for (int r = 1; r <= 3; ++r) {
        SectorLayout s;
        s.r = static_cast<std::uint8_t>(r);
        // The size is 128 shifted left by n, so the three sectors differ in size, which the
        // extended kind can hold because it stores a length for each sector.
        s.n = static_cast<std::uint8_t>(r);  // 256, 512, 1024 bytes
        l.sectors.push_back(s);
    }
    d.track(0, 0) = build_track(l);
    std::string why;
    EXPECT_FALSE(format_holds(ImageFormat::DSK, d, &why));
    EXPECT_NE(why.find("one sector size a track"), std::string::npos) << why;
    EXPECT_TRUE(format_holds(ImageFormat::EDSK, d, &why)) << why;
}

TEST(Edsk, MalformedFilesGiveOneLine) {
    // Each case damages one part of this image. Cutting the last 256 bytes leaves the size at 0x34
    // still claiming 13 blocks. The last case changes the high length byte of sector 3 from 0x06
    // to 0x30, so it claims 12288 bytes where the whole track has 3328.
    const std::string good = weak_file();
    struct Case {
        const char* what;
        std::string file;
        const char* says;
    } cases[] = {
        {"no header", std::string(good).replace(0, 3, "XYZ"), "no DSK header"},
        {"cut header", good.substr(0, 100), "disk header is cut short"},
        {"sides", std::string(good).replace(0x31, 1, "\x03"), "names 3 sides"},
        {"cut track", good.substr(0, good.size() - 256), "is cut short"},
        {"track header", std::string(good).replace(256, 5, "Junk!"), "has no track header"},
        {"sector data", std::string(good).replace(256 + 0x18 + 8 * 2 + 7, 1, "\x30"), "is cut short"},
    };
    for (const Case& k : cases) {
        std::string err;
        EXPECT_FALSE(edsk_load(k.file, &err)) << k.what;
        EXPECT_NE(err.find(k.says), std::string::npos) << k.what << ": " << err;
        // The message must be a single line, with no newline even at its end.
        EXPECT_EQ(err.find('\n'), std::string::npos);
    }
}

}  // namespace
}  // namespace pc::test
