// A sector image that --lossy cannot make either names the tracks that really stop it: the
// tracks unlike what most of the disk holds, not the ones that merely differ from the first.
#include "formats_fixture.h"
#include "platform/formats/image_file.h"
#include "platform/session/save_image.h"
#include "platform/formats/convert.h"

namespace pc {
namespace {

using namespace pc::test;

// Track (c, h) formatted again with `count` sectors of size code `n`, at the disk's rate.
void reformat(Disk& d, int c, int h, int count, std::uint8_t n) {
    TrackLayout l;
    l.rate_kbps = d.track(0, 1).rate_kbps;
    l.gaps = controller_gaps(Encoding::MFM, l.rate_kbps, 0x35);
    for (int r = 1; r <= count; ++r) {
        SectorLayout s;
        s.c = static_cast<std::uint8_t>(c);
        s.h = static_cast<std::uint8_t>(h);
        s.r = static_cast<std::uint8_t>(r);
        s.n = n;
        s.data = pattern_bytes(static_cast<std::size_t>(sector_bytes(n)), static_cast<std::uint32_t>(r));
        l.sectors.push_back(s);
    }
    d.track(c, h) = build_track(l);
}

TEST(LossyRawRefusal, NamesTheTracksUnlikeTheRestOfTheDisk) {
    const struct {
        const char* geometry;
        std::vector<std::pair<int, int>> changed;  // tracks formatted with 1024-byte sectors
        const char* named;
        const char* not_named;
    } cases[] = {
        {"1.44M", {{0, 0}}, "cylinder 0 head 0 holds 9 sectors of 1024 bytes (1-9), where the other tracks hold 18 sectors of 512 bytes (1-18)", "head 1"},
        {"2.88M", {{0, 0}}, "cylinder 0 head 0 holds 9 sectors of 1024 bytes (1-9), where the other tracks hold 36 sectors of 512 bytes (1-36)", "head 1"},
        {"720K", {{3, 1}}, "cylinder 3 head 1 holds 6 sectors of 1024 bytes (1-6)", "cylinder 0"},
        {"1.44M", {{0, 0}, {5, 1}, {9, 0}, {12, 1}, {40, 0}},
         "cylinder 0 head 0 holds 9 sectors of 1024 bytes (1-9); cylinder 5 head 1 holds 9 sectors of 1024 bytes (1-9); "
         "cylinder 9 head 0 holds 9 sectors of 1024 bytes (1-9); and 2 more tracks",
         "cylinder 0 head 1"},
    };
    for (const auto& k : cases) {
        const StandardGeometry& g = *geometry_by_name(k.geometry);
        const std::vector<std::uint8_t> image = pattern_bytes(static_cast<std::size_t>(g.image_bytes), 3);
        Disk d = standard_disk(g, image.data());
        for (const auto& [c, h] : k.changed) reformat(d, c, h, 9, 3);
        const std::string in = scratch_dir() + "/unlike.mfi", out = scratch_dir() + "/unlike.img";
        std::string err;
        ASSERT_TRUE(save_image(d, in, ImageFormat::MFI, &err)) << err;
        unlink(out.c_str());
        EXPECT_EQ(convert_forced(in, out, true, &err), 2) << k.geometry;
        EXPECT_NE(err.find(k.named), std::string::npos) << err;
        EXPECT_EQ(err.find(k.not_named), std::string::npos) << err;
        EXPECT_FALSE(have_file(out));
    }
}

}  // namespace
}  // namespace pc
