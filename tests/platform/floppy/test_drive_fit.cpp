// The drive fitted for a medium without --type: the same type as a look at every decoded
// track gives, for every disk in every format we write and for the sample files, while
// opening an image decodes only the few tracks that decide it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/board/board.h"
#include "platform/floppy/drive_fit.h"
#include "platform/machine/machine.h"
#include "platform/media/builtin_media.h"
#include "platform/formats/capacity.h"
#include "platform/formats/image_file.h"
#include "platform/media/standard_layouts.h"
#include "platform/media/track_codec.h"
#include "support/scratch.h"
#include "platform/app/machine_media.h"

namespace pc {
namespace {

// The table of drive_fit.h applied to every track decoded, one by one in track order.
int fit_from_every_track(const Disk& d) {
    d.make_all();
    int last = -1, rate = 0, rpm = 300;
    for (int c = 0; c < DISK_MAX_CYLINDERS; ++c)
        for (int h = 0; h < 2; ++h) {
            const Track& t = d.track(c, h);
            if (t.empty() || std::find(t.marks.begin(), t.marks.end(), 1) == t.marks.end()) continue;
            last = c;
            if (t.rate_kbps > rate) {
                rate = t.rate_kbps;
                rpm = t.rpm;
            }
        }
    if (last < 0) return 4;
    if (rate >= 1000) return 5;
    if (rate >= 500) return rpm >= 330 ? 2 : 4;
    if (rate >= 300 && last > 41 && !d.wide_tracks) return 2;
    if (d.wide_tracks || last <= 41) return 1;
    return 3;
}

int tracks_made(const Disk& d) {
    int n = 0;
    for (int c = 0; c < DISK_MAX_CYLINDERS; ++c)
        for (int h = 0; h < 2; ++h) n += !d.is_pending(c, h) && !d.tracks[static_cast<std::size_t>(c * 2 + h)].empty();
    return n;
}

Track speed_of(Track t, int rate_kbps, int rpm) {
    t.rate_kbps = rate_kbps;
    t.rpm = rpm;
    return t;
}
Track no_marks(Track t) {  // a track of bytes a controller finds nothing on
    std::fill(t.marks.begin(), t.marks.end(), 0);
    return t;
}
Disk geometry_disk(const char* name) { return standard_disk(*geometry_by_name(name), nullptr); }

struct Case {
    const char* what;
    Disk disk;
    int type;  // what every decoded track says
    // False where the disk's cells are those of another rate and rpm (300 kbit/s at 360 rpm
    // is 250 at 300): a file that keeps only cells gives the other drive.
    bool cells_tell_speed = true;
    bool in_files = true;  // also saved in every format and fitted from the file
};

std::vector<Case> cases() {
    std::vector<Case> out;
    // Geometries saved as files: one of each kind of answer (the others fit like their kin).
    const struct {
        const char* name;
        int type;
        bool in_files;
    } types[] = {{"160K", 1, true},   {"180K", 1, false},  {"320K", 1, false},  {"360K", 1, true},
                 {"720K", 3, true},   {"1.2M", 2, true},   {"1.44M", 4, true},  {"1.68M", 4, false},
                 {"2.88M", 5, true},  {"800K", 3, false},  {"820K", 3, false},  {"830K", 3, true},
                 {"1476K", 4, false}, {"1494K", 4, false}, {"1.6M", 4, false},  {"1.72M", 4, false},
                 {"1.743M", 4, true}};
    for (const StandardGeometry& g : standard_geometries()) {
        Case k{g.name, standard_disk(g, nullptr), 0};
        for (const auto& t : types)
            if (std::string(t.name) == g.name) {
                k.type = t.type;
                k.in_files = t.in_files;
            }
        out.push_back(std::move(k));
    }

    out.push_back({"unformatted", Disk{}, 4});
    Disk d = geometry_disk("1.44M");
    d.track(0, 0) = standard_track(*geometry_by_name("720K"), 0, 0, nullptr);
    out.push_back({"1.44M with a 720K track 0", d, 4});
    d = geometry_disk("1.44M");
    d.track(0, 0) = Track{};
    d.track(0, 1) = standard_track(*geometry_by_name("1.2M"), 0, 1, nullptr);
    out.push_back({"1.44M whose first track is a 1.2M one", d, 2});
    d = geometry_disk("1.2M");
    d.track(1, 0) = speed_of(standard_track(*geometry_by_name("360K"), 1, 0, nullptr), 300, 360);
    out.push_back({"1.2M with a 360K track written at 360 rpm", d, 2});
    d = geometry_disk("720K");
    for (int c = 0; c < 80; ++c)
        for (int h = 0; h < 2; ++h) d.track(c, h) = speed_of(d.track(c, h), 300, 360);
    out.push_back({"720K layout written in a 1.2M drive", d, 2, false});
    d = geometry_disk("360K");
    for (int c = 0; c < 40; ++c)
        for (int h = 0; h < 2; ++h) d.track(c, h) = speed_of(d.track(c, h), 300, 360);
    out.push_back({"360K written in a 1.2M drive", d, 1});
    d = geometry_disk("720K");
    for (int c = 42; c < 80; ++c)
        for (int h = 0; h < 2; ++h) d.track(c, h) = c == 79 ? no_marks(d.track(c, h)) : Track{};
    out.push_back({"720K formatted only to cylinder 41, noise on 79", d, 1});
    d = geometry_disk("720K");
    d.cylinders = 84;
    d.track(83, 1) = standard_track(*geometry_by_name("720K"), 83, 1, nullptr);
    d.track(82, 0) = no_marks(standard_track(*geometry_by_name("720K"), 82, 0, nullptr));
    out.push_back({"720K with a spare cylinder 83", d, 3});
    d = geometry_disk("1.44M");
    for (int c = 0; c < 80; ++c)
        for (int h = 0; h < 2; ++h) d.track(c, h) = no_marks(d.track(c, h));
    out.push_back({"1.44M whose tracks lost their marks", d, 4});
    d = geometry_disk("2.88M");
    for (int c = 1; c < 80; ++c)
        for (int h = 0; h < 2; ++h) d.track(c, h) = standard_track(*geometry_by_name("1.44M"), c, h, nullptr);
    d.track(0, 0) = no_marks(d.track(0, 0));
    out.push_back({"1.44M with a 2.88M track 0 head 1", d, 5});
    return out;
}

const ImageFormat FORMATS[] = {ImageFormat::MFI, ImageFormat::HFE, ImageFormat::IMD, ImageFormat::DMK,
                               ImageFormat::RAW, ImageFormat::SCP};

TEST(DriveFit, SameTypeAsEveryDecodedTrackInEveryFormat) {
    for (Case& k : cases()) {
        SCOPED_TRACE(k.what);
        ASSERT_NE(k.type, 0) << "the table of cases needs a type for this geometry";
        EXPECT_EQ(fit_from_every_track(k.disk), k.type);
        EXPECT_EQ(drive_type_for_disk(&k.disk), k.type);
        if (!k.in_files) continue;
        for (ImageFormat f : FORMATS) {
            SCOPED_TRACE(image_format_name(f));
            // A flux capture is decoded whole at load; two disks show it is fitted the same.
            const std::string what = k.what;
            if (f == ImageFormat::SCP && what != "360K" && what != "1.44M with a 720K track 0") continue;
            std::string why, file, err;
            // Formats that cannot hold the disk are still written lossily by --convert.
            if (!encode_image(k.disk, f, &file, &err)) continue;
            std::unique_ptr<Disk> opened = decode_image(f, file, &err);
            if (!opened) continue;  // the format refuses the disk's shape
            const Disk decoded = *opened;  // the same tracks still to be made
            const int fitted = drive_type_for_disk(opened.get());
            EXPECT_EQ(fitted, fit_from_every_track(decoded));
            if (k.cells_tell_speed && format_holds(f, k.disk, &why)) {
                EXPECT_EQ(fitted, k.type);
            }
        }
    }
}

// The sample files of other tools: the same answer, and only a few of their tracks decoded.
TEST(DriveFitFixtures, SampleFilesFitTheirDriveDecodingFewTracks) {
    // DISKLENS_FIXTURES_DIR names another folder.
    const char* named = std::getenv("DISKLENS_FIXTURES_DIR");
    const std::string dir =
        (named && *named ? std::string(named) : std::string(DISKLENS_SOURCE_DIR) + "/../shared/fixtures") + "/";
    struct Sample {
        const char* file;
        int type;
    } samples[] = {{"35-2hd-msdos.hfe", 4}, {"35-2hd-msdos.raw", 4}, {"525-2dd-cpm.hfe", 1},
                   {"525-2dd-cpm.raw", 1}, {"msdos-35-2hd-win10.img", 4}};
    for (const Sample& s : samples) {
        SCOPED_TRACE(s.file);
        if (!std::ifstream(dir + s.file)) GTEST_SKIP() << "no sample files in " << dir;
        ImageFormat format;
        std::string err;
        std::unique_ptr<Disk> opened = load_image(dir + s.file, &format, &err);
        std::unique_ptr<Disk> decoded = load_image(dir + s.file, &format, &err);
        ASSERT_TRUE(opened && decoded) << err;
        const bool lazy = opened->is_pending(0, 0);
        EXPECT_EQ(drive_type_for_disk(opened.get()), s.type);
        EXPECT_EQ(fit_from_every_track(*decoded), s.type);
        if (lazy) {
            EXPECT_LE(tracks_made(*opened), 4);
        }
    }
}

// Opening a 1.44 MB image decodes the track that gives the rate and the last cylinder's,
// not the disk; a built-in disk stays laid out on first use.
TEST(DriveFit, OpeningDecodesOnlyTheTracksThatDecide) {
    for (ImageFormat f : {ImageFormat::MFI, ImageFormat::HFE}) {
        SCOPED_TRACE(image_format_name(f));
        std::string file, err;
        ASSERT_TRUE(encode_image(geometry_disk("1.44M"), f, &file, &err)) << err;
        std::unique_ptr<Disk> d = decode_image(f, file, &err);
        ASSERT_TRUE(d) << err;
        EXPECT_EQ(drive_type_for_disk(d.get()), 4);
        EXPECT_EQ(tracks_made(*d), 2);
        EXPECT_FALSE(d->is_pending(0, 0));
        EXPECT_FALSE(d->is_pending(79, 1));
    }
    const std::pair<const char*, int> builtins[] = {{"360", 1}, {"720", 3}, {"1200", 2}, {"1440", 4}, {"2880", 5}};
    for (const auto& [name, type] : builtins) {
        SCOPED_TRACE(name);
        std::string err;
        std::unique_ptr<Disk> d = make_builtin_disk(name, &err);
        ASSERT_TRUE(d) << err;
        EXPECT_EQ(drive_type_for_disk(d.get()), type);
        EXPECT_EQ(tracks_made(*d), 2);
    }
}

// A damaged track anywhere is still refused at start, with one line, when the drive is fitted
// from the medium (its data is checked at load, not when the fit or a read decodes it).
TEST(DriveFit, DamagedImageIsRefusedAtStart) {
    std::string file, err;
    ASSERT_TRUE(encode_image(geometry_disk("1.44M"), ImageFormat::MFI, &file, &err)) << err;
    auto u32 = [&](std::size_t o) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(file[o + static_cast<std::size_t>(i)]);
        return v;
    };
    file[u32(32 + static_cast<std::size_t>(78 * 2 + 1) * 16) + 10] ^= 0x55;
    const std::string path = scratch::case_dir("fit") + "/damaged.mfi";
    std::ofstream(path, std::ios::binary) << file;
    MachineOptions o;
    o.drive[0].fitted = true;
    o.drive[0].type = 0;  // fitted from the medium
    o.drive[0].medium.kind = MediumSpec::Kind::FILE;
    o.drive[0].medium.path = path;
    std::string error;
    MediaSession media;
    EXPECT_FALSE(build_machine_with_media(o, media, &error));
    EXPECT_NE(error.find("cylinder 78"), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
}

}  // namespace
}  // namespace pc
