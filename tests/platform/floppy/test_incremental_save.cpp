// Image files saved after every changing command: a save encodes again only the tracks the
// command changed, the first save of a session too, and the file is byte for byte the one a
// save from nothing writes.
// Tracks of a loaded image are decoded only when a drive first reads them.
#include "platform/floppy/fdc_bench.h"

#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "platform/formats/image_file.h"
#include "platform/media/track_codec.h"
#include "support/scratch.h"
#include "platform/session/save_image.h"

namespace fdctest {
namespace {

std::string temp_dir() { return scratch::process_dir("saves"); }
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A 1.44 MB DOS diskette saved as `format`.
std::string flux_image(pc::ImageFormat format, const std::string& name) {
    const std::string path = temp_dir() + "/" + name;
    pc::Disk disk = pc::standard_disk(*pc::geometry_by_name("1.44M"), nullptr);
    std::string error;
    EXPECT_TRUE(pc::save_image(disk, path, format, &error)) << error;
    return path;
}

// What a save of the disk as it is now writes with nothing kept from earlier saves.
std::string fresh_save(const pc::Disk& disk, pc::ImageFormat format) {
    const pc::Disk copy = disk;  // a copy keeps no encoded blocks
    const std::string path = temp_dir() + "/fresh";
    std::string error;
    EXPECT_TRUE(pc::save_image(copy, path, format, &error)) << error;
    return read_file(path);
}

void format_track(Rig& rig, int cylinder, int head, int sectors, int fill) {
    rig.seek(cylinder, head);
    std::vector<std::uint8_t> table;
    for (int r = 1; r <= sectors; ++r)
        table.insert(table.end(), {static_cast<std::uint8_t>(cylinder), static_cast<std::uint8_t>(head),
                                   static_cast<std::uint8_t>(r), 2});
    rig.fill_memory(BUFFER, table);
    rig.dma(0x4A, static_cast<int>(table.size()));
    rig.send({0x4D, head << 2, 2, sectors, 0x54, fill});
    EXPECT_EQ(rig.finish().size(), 7u);
}

void write_sector(Rig& rig, int cylinder, int head, int r, int seed, int count = 512) {
    rig.seek(cylinder, head);
    rig.fill_memory(BUFFER, pattern(512, seed));
    rig.dma(0x4A, count);
    rig.data_command(0x45, head, cylinder, head, r, 2, r);
}

// A write the program cuts short: the controller is reset once the DMA count has run out.
void cut_short_write(Rig& rig, int cylinder, int head, int r) {
    write_sector(rig, cylinder, head, r, 7, 100);
    for (int i = 0; i < 2000000 && rig.dma_count() != 0xFFFF; ++i) {}
    port_out(0x3F2, 0x18);
    rig.spend(10 * NS_PER_MS);
    port_out(0x3F2, 0x1C);
    rig.wait_irq();
    rig.sense_interrupt();
    rig.select(0);
}

TEST(IncrementalSave, EachSaveIsTheFullSaveAndEncodesOnlyWhatChanged) {
    for (pc::ImageFormat format : {pc::ImageFormat::MFI, pc::ImageFormat::HFE}) {
        SCOPED_TRACE(pc::image_format_name(format));
        const std::string path = flux_image(format, std::string("disk.") + pc::image_format_name(format));
        Rig rig(path);
        // What the session makes of the loaded tracks in the background, made.
        while (!rig.disk().saved.loaded_blocks_made()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        rig.select(0);
        struct Step {
            const char* what;
            std::function<void()> run;
            long encoded;  // tracks encoded by the save after it
        };
        const Step steps[] = {
            // Even the first save of a session encodes only the track it changed: the blocks
            // of the tracks as loaded were made while the session started.
            {"format", [&] { format_track(rig, 2, 1, 9, 0xE5); }, 1},
            {"write", [&] { write_sector(rig, 2, 0, 5, 3); rig.finish(); }, 1},
            {"write on the formatted track", [&] { write_sector(rig, 2, 1, 4, 4); rig.finish(); }, 1},
            {"cut-short write", [&] { cut_short_write(rig, 40, 1, 18); }, 1},
            // The file grows by two cylinders: their three unformatted tracks are new too.
            {"format past the last track", [&] { format_track(rig, 81, 0, 18, 0xF6); }, 4},
            {"same format again", [&] { format_track(rig, 81, 0, 18, 0xF6); }, 0},
        };
        for (const Step& s : steps) {
            SCOPED_TRACE(s.what);
            const long before = rig.disk().saved.encoded();
            s.run();
            EXPECT_EQ(rig.disk().saved.encoded() - before, s.encoded);
            EXPECT_FALSE(rig.disk().changed);  // saved
            EXPECT_TRUE(read_file(path) == fresh_save(rig.disk(), format));
        }
        // And the file holds what the controller wrote.
        pc::ImageFormat f = pc::ImageFormat::UNKNOWN;
        std::string error;
        std::unique_ptr<pc::Disk> back = pc::load_image(path, &f, &error);
        ASSERT_TRUE(back) << error;
        for (int c : {2, 40, 81})
            for (int h : {0, 1})
                EXPECT_EQ(pc::scan_track(back->track(c, h)).size(), pc::scan_track(rig.disk().track(c, h)).size())
                    << c << "/" << h;
    }
}

// A raw image keeps each track's sectors from the last save and judges again only the tracks
// a command changed; what it writes is what a save from nothing writes.
TEST(IncrementalSave, RawSavesKeepTheSectorsOfUnchangedTracks) {
    const std::string path = flux_image(pc::ImageFormat::RAW, "disk.img");
    Rig rig(path);
    rig.select(0);
    struct Step {
        const char* what;
        std::function<void()> run;
        long encoded;
    };
    const Step steps[] = {
        {"format", [&] { format_track(rig, 2, 1, 18, 0xE5); }, 160},
        {"write", [&] { write_sector(rig, 2, 0, 5, 3); rig.finish(); }, 1},
        {"write on the formatted track", [&] { write_sector(rig, 2, 1, 4, 4); rig.finish(); }, 1},
        {"same write again", [&] { write_sector(rig, 2, 1, 4, 4); rig.finish(); }, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        const long before = rig.disk().saved.encoded();
        s.run();
        EXPECT_EQ(rig.disk().saved.encoded() - before, s.encoded);
        EXPECT_FALSE(rig.disk().changed);
        EXPECT_TRUE(read_file(path) == fresh_save(rig.disk(), pc::ImageFormat::RAW));
    }
    // A track a raw image cannot hold is refused as before, whatever was kept.
    rig.disk().track(7, 0).bytes[600] ^= 0xFF;
    std::string content, error;
    EXPECT_FALSE(pc::encode_image(rig.disk(), pc::ImageFormat::RAW, &content, &error));
    EXPECT_NE(error.find("cylinder 7 head 0"), std::string::npos) << error;
}

TEST(IncrementalSave, TracksAreDecodedWhenFirstRead) {
    for (pc::ImageFormat format : {pc::ImageFormat::MFI, pc::ImageFormat::HFE}) {
        SCOPED_TRACE(pc::image_format_name(format));
        const std::string path = flux_image(format, std::string("lazy.") + pc::image_format_name(format));
        Rig rig(path);
        EXPECT_TRUE(rig.disk().is_pending(0, 0));
        rig.select(0);
        rig.seek(30, 1);
        rig.dma(0x46, 512);
        rig.data_command(0x46, 1, 30, 1, 7, 2, 7);
        std::vector<int> r = rig.finish();
        ASSERT_EQ(r.size(), 7u);
        EXPECT_EQ(r[0] & 0xC0, 0);
        EXPECT_FALSE(rig.disk().is_pending(30, 1));
        EXPECT_TRUE(rig.disk().is_pending(30, 0));
        EXPECT_TRUE(rig.disk().is_pending(79, 1));
    }
}

}  // namespace
}  // namespace fdctest
