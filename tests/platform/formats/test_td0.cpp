// TD0 reading: files made from the format's documented layout (every sector encoding,
// plain and compressed, with a comment) decode to the same sectors here as in libdsk and
// gw; flags become what the controller finds; every damaged part is named.
#include "archive_writers.h"
#include "peers.h"
#include "platform/formats/td0.h"

namespace pc::test {
namespace {

// The TD0 file of a raw image: each sector coded as its content suits (a repeated word as a
// pattern, every other sector run-length coded, the rest raw).
Td0File td0_of_raw(const std::string& raw, int kb, bool compressed, const std::string& comment) {
    const StandardGeometry* g = geometry_by_name(kb == 720 ? "720K" : kb == 1200 ? "1.2M" : "1.44M");
    Td0File t;
    t.compressed = compressed;
    t.rate_code = kb == 720 ? 0 : 2;
    t.drive_type = kb == 720 ? 3 : kb == 1200 ? 2 : 4;
    t.comment = comment;
    for (int c = 0; c < g->cylinders; ++c)
        for (int h = 0; h < 2; ++h) {
            Td0Track tr{c, h, {}};
            for (int r = 1; r <= g->sectors; ++r) {
                Td0Sector s;
                s.c = static_cast<std::uint8_t>(c);
                s.h = static_cast<std::uint8_t>(h);
                s.r = static_cast<std::uint8_t>(r);
                const std::size_t at = static_cast<std::size_t>(((c * 2 + h) * g->sectors + r - 1) * 512);
                s.data.assign(raw.begin() + static_cast<long>(at), raw.begin() + static_cast<long>(at + 512));
                bool word = true;
                for (std::size_t i = 2; i < 512 && word; ++i) word = s.data[i] == s.data[i % 2];
                s.coding = word ? Td0Data::REPEATED : r % 2 ? Td0Data::RUN_LENGTH : Td0Data::RAW;
                tr.sectors.push_back(std::move(s));
            }
            t.tracks.push_back(std::move(tr));
        }
    return t;
}

TEST(Td0, GeneratedFilesDecodeAlikeHereInLibdskAndGw) {
    if (!have_tool("mkfs.fat")) GTEST_SKIP() << "mkfs.fat (dosfstools) is not installed";
    int peers = 0;
    for (int kb : {720, 1200, 1440})
        for (bool compressed : {false, true}) {
            if (kb == 1200 && !compressed) continue;
            const std::string raw = read_all(varied_fat_image(kb));
            const std::string file = scratch_dir() + "/gen" + std::to_string(kb) + (compressed ? "c" : "p") + ".td0";
            write_all(file, td0_file(td0_of_raw(raw, kb, compressed, compressed ? "made by disklens\0second line" : "")));
            const std::string what = file + (compressed ? " (advanced compression)" : "");
            // The peers first: a file they do not decode to the image proves nothing of ours.
            if (have_tool("dsktrans")) {
                EXPECT_TRUE(peer_raw("dsktrans", "tele", file) == raw) << "libdsk: " << what;
                ++peers;
            }
            if (have_gw()) {
                const std::string format = kb == 720 ? "ibm.720" : kb == 1200 ? "ibm.1200" : "ibm.1440";
                EXPECT_TRUE(peer_raw("gw", format, file) == raw) << "gw: " << what;
                ++peers;
            }
            std::string err;
            std::unique_ptr<Disk> d = td0_load(read_all(file), &err);
            ASSERT_TRUE(d) << err;
            EXPECT_TRUE(our_raw(*d) == raw) << what;
            EXPECT_EQ(d->track(0, 0).rate_kbps, kb == 720 ? 250 : 500);
            EXPECT_EQ(d->track(0, 0).rpm, kb == 1200 ? 360 : 300);
        }
    if (peers == 0) GTEST_SKIP() << "neither dsktrans (libdsk-utils) nor gw is here to check the files";
}

TEST(Td0, CommentBlockIsRead) {
    Td0File t;
    t.comment = std::string("first line\0second line\0", 24);
    t.tracks.push_back({0, 0, {Td0Sector{0, 0, 1, 2, 0, std::vector<std::uint8_t>(512, 7), Td0Data::RAW}}});
    for (bool compressed : {false, true}) {
        t.compressed = compressed;
        EXPECT_EQ(td0_comment(td0_file(t)), "1990-06-17 13:45:30\nfirst line\nsecond line");
    }
}

TEST(Td0, SectorFlagsBecomeWhatTheControllerFinds) {
    Td0Track tr{3, 1, {}};
    auto sector = [&](int r, std::uint8_t flags) {
        Td0Sector s{3, 1, static_cast<std::uint8_t>(r), 2, flags, pattern_bytes(512, static_cast<std::uint32_t>(r)),
                    r % 2 ? Td0Data::RUN_LENGTH : Td0Data::RAW};
        tr.sectors.push_back(s);
    };
    sector(1, 0x00);
    sector(2, 0x04);  // deleted
    sector(3, 0x02);  // read with a CRC error
    sector(4, 0x10);  // skipped: unused by DOS
    sector(5, 0x20);  // an ID without data
    sector(6, 0x40);  // data without an ID
    sector(7, 0x00);
    sector(7, 0x01);  // the same ID again
    Td0File t;
    t.rate_code = 0;
    t.drive_type = 3;
    t.tracks.push_back(tr);
    for (bool compressed : {false, true}) {
        t.compressed = compressed;
        std::string err;
        std::unique_ptr<Disk> d = td0_load(td0_file(t), &err);
        ASSERT_TRUE(d) << err;
        const std::vector<TrackRecord> recs = scan_track(d->track(3, 1));
        ASSERT_EQ(recs.size(), 7u) << "the sector without an ID is not on the track";
        const int want_r[] = {1, 2, 3, 4, 5, 7, 7};
        for (std::size_t i = 0; i < recs.size(); ++i) {
            const TrackRecord& r = recs[i];
            EXPECT_EQ(r.r, want_r[i]);
            EXPECT_TRUE(r.id_crc_ok);
            EXPECT_EQ(r.deleted, r.r == 2) << int(r.r);
            EXPECT_EQ(r.has_data, r.r != 5) << int(r.r);
            if (!r.has_data) continue;
            EXPECT_EQ(r.data_crc_ok, r.r != 3) << int(r.r);
            const std::vector<std::uint8_t> want = r.r == 4 ? std::vector<std::uint8_t>(512, 0xF6) : pattern_bytes(512, r.r);
            EXPECT_EQ(r.data, want) << int(r.r) << " (a skipped sector holds the format filler)";
        }
    }
}

TEST(Td0, DamagedPartsAreNamed) {
    Td0File t;
    t.comment = "a comment";
    t.rate_code = 0;
    t.drive_type = 3;
    t.tracks.push_back({0, 0, {Td0Sector{0, 0, 1, 2, 0, pattern_bytes(512, 3), Td0Data::RAW},
                               Td0Sector{0, 0, 2, 2, 0, std::vector<std::uint8_t>(512, 0x41), Td0Data::REPEATED}}});
    const std::string good = td0_file(t);
    const std::size_t comment_at = 12, track_at = 12 + 10 + 9, sector1_data = track_at + 4 + 6 + 3;
    struct Case {
        const char* what;
        std::string file;
        const char* says;
    } cases[] = {
        {"header CRC", std::string(good).replace(9, 1, "\x05"), "the header does not match its CRC"},
        {"comment CRC", std::string(good).replace(comment_at + 10, 1, "A"), "comment block does not match"},
        {"track header CRC", std::string(good).replace(track_at + 1, 1, "\x01"), "track header of cylinder 1 head 0"},
        {"sector data", std::string(good).replace(sector1_data + 5, 1, "\x99"), "the data of sector 1 of cylinder 0 head 0 does not match its CRC"},
        {"encoding", std::string(good).replace(sector1_data - 1, 1, "\x07"), "unknown data encoding 7"},
        {"cut short", good.substr(0, sector1_data + 100), "the data of sector 1 of cylinder 0 head 0 is cut short"},
        {"no end mark", good.substr(0, good.size() - 1), "ends without its end mark"},
    };
    for (const Case& k : cases) {
        std::string err;
        EXPECT_FALSE(td0_load(k.file, &err)) << k.what;
        EXPECT_NE(err.find(k.says), std::string::npos) << k.what << ": " << err;
        EXPECT_EQ(err.find('\n'), std::string::npos);
    }
    std::string err;
    EXPECT_TRUE(td0_load(good, &err)) << err;
}

TEST(Td0, CompressionRoundTripsThroughTreeRebuilds) {
    // Enough symbols that the root's count reaches its limit several times over.
    std::string in;
    const std::vector<std::uint8_t> noise = pattern_bytes(300000, 9);
    for (std::size_t i = 0; i < noise.size(); ++i) in.push_back(static_cast<char>(i % 7000 < 3000 ? noise[i] : noise[i % 97]));
    const std::string packed = lzhuf_pack(in);
    std::string out;
    ASSERT_TRUE(lzhuf_unpack(packed, 0, in.size() + 16, &out));
    ASSERT_GE(out.size(), in.size());
    EXPECT_TRUE(out.compare(0, in.size(), in) == 0) << "the padding bits may add a symbol, never change one";
    EXPECT_LT(packed.size(), in.size());
    EXPECT_FALSE(lzhuf_unpack(packed, 0, 1000, &out)) << "the cap on what a stream unpacks to holds";
}

}  // namespace
}  // namespace pc::test

