// The 96 tpi flag of the SCP files we write: set for an 80-track disk and for a capture that
// had it, clear for a 40-track disk of other media (one track a cylinder); a 40-track file
// with the flag set, as gw writes them, loads the same as one without.
#include <unistd.h>

#include "flux_fixture.h"
#include "platform/formats/image_file.h"
#include "platform/formats/convert.h"

namespace pc::fluxtest {
namespace {

TEST(ScpPitch, The96TpiFlagFollowsTheTracksAndBothFormsLoadAlike) {
    const struct {
        const char* geometry;
        bool tpi96;
    } cases[] = {{"360K", false}, {"180K", false}, {"720K", true}, {"1.2M", true}};
    for (const auto& k : cases) {
        const StandardGeometry& g = *geometry_by_name(k.geometry);
        const std::vector<std::uint8_t> img = image_pattern(static_cast<std::size_t>(g.image_bytes), 7);
        const std::string raw = scratch() + "/pitch.img", scp = scratch() + "/pitch.scp";
        write_file(raw, std::string(img.begin(), img.end()));
        std::string err;
        unlink(scp.c_str());
        ASSERT_EQ(test::convert_forced(raw, scp, false, &err), 0) << err;
        std::string file = read_file(scp);
        EXPECT_EQ((file[8] & 0x02) != 0, k.tpi96) << k.geometry;
        for (bool flag : {false, true}) {
            file[8] = static_cast<char>(flag ? file[8] | 0x02 : file[8] & ~0x02);  // outside the checksum
            write_file(scp, file);
            std::unique_ptr<Disk> d = load_image(scp, nullptr, &err);
            ASSERT_TRUE(d) << err;
            EXPECT_EQ(d->cylinders, g.cylinders) << k.geometry << " flag " << flag;
            EXPECT_EQ(d->wide_tracks, g.cylinders <= 42) << k.geometry << " flag " << flag;
            const std::string back = scratch() + "/pitch-back.img";
            ASSERT_EQ(test::convert_forced(scp, back, false, &err), 0) << err;
            EXPECT_TRUE(read_file(back) == std::string(img.begin(), img.end())) << k.geometry << " flag " << flag;
            unlink(back.c_str());
        }
    }
}

}  // namespace
}  // namespace pc::fluxtest
