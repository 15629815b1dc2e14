// What each format holds: the table of docs/formats.md is the one the descriptions give; the
// track pitch of a 5.25" disk survives every format that has room for it and is refused by
// those that do not; the extended PC formats load from raw images of their size, and the
// 800K one lays out the tracks Greaseweazle's does.
#include "formats_fixture.h"
#include "platform/media/format_capacity.h"
#include "platform/media/image_file.h"
#include "platform/media/image_tools.h"

namespace pc {
namespace {

using namespace pc::test;

TEST(FormatCapacity, DocumentedTableIsTheDescriptions) {
    const std::string doc = read_all(std::string(DISKLENS_SOURCE_DIR) + "/docs/formats.md");
    const std::string begin = "<!-- format table: generated from the format descriptions -->\n";
    const std::size_t from = doc.find(begin), to = doc.find("<!-- end of format table -->");
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    EXPECT_EQ(doc.substr(from + begin.size(), to - from - begin.size()), format_table_markdown());
}

TEST(FormatCapacity, TrackPitchSurvivesOrIsRefused) {
    const StandardGeometry* g = geometry_by_name("360K");
    const Disk wide = standard_disk(*g, nullptr);
    Disk narrow_disk = wide;  // the same 40 cylinders formatted in a 96 tpi drive
    const Disk& narrow = narrow_disk;
    narrow_disk.wide_tracks = false;
    struct Case {
        ImageFormat format;
        bool holds_narrow;
    } cases[] = {{ImageFormat::HFE, true}, {ImageFormat::MFI, true}, {ImageFormat::DMK, false},
                 {ImageFormat::IMD, false}, {ImageFormat::RAW, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(image_format_name(k.format));
        for (const Disk* d : {&wide, &narrow}) {
            std::string why, content, err;
            const bool holds = format_holds(k.format, *d, &why);
            ASSERT_EQ(holds, d == &wide || k.holds_narrow) << why;
            if (!holds) {
                EXPECT_NE(why.find("track pitch"), std::string::npos) << why;
                continue;
            }
            ASSERT_TRUE(encode_image(*d, k.format, &content, &err)) << err;
            std::unique_ptr<Disk> back = decode_image(k.format, content, &err);
            ASSERT_TRUE(back) << err;
            EXPECT_EQ(back->wide_tracks, d->wide_tracks);
        }
    }
}

TEST(FormatCapacity, ExtendedRawFormatsLoadBySize) {
    struct Case {
        const char* name;
        long bytes;
        int cylinders, sectors, rate;
    } cases[] = {
        {"800K", 819200, 80, 10, 250},    {"820K", 839680, 82, 10, 250},    {"830K", 849920, 83, 10, 250},
        {"1476K", 1511424, 82, 18, 500},  {"1494K", 1529856, 83, 18, 500},  {"1.6M", 1638400, 80, 20, 500},
        {"1.72M", 1763328, 82, 21, 500},  {"1.743M", 1784832, 83, 21, 500},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string path = scratch_dir() + "/ext-" + k.name + ".img";
        const std::vector<std::uint8_t> image = pattern_bytes(static_cast<std::size_t>(k.bytes), 9);
        write_all(path, std::string(image.begin(), image.end()));
        ImageFormat f = ImageFormat::UNKNOWN;
        std::string err;
        std::unique_ptr<Disk> d = load_image(path, &f, &err);
        ASSERT_TRUE(d) << err;
        EXPECT_EQ(f, ImageFormat::RAW);
        EXPECT_EQ(d->cylinders, k.cylinders);
        const Track& last = d->track(k.cylinders - 1, 1);
        EXPECT_EQ(last.rate_kbps, k.rate);
        const std::vector<TrackRecord> recs = scan_track(last);
        ASSERT_EQ(static_cast<int>(recs.size()), k.sectors);
        for (const TrackRecord& r : recs) EXPECT_TRUE(r.data_crc_ok);
        // Every sector fits before the index and the image comes back whole.
        std::string again;
        ASSERT_TRUE(encode_image(*d, ImageFormat::RAW, &again, &err)) << err;
        EXPECT_TRUE(again == std::string(image.begin(), image.end()));
        EXPECT_TRUE(judge_capacity(ImageFormat::RAW, *d).not_kept.empty());
    }
}

TEST(FormatCapacity, Extended800KLaysOutTheTracksGreaseweazleDoes) {
    const std::string gw = std::string(DISKLENS_SOURCE_DIR) + "/../shared/peers/gw";
    if (!have_file(gw) || !have_tool("python3")) GTEST_SKIP() << "gw peer not available";
    const std::string img = scratch_dir() + "/gw800.img", theirs = scratch_dir() + "/gw800.hfe";
    const std::vector<std::uint8_t> image = pattern_bytes(819200, 4);
    write_all(img, std::string(image.begin(), image.end()));
    unlink(theirs.c_str());
    if (std::system((gw + " convert --format=ibm.800 " + img + " " + theirs + " >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "gw did not run";
    std::string err;
    std::unique_ptr<Disk> ours = load_image(img, nullptr, &err), back = load_image(theirs, nullptr, &err);
    ASSERT_TRUE(ours && back) << err;
    EXPECT_EQ(describe_disk(*back), describe_disk(*ours));
}

}  // namespace
}  // namespace pc
