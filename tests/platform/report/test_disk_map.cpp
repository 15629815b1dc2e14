// --disk-map: the picture of a disk a session left, decoded again, shows each known feature
// in its colour at its place: a format with a duplicate ID, the CRC error of a cut-short
// write, an unformatted track.
#include <gtest/gtest.h>
#include <png.h>

#include "platform/app/run.h"
#include "platform/report/disk_map.h"
#include "report_fixture.h"

namespace pc {
namespace {

using namespace pc::test;

// Pixels are packed RGB, three bytes each, row after row from the top with no padding. at() checks
// no bounds, so callers must stay inside width and height.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    MapColour at(int x, int y) const {
        const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
        return {p[0], p[1], p[2]};
    }
};

// Any failure gives an empty 0 by 0 picture, which the size check in the test then rejects. The
// struct is zeroed and its version set before the first call because libpng requires it, and the
// format must be chosen before PNG_IMAGE_SIZE, which depends on it.
Picture decode(const std::string& path) {
    Picture pic;
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return pic;
    img.format = PNG_FORMAT_RGB;
    pic.rgb.resize(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, pic.rgb.data(), 0, nullptr)) return Picture{};
    pic.width = static_cast<int>(img.width);
    pic.height = static_cast<int>(img.height);
    return pic;
}

