// Random sessions on every format that is written: a few writes, formats (some cut short by
// the DMA count) and direct edits of a track's bytes, then the save at exit. Reloaded, the
// file gives the disk as it was before the save; or the session named what the file cannot
// hold, left it untouched and saved the whole disk beside it, and that file gives it.
#include <functional>
#include <random>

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

// Cut short where the count runs out, then out of the reset as the program comes out of it.
void cut_and_recover(Rig& rig) {
    fdctest::reset_when_count_runs_out(rig);
    // Out of the reset as the program comes out of it: its interrupt sensed for each
    // drive, SPECIFY again, the head recalibrated.
    for (int d = 0; d < 4; ++d) rig.sense_interrupt();
    rig.select(0);
    rig.send({0x07, 0x00});
    rig.wait_irq();
    rig.sense_interrupt();
}

using Rng = std::mt19937;
int pick(Rng& g, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); }

// FORMAT of the track under head 0: `count` sectors of size code `n`, the table cut short
// after `sent` IDs when fewer than `count`.
void format(Rig& rig, int c, int count, int n, int gap, int sent) {
    std::vector<std::uint8_t> table;
    for (int r = 1; r <= count; ++r)
        table.insert(table.end(), {static_cast<std::uint8_t>(c), 0, static_cast<std::uint8_t>(r),
                                   static_cast<std::uint8_t>(n)});
    rig.fill_memory(BUFFER, table);
    rig.dma(0x4A, 4 * sent);
    rig.send({0x4D, 0x00, n, count, gap, 0xE5});
    if (sent < count) cut_and_recover(rig);
    else rig.finish();
}

void write_sector(Rig& rig, int c, int r, std::uint32_t seed, int bytes_sent) {
    rig.fill_memory(BUFFER, pattern_bytes(512, seed));
    rig.dma(0x4A, bytes_sent);
    rig.data_command(0x45, 0, c, 0, r, 2, r);
    if (bytes_sent < 512) cut_and_recover(rig);
    else rig.finish();
}

// One random change to cylinders 0-3 of head 0, said in `what`.
void random_change(Rig& rig, Rng& g, std::string* what) {
    const int c = pick(g, 0, 3);
    rig.seek(c);
    switch (pick(g, 0, 3)) {
    case 0: {
        const int r = pick(g, 1, 18), sent = pick(g, 0, 3) ? 512 : pick(g, 1, 511);
        write_sector(rig, c, r, static_cast<std::uint32_t>(g()), sent);
        *what += "write c" + std::to_string(c) + " r" + std::to_string(r) + " " + std::to_string(sent) + "; ";
        break;
    }
    case 1:
    case 2: {
        const int n = pick(g, 1, 3), count = pick(g, 1, n == 1 ? 26 : n == 2 ? 22 : 10);
        const int gap = pick(g, 0x08, 0x6C), sent = pick(g, 0, 2) ? count : pick(g, 1, count);
        format(rig, c, count, n, gap, sent);
        *what += "format c" + std::to_string(c) + " " + std::to_string(count) + "x" + std::to_string(n) + " gap " +
                 std::to_string(gap) + " sent " + std::to_string(sent) + "; ";
        break;
    }
    default: {
        // A direct edit of the track's bytes, as a tool of the machine makes it.
        Track& t = rig.disk().track(c, 0);
        if (t.empty()) break;
        const std::size_t at = static_cast<std::size_t>(pick(g, 0, static_cast<int>(t.size()) - 1));
        t.bytes[at] ^= static_cast<std::uint8_t>(pick(g, 1, 255));
        rig.disk().changed = true;
        *what += "byte " + std::to_string(at) + " of c" + std::to_string(c) + "; ";
    }
    }
}

std::string sectors_of(const Disk& d) {
    std::string out;
    for (int c = 0; c < DISK_MAX_CYLINDERS; ++c)
        for (int h = 0; h < 2; ++h) out += findings(d.track(c, h));
    return out;
}

std::string whole(const Disk& d) { return describe_disk(d) + sectors_of(d); }

