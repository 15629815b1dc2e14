// Media behind the drives: image files loaded at start, saved after every command that
// changed them and at the end, left alone when their format cannot hold the change; bad
// images refused with one line; built-in media written only where --save-a says.
#include "platform/floppy/fdc_bench.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/board/board.h"
#include "platform/media/builtin_media.h"
#include "platform/formats/raw.h"
#include "support/scratch.h"

namespace fdctest {
namespace {

// Every test here builds its paths from this directory, so a name used by one must stay unused by
// the others; missing.img in particular must never be created.
std::string temp_dir() { return scratch::process_dir("floppy"); }
// The stream is a temporary, so the file is flushed and closed before the function returns and can
// be read back at once.
void write_file(const std::string& path, const std::vector<std::uint8_t>& content) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(content.data()),
                                                static_cast<std::streamsize>(content.size()));
}
// A file that cannot be opened gives an empty vector, because the iterator of a failed stream
// equals the end iterator at once.
std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}
// Seconds and nanoseconds are joined so that a rewrite within the same second still shows. If stat
// fails, the zeroed struct gives 0.
Nanos mtime_ns(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return static_cast<Nanos>(st.st_mtim.tv_sec) * pc::NS_PER_S + st.st_mtim.tv_nsec;
}

TEST(MediaFiles, BadImagesAreRefusedWithOneLine) {
    std::string truncated = temp_dir() + "/truncated.img";
    // A full 1.44M image is 80 x 2 x 18 x 512 = 1474560 bytes; this one is 100 bytes short.
    write_file(truncated, pattern(1474560 - 100, 1));
    std::string odd = temp_dir() + "/odd.bin";
    write_file(odd, pattern(5000, 2));
    struct Case {
        std::string path;
        const char* says;
    } cases[] = {
        {temp_dir() + "/missing.img", "No such file"},
        {truncated, "not the size"},
        {odd, "not a diskette image"},
    };
    for (const Case& c : cases) {
        // Taken before the build, so that the last check can show that a refusal leaves the bytes
        // as they were. For the missing path both reads are empty.
        std::vector<std::uint8_t> before = read_file(c.path);
        pc::MachineOptions o;
        o.drive[0].fitted = true;
        o.drive[0].type = 4;
        o.drive[0].medium.kind = pc::MediumSpec::Kind::FILE;
        o.drive[0].medium.path = c.path;
        std::string error;
        pc::MediaSession media;
        EXPECT_FALSE(pc::build_machine_with_media(o, media, &error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_NE(error.find("A:"), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
        EXPECT_EQ(read_file(c.path), before);
    }
}

TEST(MediaFiles, RawImageSavedAfterEachChangingCommand) {
    std::string path = temp_dir() + "/saved.img";
    std::vector<std::uint8_t> image = pc::empty_fat12_image("1.44M");
    write_file(path, image);
    Nanos mtime = mtime_ns(path);
    {
        Rig rig(path);
        rig.select(0);
        // Reads change nothing: the file is not touched.
        rig.dma(0x46, 512);
        rig.data_command(0x46, 0, 0, 0, 1, 2, 18);
        rig.finish();
        std::vector<std::string> notices;
        // Ending the session here checks that the final save is skipped too when nothing changed;
        // the rig is used again afterwards.
        rig.end_session(&notices);
        EXPECT_TRUE(notices.empty());
        EXPECT_EQ(mtime_ns(path), mtime);
        // A write is on the file as soon as its result phase begins.
        std::vector<std::uint8_t> data = pattern(512, 9);
        rig.fill_memory(BUFFER, data);
        // Mode 4Ah makes the 8237 read memory and feed the controller; 46h above is the other
        // direction.
        rig.dma(0x4A, 512);
        rig.data_command(0x45, 1, 0, 1, 5, 2, 18);
        rig.finish();
        // Side 1, sector 5 of cylinder 0 comes after the 18 sectors of side 0 and four of side 1:
        // (18 + 4) * 512 = byte 11264.
        std::copy(data.begin(), data.end(), image.begin() + (18 + 4) * 512);
        // No end_session call comes between the write and this check, so the save cannot be left
        // to the end of the session.
        EXPECT_EQ(read_file(path), image);
    }
}

TEST(MediaFiles, ChangeARawImageCannotHoldStaysInMemory) {
    std::string path = temp_dir() + "/kept.img";
    std::vector<std::uint8_t> image = pc::empty_fat12_image("1.44M");
    write_file(path, image);
    Rig rig(path);
    rig.select(0);
    // Nine 1024-byte sectors on track 0: no sector image holds that.
    std::vector<std::uint8_t> table;
    // Each entry is the C, H, R, N of one ID, and N = 3 means 128 << 3 = 1024 bytes. Nine of these
    // hold 9216 bytes, exactly what 18 sectors of 512 hold, so the layout differs and not the
    // amount of data. The table is 9 x 4 = 36 bytes, the DMA count below.
    for (int r = 1; r <= 9; ++r) table.insert(table.end(), {0, 0, static_cast<std::uint8_t>(r), 3});
    rig.fill_memory(BUFFER, table);
    rig.dma(0x4A, 36);
    rig.send({0x4D, 0x00, 3, 9, 0x35, 0xF6});
    EXPECT_EQ(rig.finish()[0], 0);
    EXPECT_EQ(read_file(path), image);
    std::vector<std::string> notices;
    rig.end_session(&notices);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("kept.img"), std::string::npos) << notices[0];
    // Kept in memory, or saved losslessly beside the raw file: never written into it.
    EXPECT_TRUE(notices[0].find("memory") != std::string::npos ||
                notices[0].find("beside") != std::string::npos)
        << notices[0];
    EXPECT_EQ(read_file(path), image);
    // The change is still there for the rest of the run.
    std::vector<pc::TrackRecord> recs = pc::scan_track(rig.disk().track(0, 0));
    EXPECT_EQ(recs.size(), 9u);
}

TEST(MediaFiles, BuiltInMediaGoOnlyWhereSaveSays) {
    std::string target = temp_dir() + "/copy.img";
    // A leftover from an earlier run could make the final comparison pass without a save.
    unlink(target.c_str());
    pc::MachineOptions o;
    o.drive[0].fitted = true;
    o.drive[0].type = 4;
    o.drive[0].medium.kind = pc::MediumSpec::Kind::BUILTIN;
    o.drive[0].medium.builtin = "1440";
    o.drive[0].save_to = target;
    std::string error;
    pc::MediaSession media;
    auto m = pc::build_machine_with_media(o, media, &error);
    ASSERT_TRUE(m) << error;
    std::vector<std::string> notices;
    // No command has run, so the copy must be written in full even though the disk is unchanged.
    pc::finish_media(*m, media, &notices);
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(read_file(target), pc::empty_fat12_image("1.44M"));
}

TEST(MediaFiles, BuiltInDisksHoldAnEmptyFileSystem) {
    struct Case {
        const char* name;
        const char* geometry;
        int media, total, spt, root;
    } cases[] = {
        {"360", "360K", 0xFD, 720, 9, 112},    {"720", "720K", 0xF9, 1440, 9, 112},
        {"1200", "1.2M", 0xF9, 2400, 15, 224}, {"1440", "1.44M", 0xF0, 2880, 18, 224},
        {"2880", "2.88M", 0xF0, 5760, 36, 240},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        std::unique_ptr<pc::Disk> d = pc::make_builtin_disk(c.name, &error);
        ASSERT_TRUE(d) << error;
        EXPECT_EQ(pc::raw_geometry_of(*d, nullptr), pc::geometry_by_name(c.geometry));
        std::vector<pc::TrackRecord> t0 = pc::scan_track(d->track(0, 0));
        const std::vector<std::uint8_t>& boot = t0[0].data;
        EXPECT_EQ(boot[510], 0x55);
        EXPECT_EQ(boot[511], 0xAA);
        EXPECT_EQ(boot[21], c.media);
        // The boot sector's words are little-endian: for 2880 = 0B40h byte 19 is 40h and byte 20
        // is 0Bh.
        EXPECT_EQ(boot[19] | boot[20] << 8, c.total);
        EXPECT_EQ(boot[24], c.spt);
        EXPECT_EQ(boot[17] | boot[18] << 8, c.root);
        // The FAT starts in sector 2, right after the single boot sector, and its first byte
        // repeats the media byte.
        EXPECT_EQ(t0[1].data[0], c.media);  // first FAT
        EXPECT_EQ(t0[1].data[1], 0xFF);
    }
    std::string error;
    EXPECT_FALSE(pc::make_builtin_disk("999", &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace fdctest
