// Every change the controller can make to a disk, in every image format, survives the save
// at exit: reloaded, the disk shows the same IDs at the same byte positions from the index
// and reads the same sectors; a sector format may only have laid gaps and positions out
// again, and then says so; otherwise the user's file is untouched and the file saved beside
// it holds the disk exactly.
#include "formats_fixture.h"
#include "platform/floppy/fdc_bench.h"
#include "platform/floppy/floppy.h"
#include "platform/formats/capacity.h"
#include "platform/formats/image_file.h"
#include "platform/formats/convert.h"
#include "platform/report/disk_text.h"
#include "platform/session/save_image.h"

namespace pc {
namespace {

using namespace pc::test;
using fdctest::BUFFER;
using fdctest::Rig;

using fdctest::reset_when_count_runs_out;

struct Id {
    int c, h, r, n;
};

// FORMAT of the track under head 0 from an ID table; `table_bytes` < the table cuts it short.
void format(Rig& rig, const std::vector<Id>& ids, int n, int gap, bool mfm = true, int table_bytes = 0) {
    std::vector<std::uint8_t> table;
    for (const Id& i : ids)
        table.insert(table.end(), {static_cast<std::uint8_t>(i.c), static_cast<std::uint8_t>(i.h),
                                   static_cast<std::uint8_t>(i.r), static_cast<std::uint8_t>(i.n)});
    rig.fill_memory(BUFFER, table);
    rig.dma(0x4A, table_bytes ? table_bytes : static_cast<int>(table.size()));
    rig.send({mfm ? 0x4D : 0x0D, 0x00, n, static_cast<int>(ids.size()), gap, 0xE5});
    if (table_bytes) reset_when_count_runs_out(rig);
    else EXPECT_EQ(rig.finish()[0] & 0xC0, 0);
}

std::vector<Id> ids(int count, int n, int c = 0) {
    std::vector<Id> v;
    for (int r = 1; r <= count; ++r) v.push_back({c, 0, r, n});
    return v;
}

void write_sector(Rig& rig, int c, int r, int bytes_sent = 512) {
    rig.fill_memory(BUFFER, fdctest::pattern(512, r));
    rig.dma(0x4A, bytes_sent);
    rig.data_command(0x45, 0, c, 0, r, 2, r);
    if (bytes_sent < 512) reset_when_count_runs_out(rig);
    else EXPECT_EQ(rig.finish()[0] & 0xC0, 0);
}

struct Change {
    const char* name;
    const char* base;  // the geometry of the disk before the change
    int drive_type, rate_code;
    void (*apply)(Rig&);
};

const Change CHANGES[] = {
    {"write", "1.44M", 4, 0, [](Rig& r) { write_sector(r, 0, 5); }},
    {"write-cut-short", "1.44M", 4, 0, [](Rig& r) { write_sector(r, 0, 1, 100); }},
    {"format-gap3", "1.44M", 4, 0, [](Rig& r) { format(r, ids(18, 2), 2, 0x28); }},
    {"format-1024", "1.44M", 4, 0, [](Rig& r) { format(r, ids(9, 3), 3, 0x35); }},
    {"format-fm", "1.44M", 4, 0, [](Rig& r) { format(r, ids(8, 1), 1, 0x20, false); }},
    {"format-odd-ids", "1.44M", 4, 0,
     [](Rig& r) { format(r, {{0, 0, 1, 2}, {0, 0, 1, 2}, {5, 1, 0xF0, 2}, {0, 0, 3, 2}}, 2, 0x54); }},
    {"format-cut-short", "1.44M", 4, 0, [](Rig& r) { format(r, ids(18, 2), 2, 0x6C, true, 4 * 5); }},
    {"format-1mbit", "1.44M", 5, 3, [](Rig& r) { format(r, ids(36, 2), 2, 0x54); }},
    {"40-track-in-1.2M-drive", "360K", 2, 1,
     [](Rig& r) {
         r.seek(2);  // cylinder 1 of the 48 tpi disk
         write_sector(r, 1, 4);
     }},
};

const ImageFormat FORMATS[] = {ImageFormat::RAW, ImageFormat::IMD, ImageFormat::DMK, ImageFormat::HFE,
                               ImageFormat::MFI};
const char* extension(ImageFormat f) {
    switch (f) {
    case ImageFormat::RAW: return ".img";
    case ImageFormat::IMD: return ".imd";
    case ImageFormat::DMK: return ".dmk";
    case ImageFormat::HFE: return ".hfe";
    default: return ".mfi";
    }
}

std::string sectors_of(const Disk& d) {
    std::string out;
    for (int c = 0; c < DISK_MAX_CYLINDERS; ++c)
        for (int h = 0; h < 2; ++h) out += findings(d.track(c, h));
    return out;
}

// The disk as --image-info shows it (IDs, marks, CRCs, positions from the index, rates) and
// every sector as a read gives it.
std::string whole(const Disk& d) {
    return describe_disk(d) + sectors_of(d) + (d.wide_tracks ? "48 tpi\n" : "96 tpi\n");
}

// Where the disk must end up for some of them: sector formats keep a session whose tracks
// only changed gaps in the user's file, and refuse what they cannot hold as sectors.
struct Expected {
    const char* change;
    ImageFormat format;
    bool in_file;
};
const Expected WHERE[] = {
    {"format-gap3", ImageFormat::RAW, true},       {"format-gap3", ImageFormat::IMD, true},
    {"write", ImageFormat::RAW, true},             {"format-1024", ImageFormat::IMD, true},
    {"format-1024", ImageFormat::RAW, false},      {"write-cut-short", ImageFormat::IMD, true},
    {"write-cut-short", ImageFormat::RAW, false},  {"format-1mbit", ImageFormat::IMD, false},
    {"format-1mbit", ImageFormat::HFE, false},     {"format-1mbit", ImageFormat::MFI, true},
    {"40-track-in-1.2M-drive", ImageFormat::RAW, true},
};

TEST(EveryChange, SurvivesTheSaveInEveryFormat) {
    for (const Change& ch : CHANGES)
        for (ImageFormat f : FORMATS) {
            SCOPED_TRACE(std::string(ch.name) + extension(f));
            const std::string stem = scratch_dir() + "/" + ch.name + "-" + image_format_name(f)[0];
            const std::string path = stem + extension(f);
            for (const char* e : {".hfe", ".mfi", "-2.hfe", "-2.mfi"}) unlink((stem + e).c_str());
            const StandardGeometry* g = geometry_by_name(ch.base);
            std::vector<std::uint8_t> image = pattern_bytes(static_cast<std::size_t>(g->image_bytes), 5);
            std::string err;
            ASSERT_TRUE(save_image(standard_disk(*g, image.data()), path, f, &err)) << err;
            const std::string original = read_all(path);

            std::vector<std::string> notices;
            Disk before;
            {
                Rig rig(path, ch.drive_type);
                rig.select(ch.rate_code);
                ch.apply(rig);
                rig.end_session(&notices);
                before = rig.disk();
            }
            std::string said;
            for (const std::string& n : notices) said += n + "\n";

            std::string kept_in = path;
            if (read_all(path) == original) {
                // Untouched: the disk went losslessly beside the file.
                const std::size_t at = said.find("beside it as ");
                ASSERT_NE(at, std::string::npos) << said;
                kept_in = said.substr(at + 13, said.find('\n', at) - at - 13);
            }
            for (const Expected& e : WHERE)
                if (e.change == std::string(ch.name) && e.format == f) {
                    EXPECT_EQ(kept_in == path, e.in_file) << said;
                }
            ImageFormat got = ImageFormat::UNKNOWN;
            std::unique_ptr<Disk> after = load_image(kept_in, &got, &err);
            ASSERT_TRUE(after) << err;
            ASSERT_NE(got, ImageFormat::UNKNOWN);
            if (!format_of(got).capacity.sectors_only) {
                EXPECT_EQ(whole(*after), whole(before)) << said;
            } else {
                EXPECT_EQ(sectors_of(*after), sectors_of(before)) << said;
                EXPECT_EQ(after->wide_tracks, before.wide_tracks);
                if (describe_disk(*after) != describe_disk(before)) {
                    EXPECT_NE(said.find("gaps not kept, "), std::string::npos) << said;
                }
            }
        }
}

}  // namespace
}  // namespace pc
