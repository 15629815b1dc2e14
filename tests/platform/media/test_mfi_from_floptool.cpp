// MFI files as the format's own tool writes them: floptool's conversion of an HFE makes tracks
// a hair (some 0.003 %) longer than one turn, and they read as one turn, every sector as it
// was. The file in peer_files/ is floptool's `flopconvert hfe mfi` of our HFE of a 720K FAT
// image (mkfs.fat -i 28280005, sectors 40-47 random); the live case runs floptool itself.
#include <zlib.h>

#include "formats_fixture.h"
#include "platform/formats/image_file.h"
#include "platform/session/save_image.h"
#include "platform/formats/convert.h"

namespace pc {
namespace {

using namespace pc::test;

const std::string KEPT = std::string(DISKLENS_SOURCE_DIR) + "/tests/platform/media/peer_files/floptool-hfe-to-mfi-720k.mfi";
constexpr unsigned long KEPT_RAW_CRC32 = 0x6a3752b6;  // of the 720K image it was made from

// Loads `path` and checks every track of a 9-sector disk reads good; the raw image of it.
std::string raw_image_of(const std::string& path) {
    std::string err;
    std::unique_ptr<Disk> d = load_image(path, nullptr, &err);
    EXPECT_TRUE(d) << path << ": " << err;
    if (!d) return {};
    EXPECT_EQ(d->cylinders, 80);
    for (int c = 0; c < d->cylinders; ++c)
        for (int h = 0; h < 2; ++h) {
            int good = 0;
            for (const TrackRecord& r : scan_track(d->track(c, h))) good += r.id_crc_ok && r.data_crc_ok;
            EXPECT_EQ(good, 9) << path << ": cylinder " << c << " head " << h;
        }
    const std::string raw = scratch_dir() + "/from-floptool.img";
    EXPECT_TRUE(save_image(*d, raw, ImageFormat::RAW, &err)) << err;
    return read_all(raw);
}

TEST(MfiFromFloptool, TracksAHairPastTheTurnAreOneTurn) {
    const std::string raw = raw_image_of(KEPT);
    ASSERT_EQ(raw.size(), 737280u);
    EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uInt>(raw.size())), KEPT_RAW_CRC32);
}

TEST(MfiFromFloptool, FloptoolsConversionOfOurHfe) {
    if (!have_tool("floptool") || !have_tool("mkfs.fat")) GTEST_SKIP() << "floptool (mame-tools) or mkfs.fat missing";
    const std::string dir = scratch_dir();
    const std::string img = dir + "/hair.img", hfe = dir + "/hair.hfe", mfi = dir + "/hair.mfi";
    ASSERT_EQ(std::system(("mkfs.fat -C -i 1234abcd " + img + " 1440 >/dev/null 2>&1").c_str()), 0);
    std::string image = read_all(img);
    const std::vector<std::uint8_t> fill = pattern_bytes(image.size(), 5);
    for (std::size_t i = 33 * 512; i < image.size(); ++i) image[i] = static_cast<char>(fill[i]);
    write_all(img, image);
    std::string err;
    ASSERT_EQ(convert_forced(img, hfe, false, &err), 0) << err;
    ASSERT_EQ(std::system(("floptool flopconvert hfe mfi " + hfe + " " + mfi + " >/dev/null 2>&1").c_str()), 0);
    std::unique_ptr<Disk> d = load_image(mfi, nullptr, &err);
    ASSERT_TRUE(d) << err;
    const std::string raw = dir + "/hair.back.img";
    ASSERT_TRUE(save_image(*d, raw, ImageFormat::RAW, &err)) << err;
    EXPECT_TRUE(read_all(raw) == image);
}

}  // namespace
}  // namespace pc
