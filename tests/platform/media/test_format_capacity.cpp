// What each format holds: the table of docs/formats.md is the one the descriptions give; the
// track pitch of a 5.25" disk survives every format that has room for it and is refused by
// those that do not; the extended PC formats load from raw images of their size, and the
// 800K one lays out the tracks Greaseweazle's does.
#include "formats_fixture.h"
#include "platform/formats/capacity.h"
#include "platform/formats/image_file.h"
#include "platform/formats/convert.h"
#include "platform/report/disk_text.h"

namespace pc {
namespace {

using namespace pc::test;

// The text between the two marker lines has to equal format_table_markdown() byte for byte. The
// opening marker is searched for with its newline, so the compared text starts on the next line,
// and the newline before the closing marker counts as part of the table. A change to a format's
// capacity rules that alters the table therefore fails here until the document is regenerated.
TEST(FormatCapacity, DocumentedTableIsTheDescriptions) {
    const std::string doc = read_all(std::string(DISKLENS_SOURCE_DIR) + "/docs/formats.md");
    const std::string begin = "<!-- format table: generated from the formats' capacity rules -->\n";
    const std::size_t from = doc.find(begin), to = doc.find("<!-- end of format table -->");
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    EXPECT_EQ(doc.substr(from + begin.size(), to - from - begin.size()), format_table_markdown());
}

// The reason a format gives names what it cannot hold: the rate, the encoding, the gaps.
TEST(FormatCapacity, ReasonsNameTheRealCause) {
    const StandardGeometry* hd = geometry_by_name("1.44M");
    const Disk plain = standard_disk(*hd, nullptr);
    Disk fast = plain;
    // Each variant replaces only track 0/0 of a good 1.44M disk, so the reasons can name only
    // cylinder 0 head 0. Here a turn at 1000 kbit/s and 300 rpm lasts 200 ms: 200000 bits, or the
    // 25000 bytes DMK refuses. With two cells to a bit that is the 50000 bytes in the HFE reason.
    fast.track(0, 0) = standard_track(*geometry_by_name("2.88M"), 0, 0, nullptr);
    Disk fm = plain;
    // The layout's rate is left at its default, which has to agree with the 500 given to
    // controller_gaps: the MFM layout copied from this one must pass as a raw 1.44M track.
    TrackLayout l;
    l.encoding = Encoding::FM;
    l.gaps = controller_gaps(Encoding::FM, 500, 0x20);
    for (int r = 1; r <= 8; ++r) {
        SectorLayout s;
        s.r = static_cast<std::uint8_t>(r);
        s.n = 1;
        l.sectors.push_back(s);
    }
    fm.track(0, 0) = build_track(l);
    Disk gaps = plain;
    TrackLayout g = l;
    g.encoding = Encoding::MFM;
    g.gaps = controller_gaps(Encoding::MFM, 500, 40);
    // The copy brought the eight FM sectors along; without this they would stay ahead of the 18
    // MFM ones. Those keep the default size code, so only the gaps set this track apart from a
    // standard one.
    g.sectors.clear();
    for (int r = 1; r <= 18; ++r) {
        SectorLayout s;
        s.r = static_cast<std::uint8_t>(r);
        g.sectors.push_back(s);
    }
    gaps.track(0, 0) = build_track(g);
    struct Case {
        const Disk* disk;
        ImageFormat format;
        const char* lost;  // empty: held
        const char* said;  // the once-at-exit line, when held
    } cases[] = {
        {&fast, ImageFormat::RAW, "cylinder 0 head 0: at 1000 kbit/s (300 rpm): the tracks of a 1.44M raw image are at 500 kbit/s", ""},
        {&fast, ImageFormat::IMD, "cylinder 0 head 0: IMD has no mode for 1000 kbit/s MFM", ""},
        {&fast, ImageFormat::DMK, "cylinder 0 head 0: DMK holds no track of 25000 bytes", ""},
        {&fast, ImageFormat::HFE, "cylinder 0 head 0: HFE v1 holds no 1000 kbit/s track: it needs 50000 bytes a side", ""},
        {&fast, ImageFormat::MFI, "", ""},
        {&fm, ImageFormat::RAW, "cylinder 0 head 0: FM: the tracks of a 1.44M raw image are MFM", ""},
        {&fm, ImageFormat::IMD, "", "cylinder 0 head 0: gaps not kept, IMD images hold sectors only"},
        {&gaps, ImageFormat::RAW, "", "cylinder 0 head 0: gaps not kept, raw images hold sectors only"},
        {&gaps, ImageFormat::IMD, "", "cylinder 0 head 0: gaps not kept, IMD images hold sectors only"},
        {&gaps, ImageFormat::DMK, "", ""},
        {&plain, ImageFormat::RAW, "", ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(image_format_name(k.format)) + " " + k.lost);
        const Capacity cap = judge_capacity(k.format, *k.disk);
        // A held case has an empty reason, which find matches at position 0, so this line tests
        // refusals only; the next one checks that holding and an empty reason go together.
        EXPECT_NE(cap.reasons().find(k.lost), std::string::npos) << cap.reasons();
        EXPECT_EQ(cap.holds(), !*k.lost) << cap.reasons();
        // Compared whole, not as a substring: a refused disk must give an empty line too, since
        // its reasons already tell what is lost.
        EXPECT_EQ(not_kept_line(k.format, cap), k.said);
    }
}

TEST(FormatCapacity, TrackPitchSurvivesOrIsRefused) {
    const StandardGeometry* g = geometry_by_name("360K");
    const Disk wide = standard_disk(*g, nullptr);
    Disk narrow_disk = wide;  // the same 40 cylinders formatted in a 96 tpi drive
    // The braced list in the loop below needs one pointer type: &narrow_disk would be a Disk*
    // beside the const Disk* of wide, and the list's type could not be deduced.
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
            // The wide disk must be held by each format, the narrow one only where the table says
            // so. DMK with narrow gives false || false, so a refusal is expected, and its reason
            // must mention the pitch.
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
        // The last cylinder's second head takes the end of the image, so a wrong cylinder or
        // sector count shows up here.
        const Track& last = d->track(k.cylinders - 1, 1);
        EXPECT_EQ(last.rate_kbps, k.rate);
        const std::vector<TrackRecord> recs = scan_track(last);
        ASSERT_EQ(static_cast<int>(recs.size()), k.sectors);
        for (const TrackRecord& r : recs) EXPECT_TRUE(r.data_crc_ok);
        // Every sector fits before the index and the image comes back whole.
        std::string again;
        ASSERT_TRUE(encode_image(*d, ImageFormat::RAW, &again, &err)) << err;
        EXPECT_TRUE(again == std::string(image.begin(), image.end()));
        // The loaded tracks must have the very gaps a raw image implies, or saving an untouched
        // disk would report gaps not kept.
        EXPECT_TRUE(judge_capacity(ImageFormat::RAW, *d).not_kept.empty());
    }
}

TEST(FormatCapacity, Extended800KLaysOutTheTracksGreaseweazleDoes) {
    // Beside the checkout, or beside the folder that holds it (a worktree).
    const std::string near = std::string(DISKLENS_SOURCE_DIR) + "/../shared/peers/gw";
    // Only the first place is tested here; the second is taken unchecked and tested on the next
    // line, where a missing tool skips the test.
    const std::string gw = have_file(near) ? near : std::string(DISKLENS_SOURCE_DIR) + "/../../shared/peers/gw";
    if (!have_file(gw) || !have_tool("python3")) GTEST_SKIP() << "gw peer not available";
    const std::string img = scratch_dir() + "/gw800.img", theirs = scratch_dir() + "/gw800.hfe";
    const std::vector<std::uint8_t> image = pattern_bytes(819200, 4);
    write_all(img, std::string(image.begin(), image.end()));
    // A file left by an earlier run must not pass for this run's output.
    unlink(theirs.c_str());
    if (std::system((gw + " convert --format=ibm.800 " + img + " " + theirs + " >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "gw did not run";
    std::string err;
    std::unique_ptr<Disk> ours = load_image(img, nullptr, &err), back = load_image(theirs, nullptr, &err);
    ASSERT_TRUE(ours && back) << err;
    // This compares the layout as text; the sector contents are not compared separately.
    EXPECT_EQ(describe_disk(*back), describe_disk(*ours));
}

}  // namespace
}  // namespace pc