namespace pc::test {
namespace {

// One flagged sector (cylinder 5 head 0 sector 3) on a 720K disk, as libdsk and gw read it:
// libdsk reports a CRC error and a missing data field as errors of its own and fills a
// skipped sector with the format filler, as we do; gw ignores the CRC flag and reads a
// skipped sector as zeros, so it is asked only about the rest.
TEST(Td0, FlaggedSectorsDecodeAlikeInThePeers) {
    if (!have_tool("mkfs.fat")) GTEST_SKIP() << "mkfs.fat (dosfstools) is not installed";
    const std::string raw = read_all(varied_fat_image(720));
    const std::size_t at = (10 * 9 + 2) * 512;
    struct Case {
        std::uint8_t flag;
        bool libdsk_reads, gw_asked;
    } cases[] = {{0x04, true, true}, {0x02, false, true}, {0x10, true, false}, {0x20, false, false}, {0x01, true, false}};
    for (const Case& k : cases) {
        Td0File t = td0_of_raw(raw, 720, k.flag & 0x05, "");
        std::vector<Td0Sector>& s = t.tracks[10].sectors;
        s[2].flags = k.flag;
        if (k.flag == 0x01) s.push_back(s[2]);  // its ID once more at the end of the track
        const std::string file = scratch_dir() + "/flag" + std::to_string(k.flag) + ".td0";
        write_all(file, td0_file(t));
        std::string want = raw;
        if (k.flag == 0x10) std::fill(want.begin() + static_cast<long>(at), want.begin() + static_cast<long>(at + 512), '\xF6');
        const std::string what = "flag " + std::to_string(k.flag);
        if (have_tool("dsktrans")) {
            const std::string dl = peer_raw("dsktrans", "tele", file);
            EXPECT_EQ(!dl.empty(), k.libdsk_reads) << what;
            EXPECT_TRUE(dl.empty() || dl == want) << "libdsk: " << what;
        }
        if (have_gw() && k.gw_asked) {
            EXPECT_TRUE(peer_raw("gw", "ibm.720", file) == want) << "gw: " << what;
        }
        std::string err;
        std::unique_ptr<Disk> d = td0_load(read_all(file), &err);
        ASSERT_TRUE(d) << err;
        const std::vector<TrackRecord> recs = scan_track(d->track(5, 0));
        ASSERT_EQ(recs.size(), k.flag == 0x01 ? 10u : 9u) << what;
        const TrackRecord& r = recs[2];
        EXPECT_EQ(r.deleted, k.flag == 0x04) << what;
        EXPECT_EQ(r.has_data, k.flag != 0x20) << what;
        if (r.has_data) {
            EXPECT_EQ(r.data_crc_ok, k.flag != 0x02) << what;
            EXPECT_TRUE(std::string(r.data.begin(), r.data.end()) == want.substr(at, 512)) << what;
        }
        EXPECT_EQ(recs.back().r, k.flag == 0x01 ? 3 : 9) << "a duplicate ID is laid out where it was listed";
    }
}

}  // namespace
}  // namespace pc::test
