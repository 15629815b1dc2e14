// The revolutions of a capture taken together: every track whose revolutions disagree is
// named (in the refusal, in --check and under --lossy), and a sector image made from the
// capture takes each sector from a revolution where it reads good, naming every sector good
// in no revolution.
#include <cstring>

#include "flux_fixture.h"
#include "platform/formats/convert.h"
#include "platform/formats/image_file.h"
#include "platform/session/save_image.h"

namespace pc::fluxtest {
namespace {

struct Weak {
    int c, h, rev, sector;
    bool id;  // over the sector's ID, else over its data
};

// A 720K capture of two revolutions a track, weak flux where `weak` says; the image it holds.
std::string capture_file(const std::vector<Weak>& weak, std::vector<std::uint8_t>* image) {
    const StandardGeometry& g = *geometry_by_name("720K");
    *image = image_pattern(static_cast<std::size_t>(g.image_bytes), 41);
    std::vector<std::pair<int, std::vector<FluxRevolution>>> tracks;
    for (int c = 0; c < g.cylinders; ++c)
        for (int h = 0; h < 2; ++h) {
            const Track t = standard_track(g, c, h, image->data() + static_cast<std::size_t>(c * 2 + h) * 9 * 512);
            std::vector<FluxRevolution> revs;
            for (int rev = 0; rev < 2; ++rev) {
                Capture k{.interval_jitter = 0.03, .seed = static_cast<std::uint32_t>(c * 4 + h * 2 + rev + 1)};
                for (const Weak& w : weak)
                    if (w.c == c && w.h == h && w.rev == rev)
                        for (const TrackRecord& r : scan_track(t))
                            if (r.r == w.sector) {
                                k.weak_from = w.id ? r.id_pos + 5 : r.data_pos + 100;
                                k.weak_to = k.weak_from + (w.id ? 3 : 20);
                            }
                revs.push_back(capture(t, k));
            }
            tracks.push_back({c * 2 + h, std::move(revs)});
        }
    const std::string path = scratch() + "/together.scp";
    std::string err;
    EXPECT_TRUE(save_image(*flux_disk(tracks), path, ImageFormat::SCP, &err)) << err;
    return path;
}

TEST(RevolutionsTogether, EveryDisagreeingTrackNamedAndEachSectorTakenWhereItReadsGood) {
    const std::vector<Weak> weak = {
        {0, 1, 0, 3, false}, {7, 0, 0, 5, false}, {20, 1, 1, 9, false}, {33, 0, 0, 1, false},
        {41, 1, 0, 4, true},   // revolution 1 loses an ID, revolution 2 has it
        {62, 0, 0, 6, false}, {62, 0, 1, 6, false},  // good in no revolution
        {79, 1, 1, 2, false},
    };
    std::vector<std::uint8_t> image;
    const std::string in = capture_file(weak, &image);
    const std::string out = scratch() + "/together.img";
    const char* tracks[] = {"cylinder 0 head 1", "cylinder 7 head 0", "cylinder 20 head 1", "cylinder 33 head 0",
                            "cylinder 41 head 1", "cylinder 62 head 0", "cylinder 79 head 1"};
    for (bool check : {false, true}) {
        ConvertOptions o;
        o.check = check;
        o.force = true;
        std::string said, err;
        EXPECT_EQ(convert_main(in, out, o, &said, &err), 2);
        for (const char* t : tracks) EXPECT_NE(err.find(std::string(t) + ": revolutions 1 and 2"), std::string::npos) << t << "\n" << err;
    }
    ConvertOptions lossy;
    lossy.lossy = true;
    lossy.force = true;
    std::string said, err;
    ASSERT_EQ(convert_main(in, out, lossy, &said, &err), 0) << err;
    for (const char* t : tracks) EXPECT_NE(said.find(std::string("\n  ") + t + ": "), std::string::npos) << t << "\n" << said;
    EXPECT_NE(said.find("7 tracks changed"), std::string::npos) << said;
    EXPECT_NE(said.find("cylinder 41 head 1: each sector from a revolution where it reads good: revolutions 1 and 2 "
                        "differ in sector 4 (ID CRC)"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("cylinder 62 head 0: sectors changed: sector 6 has a data CRC error; sector 6 good in no "
                        "revolution\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("good in no revolution"), said.rfind("good in no revolution")) << said;
    const std::string raw = read_file(out);
    ASSERT_EQ(raw.size(), image.size());
    const std::size_t bad = (static_cast<std::size_t>(62 * 2) * 9 + 5) * 512;
    for (std::size_t s = 0; s < image.size() / 512; ++s) {
        if (s * 512 == bad) continue;
        EXPECT_EQ(std::memcmp(raw.data() + s * 512, image.data() + s * 512, 512), 0) << "sector " << s << " of the image";
    }
}

}  // namespace
}  // namespace pc::fluxtest
