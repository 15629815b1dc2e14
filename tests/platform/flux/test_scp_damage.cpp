// SCP files the reader accepts with a note (two revolutions of a track whose flux data starts
// at one offset are noted as sharing it, and the track still loads), and the header flags the
// report shows.
#include "flux_fixture.h"
#include "platform/report/flux_text.h"
#include "platform/formats/image_file.h"
#include "platform/session/save_image.h"

namespace pc::fluxtest {
namespace {

std::uint32_t le32_at(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(s[at + static_cast<std::size_t>(i)]);
    return v;
}

TEST(ScpDamage, RevolutionsSharingOneDataOffsetAreNoted) {
    const StandardGeometry& g = *geometry_by_name("1.44M");
    const std::vector<std::uint8_t> data = image_pattern(18 * 512, 5);
    const Track t = standard_track(g, 0, 0, data.data());
    std::unique_ptr<Disk> d = flux_disk({{0, {capture(t, {.seed = 1}), capture(t, {.seed = 2})}}});
    const std::string path = scratch() + "/shared-offset.scp";
    std::string err;
    ASSERT_TRUE(save_image(*d, path, ImageFormat::SCP, &err)) << err;
    std::string file = read_file(path);
    const std::size_t trk = le32_at(file, 0x10);
    ASSERT_EQ(file.compare(trk, 3, "TRK"), 0);
    file.replace(trk + 4 + 12 + 8, 4, file.substr(trk + 4 + 8, 4));  // revolution 2's data at revolution 1's
    file.replace(trk + 4 + 12 + 4, 4, file.substr(trk + 4 + 4, 4));  // and as many cells
    file.replace(0x0C, 4, std::string(4, '\0'));                      // no checksum
    write_file(path, file);
    std::unique_ptr<Disk> back = load_image(path, nullptr, &err);
    ASSERT_TRUE(back) << err;
    EXPECT_NE(flux_of(*back)->notes.find("track 0 revolutions 1 and 2 share one flux data offset"), std::string::npos)
        << flux_of(*back)->notes;
    EXPECT_TRUE(sectors_of(flux_revolution(*back, 0, 0, 1)) == sectors_of(t));
}

TEST(ScpDamage, TheReportShowsTheHeaderFlags) {
    const StandardGeometry& g = *geometry_by_name("720K");
    const std::vector<std::uint8_t> data = image_pattern(9 * 512, 5);
    std::unique_ptr<Disk> d = flux_disk({{0, {capture(standard_track(g, 0, 0, data.data()), {})}}});
    const std::string path = scratch() + "/flags.scp";
    std::string err;
    ASSERT_TRUE(save_image(*d, path, ImageFormat::SCP, &err)) << err;
    std::string file = read_file(path);
    const struct {
        std::uint8_t clear;  // flags taken away (outside the checksum)
        const char* says;
    } cases[] = {{0x00, "at 300 rpm, footer\n"}, {0x10, "at 300 rpm, read-only, footer\n"}, {0x30, "at 300 rpm, read-only\n"}};
    const char flags = file[8];
    for (const auto& k : cases) {
        file[8] = static_cast<char>(flags & ~k.clear);
        write_file(path, file);
        std::unique_ptr<Disk> back = load_image(path, nullptr, &err);
        ASSERT_TRUE(back) << err;
        const std::string text = describe_flux_disk(*back);
        EXPECT_NE(text.find(k.says), std::string::npos) << text.substr(0, 200);
    }
}

}  // namespace
}  // namespace pc::fluxtest
