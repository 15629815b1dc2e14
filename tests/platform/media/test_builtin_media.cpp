// Built-in diskettes are laid out track by track when first used: what a drive, a save or a
// conversion gets is the disk a full layout of the same raw image gives.
#include <gtest/gtest.h>

#include "platform/media/builtin_media.h"
#include "platform/formats/dmk.h"
#include "platform/media/standard_layouts.h"

namespace {

TEST(BuiltinMedia, TracksMadeOnFirstUseAreThoseOfAFullLayout) {
    const struct {
        const char* name;
        const char* geometry;
    } cases[] = {{"360", "360K"}, {"720", "720K"}, {"1200", "1.2M"}, {"1440", "1.44M"}, {"2880", "2.88M"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        std::unique_ptr<pc::Disk> lazy = pc::make_builtin_disk(c.name, &error);
        ASSERT_TRUE(lazy) << error;
        const pc::StandardGeometry& g = *pc::geometry_by_name(c.geometry);
        std::vector<std::uint8_t> image = pc::empty_fat12_image(c.geometry);
        const pc::Disk full = pc::standard_disk(g, image.data());
        EXPECT_TRUE(lazy->is_pending(g.cylinders - 1, g.heads - 1));
        EXPECT_EQ(lazy->cylinders, full.cylinders);
        EXPECT_EQ(lazy->heads, full.heads);
        EXPECT_EQ(lazy->wide_tracks, full.wide_tracks);
        EXPECT_FALSE(lazy->changed);
        for (int cyl = 0; cyl < pc::DISK_MAX_CYLINDERS; ++cyl)
            for (int h = 0; h < 2; ++h) {
                const pc::Track& a = lazy->track(cyl, h);
                const pc::Track& b = full.track(cyl, h);
                ASSERT_TRUE(a.bytes == b.bytes && a.marks == b.marks && a.rate_kbps == b.rate_kbps &&
                            a.rpm == b.rpm && a.encoding == b.encoding)
                    << "cylinder " << cyl << " head " << h;
            }
    }
}

// A writer that walks the track list itself still sees every track of a disk not yet used.
TEST(BuiltinMedia, AnUnusedBuiltInDiskSavesWhole) {
    std::string error, a, b;
    std::unique_ptr<pc::Disk> lazy = pc::make_builtin_disk("1440", &error);
    ASSERT_TRUE(lazy) << error;
    std::vector<std::uint8_t> image = pc::empty_fat12_image("1.44M");
    const pc::Disk full = pc::standard_disk(*pc::geometry_by_name("1.44M"), image.data());
    ASSERT_TRUE(pc::dmk_save(*lazy, &a, &error)) << error;
    ASSERT_TRUE(pc::dmk_save(full, &b, &error)) << error;
    EXPECT_TRUE(a == b);
}

}  // namespace
