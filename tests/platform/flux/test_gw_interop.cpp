// Against the Greaseweazle host tools (the peer in ../shared/peers/gw): for every standard
// PC geometry, its SCP and KryoFlux files convert here to the same raw image, our SCP
// decodes there to the same bytes, and its captures made worse (jitter, a slow drive, an
// uneven speed) still decode here to the same bytes. Skipped when the peer cannot run.
#include <cstdlib>
#include <sys/stat.h>

#include "flux_fixture.h"
#include "platform/formats/image_file.h"
#include "platform/formats/convert.h"
#include "platform/report/disk_text.h"
#include "platform/session/save_image.h"
#include "platform/session/convert_output.h"

namespace pc::fluxtest {
namespace {

// Each geometry gets its own folder under the scratch directory, filled once per process with a
// patterned image, our SCP of it and what the peer makes of both. The first test converts the
// peer's files here and compares whole images as strings; it also compares what the peer read from
// our SCP. The second takes the peer's SCP for three of the geometries, disturbs the flux in
// memory, saves it and converts that file back. Both tests need the shared files, so each asks for
// them after checking that the peer runs.
const std::string GW = gw_path();

// The probe starts an external program, so the static keeps its answer for both tests.
bool gw_runs() {
    static const bool ok = std::system((GW + " convert --help >/dev/null 2>&1").c_str()) == 0;
    return ok;
}

// The peer's name also names the geometry's folder, and the second test reaches its files by that
// name, so its cases must use names listed here.
struct Geometry {
    const char* ours;
    const char* theirs;
} const GEOMETRIES[] = {
    {"160K", "ibm.160"}, {"180K", "ibm.180"}, {"320K", "ibm.320"},  {"360K", "ibm.360"},
    {"720K", "ibm.720"}, {"1.2M", "ibm.1200"}, {"1.44M", "ibm.1440"}, {"1.68M", "ibm.dmf"},
    {"2.88M", "ibm.2880"},
};

std::string dir_of(const Geometry& g) { return scratch() + "/" + g.theirs; }

// Runs the peer's conversions for every geometry once, several at a time.
void make_peer_files() {
    // Set before the work is done, so a setup that fails is reported once and not tried again by
    // the second test.
    static bool done = false;
    if (done) return;
    done = true;
    std::string jobs;
    for (const Geometry& g : GEOMETRIES) {
        const std::string d = dir_of(g);
        ::mkdir(d.c_str(), 0755);
        ::mkdir((d + "/kf").c_str(), 0755);
        const StandardGeometry* sg = geometry_by_name(g.ours);
        std::vector<std::uint8_t> img = image_pattern(static_cast<std::size_t>(sg->image_bytes), 17);
        write_file(d + "/disk.img", std::string(img.begin(), img.end()));
        std::string err;
        // Made before any job starts, because the third job below reads it. The three jobs of a
        // geometry read nothing from each other, so they can run in any order.
        EXPECT_EQ(test::convert_forced(d + "/disk.img", d + "/ours.scp", false, &err), 0) << err;
        const std::string f = " --format=" + std::string(g.theirs) + " ";
        jobs += GW + " convert" + f + d + "/disk.img " + d + "/gw.scp\n";
        jobs += GW + " convert" + f + d + "/disk.img " + d + "/kf/track00.0.raw\n";
        jobs += GW + " convert" + f + d + "/ours.scp " + d + "/gw-back.img\n";
    }
    write_file(scratch() + "/jobs", jobs);
    // With -I each line of the job file is one command. The paths go in unquoted, so the scratch
    // path must hold no blanks or quotes.
    const std::string cmd = "xargs -P 6 -I{} sh -c '{} >/dev/null 2>&1' < " + scratch() + "/jobs";
    // xargs exits nonzero when any of its commands fails, so this one check covers all 27 jobs,
    // three for each of nine geometries.
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

std::string converted(const std::string& from, const std::string& to) {
    std::string err;
    EXPECT_EQ(test::convert_forced(from, to, false, &err), 0) << err;
    return read_file(to);
}

TEST(GwInterop, EveryGeometryBothWaysByteIdentical) {
    if (!gw_runs()) GTEST_SKIP() << "the peer gw does not run here (python3 and its packages)";
    make_peer_files();
    for (const Geometry& g : GEOMETRIES) {
        const std::string d = dir_of(g);
        const std::string img = read_file(d + "/disk.img");
        EXPECT_TRUE(converted(d + "/gw.scp", d + "/from-scp.img") == img) << g.ours << " SCP";
        EXPECT_TRUE(converted(d + "/kf", d + "/from-kf.img") == img) << g.ours << " KryoFlux folder";
        // Naming one stream must bring in the whole set: the result is compared with the full
        // image, not with one track.
        EXPECT_TRUE(converted(d + "/kf/track01.0.raw", d + "/from-kf1.img") == img) << g.ours << " one stream file";
        EXPECT_TRUE(read_file(d + "/gw-back.img") == img) << g.ours << ": our SCP in gw";
    }
}

TEST(GwInterop, WorseCapturesStillDecodeIdentically) {
    if (!gw_runs()) GTEST_SKIP() << "the peer gw does not run here (python3 and its packages)";
    make_peer_files();
    const Capture all = {.slow = 1.02, .wobble = 0.015, .interval_jitter = 0.06, .seed = 8};
    const struct {
        const char* name;
        Capture k;
    } cases[] = {
        {"ibm.1440", all},
        {"ibm.360", all},
        {"ibm.2880", all},
    };
    for (const auto& [name, k] : cases) {
        const std::string d = scratch() + "/" + name;
        const std::string img = read_file(d + "/disk.img");
        {
            std::string err;
            std::unique_ptr<Disk> disk = load_image(d + "/gw.scp", nullptr, &err);
            ASSERT_TRUE(disk) << err;
            // A copy, so that the revolutions can be overwritten below without touching the disk
            // that was loaded.
            auto f = std::make_shared<FluxDisk>(*flux_of(*disk));
            int n = 0;
            for (FluxTrack& t : f->tracks)
                for (FluxRevolution& r : t.revs) {
                    Capture kk = k;
                    // The counter runs on across tracks and revolutions, giving seeds 8, 9, 10 and
                    // so on; with one seed for all, the noise would repeat from revolution to
                    // revolution.
                    kk.seed += static_cast<std::uint32_t>(n++);
                    r = perturb(r, kk);
                }
            Disk worse_disk;
            flux_attach(&worse_disk, f);
            const std::string out = d + "/worse.scp";
            ASSERT_TRUE(save_image(worse_disk, out, ImageFormat::SCP, &err)) << err;
            EXPECT_TRUE(converted(out, d + "/worse.img") == img)
                << name << " slow " << k.slow << " wobble " << k.wobble << " jitter " << k.interval_jitter;
        }
    }
}

}  // namespace
}  // namespace pc::fluxtest
