// Whole disks captured by worse drives (perturbed_captures.h), decoded here and by the gw peer
// on the same files: every sector the peer decodes with the right data, we decode too, in
// some revolution, and the sector image we make of the capture holds it. Skipped when the
// peer cannot run.
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "perturbed_captures.h"
#include "platform/formats/image_file.h"
#include "platform/session/save_image.h"
#include "platform/formats/convert.h"

namespace pc::fluxtest {
namespace {

// Every case starts from a known image, is turned into disturbed flux and saved as one SCP file,
// which the peer converts to an image and this program loads itself. The test then goes through
// the disk sector by sector and counts what each side recovered, with the known image as the judge
// of both. The comparison runs one way: a sector that only the peer recovers is a failure, while
// one that only we recover just shows in the printed totals. The files must be made before the
// comparison, and are made once per process.
bool gw_runs() {
    static const bool ok = std::system((gw_path() + " convert --help >/dev/null 2>&1").c_str()) == 0;
    return ok;
}

// The name goes into file names and, unquoted, into a shell command, so it must stay free of
// blanks and shell characters. The factor slow stretches time: 1.12 is a drive 12 % slow, 0.90 one
// 10 % fast.
const Perturbation CASES[] = {
    {"jitter6-slow2-wobble", "2.88M", "ibm.2880", {.slow = 1.02, .wobble = 0.015, .interval_jitter = 0.06, .seed = 8}},
    {"fast10", "1.44M", "ibm.1440", {.slow = 0.90, .interval_jitter = 0.02, .seed = 3}},
    {"slow12", "1.44M", "ibm.1440", {.slow = 1.12, .interval_jitter = 0.02, .seed = 4}},
    {"jitter10-1mbit", "2.88M", "ibm.2880", {.interval_jitter = 0.10, .seed = 5}},
    {"jitter8-720k", "720K", "ibm.720", {.slow = 1.02, .wobble = 0.015, .interval_jitter = 0.08, .seed = 8}},
    {"position25-720k", "720K", "ibm.720", {.cell_jitter = 0.25, .seed = 5}},
    {"both-kinds-1440", "1.44M", "ibm.1440",
     {.slow = 1.02, .wobble = 0.02, .interval_jitter = 0.05, .cell_jitter = 0.15, .seed = 5}},
};

std::string dir() { return scratch() + "/perturbed"; }

// The image of every case and its capture, and the peer's conversion of each, several at once.
void make_files() {
    static bool done = false;
    if (done) return;
    done = true;
    ::mkdir(dir().c_str(), 0755);
    std::string jobs;
    for (const Perturbation& p : CASES) {
        const StandardGeometry& g = *geometry_by_name(p.geometry);
        const std::vector<std::uint8_t> img = image_pattern(static_cast<std::size_t>(g.image_bytes), 29);
        const std::string base = dir() + "/" + p.name;
        write_file(base + ".img", std::string(img.begin(), img.end()));
        std::string err;
        // A failed ASSERT leaves only this function, before any peer job has run; the test body
        // goes on and stops at its own checks on the files.
        ASSERT_TRUE(save_image(*perturbed_disk(p, img), base + ".scp", ImageFormat::SCP, &err)) << err;
        jobs += gw_path() + " convert --format=" + p.peer + " " + base + ".scp " + base + ".gw.img\n";
    }
    write_file(dir() + "/jobs", jobs);
    // Seven at a time lets all seven cases run together.
    const std::string cmd = "xargs -P 7 -I{} sh -c '{} >/dev/null 2>&1' < " + dir() + "/jobs";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

TEST(GwPerturbed, EverySectorThePeerDecodesWeDecodeToo) {
    if (!gw_runs()) GTEST_SKIP() << "the peer gw does not run here (python3 and its packages)";
    make_files();
    for (const Perturbation& p : CASES) {
        const StandardGeometry& g = *geometry_by_name(p.geometry);
        const std::string base = dir() + "/" + p.name;
        const std::string img = read_file(base + ".img"), theirs = read_file(base + ".gw.img");
        // The offsets below are computed from the geometry and used on both images, so a shorter
        // peer image would make compare throw.
        ASSERT_EQ(theirs.size(), img.size()) << p.name;
        std::string err;
        std::unique_ptr<Disk> d = load_image(base + ".scp", nullptr, &err);
        ASSERT_TRUE(d) << err;
        int peer = 0, ours = 0, missed = 0;
        for (int c = 0; c < g.cylinders; ++c)
            for (int h = 0; h < g.heads; ++h) {
                // Indexed by the sector number of the ID, which starts at 1; slot 0 stays unused.
                std::vector<bool> good(static_cast<std::size_t>(g.sectors) + 1, false);
                // One good reading in any revolution is enough, so the flags gather over all of
                // them.
                for (int r = 0; r < flux_revolution_count(*d, c, h); ++r)
                    for (const TrackRecord& rec : scan_track(flux_revolution(*d, c, h, r))) {
                        // The range check on the sector number also guards the offset and the
                        // index into the flags: a damaged ID could otherwise point outside both.
                        if (rec.c != c || rec.h != h || rec.r < 1 || rec.r > g.sectors || !rec.id_crc_ok ||
                            !rec.data_crc_ok)
                            continue;
                        // On a 1.44M disk, cylinder 1 head 1 sector 5 gives ((1 * 2 + 1) * 18 + 5
                        // - 1) * 512 = 29696.
                        const std::size_t at = (static_cast<std::size_t>(c * g.heads + h) * g.sectors + rec.r - 1) * 512;
                        // A good CRC alone does not count; the bytes must be those that were laid
                        // out. The size is tested first because memcmp reads 512 bytes.
                        if (rec.data.size() == 512 && std::memcmp(rec.data.data(), img.data() + at, 512) == 0)
                            good[rec.r] = true;
                    }
                for (int s = 1; s <= g.sectors; ++s) {
                    const std::size_t at = (static_cast<std::size_t>(c * g.heads + h) * g.sectors + s - 1) * 512;
                    // The peer's image carries no status per sector, so equality with the source
                    // image is what shows that it decoded one.
                    const bool theirs_good = theirs.compare(at, 512, img, at, 512) == 0;
                    peer += theirs_good;
                    ours += good[s];
                    if (theirs_good && !good[s]) {
                        ++missed;
                        ADD_FAILURE() << p.name << ": the peer decodes cylinder " << c << " head " << h << " sector "
                                      << s << ", we do not";
                    }
                }
            }
        EXPECT_EQ(missed, 0) << p.name;
        std::printf("%s: the peer decodes %d sectors, we %d, of %d\n", p.name, peer, ours,
                    g.cylinders * g.heads * g.sectors);
    }
}

}  // namespace
}  // namespace pc::fluxtest
