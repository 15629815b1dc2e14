// Damaged KryoFlux stream sets: a file missing between the first position and the last is
// noted as such, and a stream file whose own blocks are damaged, given by name, loads with
// its set as the folder does.
#include <sys/stat.h>

#include "flux_fixture.h"
#include "platform/formats/image_file.h"

namespace pc::fluxtest {
namespace {

const double SCK = 24027428.57;

// Stream files NAMEpp.s.raw of 720K tracks at the given positions and sides, in `dir`.
void write_set(const std::string& dir, const std::vector<std::pair<int, int>>& files) {
    ::mkdir(dir.c_str(), 0755);
    const StandardGeometry& g = *geometry_by_name("720K");
    const std::vector<std::uint8_t> data = image_pattern(9 * 512, 3);
    for (const auto& [p, h] : files) {
        const Track t = standard_track(g, p, h, data.data());
        const Capture k{.sample_hz = SCK, .interval_jitter = 0.03, .seed = static_cast<std::uint32_t>(p * 2 + h + 1)};
        char name[32];
        std::snprintf(name, sizeof name, "/track%02d.%d.raw", p, h);
        write_file(dir + name, stream_of({capture(t, k), capture(t, k)}, SCK, false));
    }
}

TEST(StreamSetDamage, MissingFilesNotedAndADamagedFileLoadsWithItsSet) {
    const std::string dir = scratch() + "/damaged-set";
    std::vector<std::pair<int, int>> files;
    for (int p = 0; p < 6; ++p)
        for (int h = 0; h < 2; ++h)
            if (!(p == 2 && h == 1) && !(p == 4 && h == 0)) files.push_back({p, h});
    write_set(dir, files);
    std::string damaged = read_file(dir + "/track01.0.raw");
    damaged[1] = '\x77';  // the first out-of-band block of no known kind
    write_file(dir + "/track01.0.raw", damaged);

    std::string err;
    std::unique_ptr<Disk> folder = load_image(dir, nullptr, &err);
    ASSERT_TRUE(folder) << err;
    EXPECT_NE(flux_of(*folder)->notes.find("missing stream files track02.1.raw, track04.0.raw"), std::string::npos)
        << flux_of(*folder)->notes;
    std::unique_ptr<Disk> file = load_image(dir + "/track01.0.raw", nullptr, &err);
    ASSERT_TRUE(file) << err;
    EXPECT_EQ(flux_of(*file)->notes, flux_of(*folder)->notes);
    EXPECT_EQ(file->cylinders, folder->cylinders);
    for (int c = 0; c < 6; ++c)
        for (int h = 0; h < 2; ++h) EXPECT_TRUE(sectors_of(file->track(c, h)) == sectors_of(folder->track(c, h)));

    // A 48 tpi disk captured at every other position of a 96 tpi drive misses nothing.
    const std::string stepped = scratch() + "/stepped-set";
    write_set(stepped, {{0, 0}, {0, 1}, {2, 0}, {2, 1}, {4, 0}, {4, 1}});
    std::unique_ptr<Disk> s = load_image(stepped, nullptr, &err);
    ASSERT_TRUE(s) << err;
    EXPECT_EQ(flux_of(*s)->notes.find("missing"), std::string::npos) << flux_of(*s)->notes;
}

}  // namespace
}  // namespace pc::fluxtest