struct Case {
    ImageFormat format;
    const char* extension;
};
const Case FORMATS[] = {{ImageFormat::RAW, ".img"}, {ImageFormat::IMD, ".imd"}, {ImageFormat::DMK, ".dmk"},
                        {ImageFormat::HFE, ".hfe"}, {ImageFormat::MFI, ".mfi"}, {ImageFormat::SCP, ".scp"}};
constexpr int ROUNDS = 6;

// A session on a 1.44M disk saved as `f` at `stem`disk.ext: `changes` made, the save at
// exit, and the file (or the one beside it) reloaded against the disk before the save. What
// the session said comes back.
std::string session_survives(const Case& f, const std::string& stem, const std::function<void(Rig&)>& changes) {
    const StandardGeometry* geometry = geometry_by_name("1.44M");
    const std::vector<std::uint8_t> image = pattern_bytes(static_cast<std::size_t>(geometry->image_bytes), 7);
    const std::string path = stem + "disk" + f.extension;
    for (const char* e : {".hfe", ".mfi", ".scp", "-2.hfe", "-2.mfi", "-2.scp"}) unlink((stem + "disk" + e).c_str());
    std::string err;
    EXPECT_TRUE(save_image(standard_disk(*geometry, image.data()), path, f.format, &err)) << err;

    std::vector<std::string> notices;
    Disk before;
    {
        Rig rig(path, 4);
        rig.select(0);
        changes(rig);
        rig.end_session(&notices);
        before = rig.disk();
    }
    std::string said;
    for (const std::string& n : notices) said += n + "\n";
    SCOPED_TRACE(said);

    // A change the file cannot hold is named, and the whole disk is in the file beside it
    // (the file itself may hold the changes before that one).
    std::string kept_in = path;
    if (said.find("cannot hold the changes (") != std::string::npos) {
        const std::size_t beside = said.find("beside it as ");
        EXPECT_NE(beside, std::string::npos) << "the whole disk was not kept";
        if (beside == std::string::npos) return said;
        kept_in = said.substr(beside + 13, said.find('\n', beside) - beside - 13);
    }
    ImageFormat got = ImageFormat::UNKNOWN;
    std::unique_ptr<Disk> after = load_image(kept_in, &got, &err);
    EXPECT_TRUE(after) << err;
    if (!after) return said;
    if (!format_of(got).capacity.sectors_only) {
        EXPECT_EQ(whole(*after), whole(before));
    } else {
        EXPECT_EQ(sectors_of(*after), sectors_of(before));
        if (describe_disk(*after) != describe_disk(before)) {
            EXPECT_NE(said.find("gaps not kept, "), std::string::npos);
        }
    }
    return said;
}

TEST(RandomEdits, ReloadGivesTheDiskOrTheLossIsNamedAndTheDiskKeptBeside) {
    Rng g(2027);
    for (const Case& f : FORMATS)
        for (int round = 0; round < ROUNDS; ++round) {
            std::string what;
            const std::string stem = scratch_dir() + "/random-" + std::to_string(round) + f.extension + "-";
            const std::string said = session_survives(f, stem, [&](Rig& rig) {
                for (int k = pick(g, 1, 3); k > 0; --k) random_change(rig, g, &what);
            });
            if (::testing::Test::HasFailure()) {
                ADD_FAILURE() << f.extension << " round " << round << ": " << what;
                return;
            }
        }
}

// A write cut short in a sector of a track formatted with more sectors than a turn holds:
// the flux written back does not give the same track, so a capture's file does not hold it,
// and the disk goes beside it whole.
TEST(RandomEdits, ACaptureThatCannotHoldAWriteSaysSoAndKeepsTheDiskBeside) {
    const std::string said = session_survives({ImageFormat::SCP, ".scp"}, scratch_dir() + "/long-track-", [](Rig& rig) {
        rig.seek(2);
        format(rig, 2, 22, 2, 65, 22);
        write_sector(rig, 2, 20, 99, 419);
    });
    EXPECT_NE(said.find("cannot hold the changes (cylinder 2 head 0: not kept as it is"), std::string::npos) << said;
}

}  // namespace
}  // namespace pc
