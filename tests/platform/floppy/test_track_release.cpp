// A drive whose head leaves a built-in track it only read gives the track's memory back; the
// track comes back the same when the head returns, and a track that was written stays as
// written, on the disk and in a save.
#include <gtest/gtest.h>

#include "platform/floppy/drive.h"
#include "platform/media/builtin_media.h"
#include "platform/formats/dmk.h"
#include "platform/media/standard_layouts.h"

namespace {

TEST(TrackRelease, ReadTracksComeBackTheSameAndWrittenOnesStay) {
    std::string error, saved, expected;
    pc::Drive d;
    d.fitted = true;
    d.type = *pc::drive_type_info(4);
    d.disk = pc::make_builtin_disk("1440", &error);
    ASSERT_TRUE(d.disk) << error;
    std::vector<std::uint8_t> image = pc::empty_fat12_image("1.44M");
    pc::Disk full = pc::standard_disk(*pc::geometry_by_name("1.44M"), image.data());

    // Cylinder 0 holds the boot sector and FATs, 1 only the fill byte: both kinds of track.
    // On cylinder 1 head 1 one byte is changed, as a write would change it.
    d.track(0);
    d.step(true);
    d.track(0);
    d.track(1).bytes[1000] ^= 0xFF;
    full.track(1, 1).bytes[1000] ^= 0xFF;
    d.step(true);
    EXPECT_TRUE(d.disk->is_pending(0, 0));
    EXPECT_TRUE(d.disk->is_pending(1, 0));
    EXPECT_FALSE(d.disk->is_pending(1, 1));

    // Stepping within the same cylinder's reach releases nothing; back again, the same tracks.
    d.step(false);
    EXPECT_TRUE(d.track(0) == full.track(1, 0));
    EXPECT_TRUE(d.track(1) == full.track(1, 1));
    d.step(false);
    EXPECT_TRUE(d.track(0) == full.track(0, 0));
    d.step(true);
    d.step(true);
    EXPECT_FALSE(d.disk->is_pending(1, 1));
    EXPECT_TRUE(d.disk->track(1, 1) == full.track(1, 1));

    ASSERT_TRUE(pc::dmk_save(*d.disk, &saved, &error)) << error;
    ASSERT_TRUE(pc::dmk_save(full, &expected, &error)) << error;
    EXPECT_TRUE(saved == expected);
}

}  // namespace