// Turns a colour into text so that a failed probe prints the kind that was drawn, or the raw
// values if no kind has that colour.
std::string name_of(MapColour c) {
    for (int k = 0; k < static_cast<int>(MapKind::COUNT); ++k)
        if (map_colour(static_cast<MapKind>(k)) == c) return "kind " + std::to_string(k);
    return "rgb " + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

TEST(DiskMap, ShowsTheFeaturesOfADiskASessionLeft) {
    // The user guide's recipes on the built-in disk: a duplicate ID, then a cut-short write.
    const std::string work = scratch_dir() + "/map-work.hfe";
    unlink(work.c_str());
    ASSERT_EQ(run_disklens({"--keys", "", "--save-a", work, "--screen-out", "/dev/null"}).status, 0);
    RunResult r = run_disklens({"--drive-a", work, "--screen-out", "/dev/null", "--keys",
                                "9<Enter><Enter><Enter><Enter>n<Enter><Enter>15<Enter><Enter><Enter>4<Enter><Enter><Enter>5"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = run_disklens({"--drive-a", work, "--screen-out", "/dev/null", "--keys",
                      "6<Enter><Enter><Enter><Enter><Enter><Esc>8<Space><F5><Esc>7<Enter><Enter><Enter><Enter><Enter>n<Enter>"
                      "256<Enter>n<Enter>6<Enter><Enter><Enter><Enter><Enter>"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string err;
    ImageFormat f;
    std::unique_ptr<Disk> d = load_image(work, &f, &err);
    ASSERT_TRUE(d) << err;
    d->track(5, 1) = Track{};  // and a track nobody formatted
    const std::string image = saved(*d, "map-disk.hfe", ImageFormat::HFE);
    const std::string png = scratch_dir() + "/map.png";
    r = run_disklens({"--image-info", image, "--disk-map", png});
    ASSERT_EQ(r.status, 0) << r.err;

    const Picture pic = decode(png);
    ASSERT_GE(std::max(pic.width, pic.height), 1200);
    const DiskAnalysis a = analyse_disk(*d);
    const DiskMapLayout l = disk_map_layout(a);
    ASSERT_EQ(pic.width, l.width);
    ASSERT_EQ(pic.height, l.height);
    const TrackAnalysis& t00 = a.tracks[0];
    ASSERT_TRUE(t00.has(AnomalyKind::DUPLICATE_ID));
    ASSERT_TRUE(t00.has(AnomalyKind::BAD_DATA_CRC));
    const std::vector<FieldInfo>& fs = t00.revolutions[0].fields;
    const double rev_us = 200000;
    auto mid_row = [&](int c, int h) { return l.row_top(c, h) + l.row_h / 2; };
    // The middle of an ID (10 bytes) and of a data field.
    auto id_x = [&](const FieldInfo& f) { return l.x_of((f.id_pos + 5) * 16.0 / rev_us); };
    auto data_x = [&](const FieldInfo& f) { return l.x_of((f.data_pos + 256) * 16.0 / rev_us); };
    struct Probe {
        const char* what;
        int x, y;
        MapKind kind;
    } probes[] = {
        {"duplicate ID, first", id_x(fs[3]), mid_row(0, 0), MapKind::DUPLICATE},
        {"duplicate ID, second", id_x(fs[4]), mid_row(0, 0), MapKind::DUPLICATE},
        {"duplicate's data", data_x(fs[4]), mid_row(0, 0), MapKind::DUPLICATE},
        {"cut-short write", data_x(fs[0]), mid_row(0, 0), MapKind::BAD_DATA_CRC},
        {"its ID", id_x(fs[0]), mid_row(0, 0), MapKind::GOOD_ID},
        {"a good sector", data_x(fs[2]), mid_row(0, 0), MapKind::GOOD_DATA},
        {"the gap after it", l.x_of((fs[2].data_pos + 530) * 16.0 / rev_us), mid_row(0, 0), MapKind::GAP},
        {"the index mark", l.x_of(t00.index_pos * 16.0 / rev_us), mid_row(0, 0), MapKind::INDEX_MARK},
        {"the same sector on head 1", data_x(fs[0]), mid_row(0, 1), MapKind::GOOD_DATA},
        {"unformatted track", l.x_of(0.5), mid_row(5, 1), MapKind::UNFORMATTED},
        {"the track above it", data_x(fs[2]), mid_row(4, 1), MapKind::GOOD_DATA},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(name_of(pic.at(p.x, p.y)), name_of(map_colour(p.kind))) << p.what << " at " << p.x << "," << p.y;
    // The tracks with anomalies, and only they, are marked in the right margin.
    const MapColour ink{0, 0, 0}, paper{0xFF, 0xFF, 0xFF};
    for (const TrackAnalysis& t : a.tracks)
        EXPECT_EQ(pic.at(l.mark_x + 4, mid_row(t.cylinder, t.head)), t.anomalies.empty() ? paper : ink)
            << "cylinder " << t.cylinder << " head " << t.head;
    // Good and bad data, good and bad IDs, differ in lightness too, not in hue alone (which
    // a red-green colour-blind reader may not see).
    auto lightness = [](MapColour c) { return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b; };
    for (auto [good, bad] : {std::pair{MapKind::GOOD_DATA, MapKind::BAD_DATA_CRC}, std::pair{MapKind::GOOD_ID, MapKind::BAD_ID_CRC}})
        EXPECT_GT(std::abs(lightness(map_colour(good)) - lightness(map_colour(bad))), 30.0);

    // Errors: an unreadable image, a file that cannot be written; nothing left behind.
    r = run_disklens({"--image-info", scratch_dir() + "/none.img", "--disk-map", png + "2"});
    EXPECT_EQ(r.status, 2);
    r = run_disklens({"--image-info", image, "--disk-map", scratch_dir() + "/no/such/dir/map.png"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
    EXPECT_FALSE(have_file(png + "2"));
}

TEST(DiskMap, EveryFieldAtLeastTwoPixelsAndLongTracksPastTheRevolution) {
    // 128-byte sectors at 1 Mbit/s: a 10-byte ID is under a pixel at its true length.
    Disk d;
    d.cylinders = 2;
    TrackLayout l;
    l.rate_kbps = 1000;
    l.gaps = controller_gaps(Encoding::MFM, 1000, 0x10);
    for (int r = 1; r <= 8; ++r) {
        SectorLayout s;
        s.r = static_cast<std::uint8_t>(r);
        s.n = 0;
        l.sectors.push_back(s);
    }
    d.track(0, 0) = build_track(l);
    // A reference into the disk, so the resizing below lengthens the track that is analysed. At 1
    // Mbit/s a turn is 25000 bytes, and 5/4 of that is 31250.
    Track& long_one = d.track(1, 0) = build_track(l);
    long_one.bytes.resize(long_one.size() * 5 / 4, 0x4E);
    // Done after the bytes have grown, so that marks keeps one entry for each byte.
    long_one.marks.resize(long_one.size(), 0);
    const DiskAnalysis a = analyse_disk(d);
    std::vector<std::uint8_t> px;
    DiskMapLayout lay;
    std::string err;
    ASSERT_TRUE(render_disk_map("t", a, &px, &lay, &err)) << err;
    // The span is the longest track in turns, 31250 / 25000, and widens the scale of the whole
    // map. That is why x_of(1.1) below still falls inside the picture.
    EXPECT_DOUBLE_EQ(lay.span, 1.25);
    const FieldInfo& f = a.tracks[0].revolutions[0].fields[3];
    // A byte lasts 8 us at this rate, so an ID of 10 bytes covers 80 us, 1/2500 of a turn. x is
    // its left edge, and the pixel there and the next one must both have the ID colour.
    const int x = lay.x_of(f.id_pos * 8.0 / 200000), y = lay.row_top(0, 0);
    auto at = [&](int xx, int yy) {
        const std::uint8_t* p = &px[(static_cast<std::size_t>(yy) * lay.width + xx) * 3];
        return MapColour{p[0], p[1], p[2]};
    };
    EXPECT_EQ(at(x, y), map_colour(MapKind::GOOD_ID));
    EXPECT_EQ(at(x + 1, y), map_colour(MapKind::GOOD_ID));
    // The long track's bytes past one revolution are drawn as gap, the short track ends there.
    EXPECT_EQ(at(lay.x_of(1.1), lay.row_top(1, 0)), map_colour(MapKind::GAP));
    // Same x as the line before, but in the row of the track that ends at 1.0.
    EXPECT_NE(at(lay.x_of(1.1), y), map_colour(MapKind::GAP));
}

}  // namespace
}  // namespace pc
