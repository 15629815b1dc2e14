// The bridge to the host's controller driven with our own controller model as the host's
// chip (model_host.h): whole program sessions through --fdc host give the screens, the
// result bytes and the disk contents the model gives when it is fitted directly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "child_run.h"
#include "model_host.h"
#include "support/scratch.h"

namespace hostfdc_test {
namespace {

// The screens of a screen log, each without the virtual time it was left up at.
std::vector<std::string> screens(const std::string& log) {
    std::vector<std::string> out;
    std::istringstream in(log);
    std::string line, screen;
    while (std::getline(in, line)) {
        if (line.rfind("--- t=", 0) == 0) {
            if (!screen.empty()) out.push_back(screen);
            screen = line.substr(line.find(' ', 6)) + "\n";
            continue;
        }
        screen += line + "\n";
    }
    if (!screen.empty()) out.push_back(screen);
    return out;
}

// A READ ID list row's two times, from the first ID and from the one before (false for
// any other row).
bool row_times(const std::string& row, double* total, double* step) {
    if (row.size() < 21 || row.compare(3, 1, "[") != 0 || row.compare(12, 1, "]") != 0) return false;
    *total = std::atof(row.substr(4, 8).c_str());
    *step = std::atof(row.substr(13, 8).c_str());
    return true;
}

// Screens equal, except the times of READ ID lists, which may differ by the display's last
// digit (0.01 ms): the intervals and their running total are the model's to a few us.
void expect_same_screens(const std::string& host_log, const std::string& model_log) {
    const std::vector<std::string> h = screens(host_log), m = screens(model_log);
    EXPECT_EQ(h.size(), m.size());
    for (std::size_t i = 0; i < std::min(h.size(), m.size()); ++i) {
        std::istringstream hs(h[i]), ms(m[i]);
        std::string hl, ml;
        for (int row = 0; std::getline(hs, hl) && std::getline(ms, ml); ++row) {
            double ht, hd, mt, md;
            if (row_times(hl, &ht, &hd) && row_times(ml, &mt, &md)) {
                EXPECT_NEAR(hd, md, 0.015) << "screen " << i << " row " << row;
                EXPECT_NEAR(ht, mt, 0.015) << "screen " << i << " row " << row;
                EXPECT_EQ(hl.substr(21), ml.substr(21)) << "screen " << i << " row " << row;
            } else {
                EXPECT_EQ(hl, ml) << "screen " << i << " row " << row << "\n" << h[i] << "\n" << m[i];
            }
        }
    }
}

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A 1.44 MB raw image of the built-in diskette, for both runs to start from.
std::string fresh_image(const std::string& dir, const std::string& name) {
    const std::string path = dir + "/" + name;
    RunResult r = run_disklens({"--keys", "", "--save-a", path, "--no-backup"});
    EXPECT_EQ(r.status, 0) << r.err;
    return path;
}

struct Sessions : ::testing::Test {
    std::string dir = scratch::case_dir("hostfdc");
};

// Recalibrate, seek, 24 READ IDs on cylinders 0 and 79, sector reads of N = 2 at several R
// and counts, a raw track and the K4 check of a disk that is not K4: the same screens (the
// READ ID times to the display's last digit), the same SENSE DRIVE STATUS included (WP, as
// writes are off).
TEST_F(Sessions, ReadsGiveTheModelsScreens) {
    auto far = std::make_shared<FarController>();
    Installed installed(far, dir);
    const std::string keys =
        "05<Esc>0379<Enter>5<Space><Esc>"
        "61<Enter><Enter><Enter><Enter><Enter><Esc>"
        "65<Enter><Enter>2<Enter><Enter><Enter><Esc>"
        "618<Enter><Enter><Enter>0<Enter><Enter><Esc>"
        "<F10><Esc>I";
    ChildRun host = run_in_child({"--fdc", "host", "--k4", "--keys", keys});
    ChildRun model = run_in_child({"--k4", "--read-only-a", "--keys", keys});
    EXPECT_EQ(host.status, 0) << host.err;
    expect_same_screens(host.log, model.log);
    EXPECT_EQ(host.screen, model.screen);
    EXPECT_NE(host.err.find("--fdc host: the disk in the host's drive is not written"), std::string::npos) << host.err;
}

struct Pair {
    ChildRun host, model;
    std::string far_image, model_image, before;
};

// The same keys on an image behind the far controller (through the bridge) and on a copy
// of it in the model (write-protected when writes are not allowed).
Pair run_pair(const std::string& dir, const std::string& keys, bool allowed, const std::string& tag) {
    Pair p;
    p.far_image = fresh_image(dir, tag + "-far.img");
    p.model_image = fresh_image(dir, tag + "-model.img");
    p.before = file_text(p.far_image);
    auto far = std::make_shared<FarController>(std::vector<std::string>{"--drive-a", p.far_image});
    Installed installed(far, dir);
    std::vector<std::string> host_args = {"--fdc", "host", "--keys", keys};
    std::vector<std::string> model_args = {"--drive-a", p.model_image, "--no-backup", "--keys", keys};
    if (allowed) host_args.push_back("--host-write");
    else model_args.push_back("--read-only-a");
    p.host = run_in_child(host_args);
    p.model = run_in_child(model_args);
    EXPECT_EQ(p.host.status, 0) << p.host.err;
    return p;
}

// Write and format with their results and a read-back: without --host-write they answer NW
// and the image stays as it was, cut-short variants included; with it, the model's answers
// and the model's image afterwards.
TEST_F(Sessions, WritesOnlyWithHostWrite) {
    const std::string keys =
        "380<Enter>61<Enter><Enter><Enter><Enter><Enter><Esc>"  // the buffer from cylinder 80
        "378<Enter>7<Enter><Enter><Enter><Enter><Enter><Enter><Esc>"
        "377<Enter>93<Enter>9<Enter><Enter><Enter><Enter><Enter><Esc>5<Esc>"
        "378<Enter>61<Enter><Enter>2<Enter><Enter><Enter><Esc>";
    const std::string cut_short =
        "7<Enter><Enter><Enter><Enter><Enter>n<Enter>700<Enter>n<Enter>"
        "92<Enter>18<Enter><Enter><Enter><Enter>n<Enter>20<Enter>";
    Pair refused = run_pair(dir, keys + cut_short, false, "refused");
    expect_same_screens(refused.host.log, refused.model.log);
    EXPECT_EQ(file_text(refused.far_image), refused.before);

    Pair allowed = run_pair(dir, keys, true, "allowed");
    expect_same_screens(allowed.host.log, allowed.model.log);
    EXPECT_EQ(file_text(allowed.far_image), file_text(allowed.model_image));
    EXPECT_NE(file_text(allowed.far_image), allowed.before);
}

// A cut-short write or format: the program resets the chip when its DMA count runs out. In
// non-DMA mode the chip asks for each byte one byte ahead, so the count runs out a byte time
// sooner than in DMA mode and the cut may fall one byte earlier: the disks then differ in
// that byte and the CRC behind it, nowhere else.
TEST_F(Sessions, CutShortWithinAByte) {
    const std::string keys =
        "380<Enter>61<Enter><Enter><Enter><Enter><Enter><Esc>"
        "378<Enter>7<Enter><Enter><Enter><Enter><Enter>n<Enter>700<Enter>n<Enter>"
        "377<Enter>92<Enter>18<Enter><Enter><Enter><Enter>n<Enter>20<Enter>";
    Pair p = run_pair(dir, keys, true, "cut");
    // Neither raw image can hold a cut field: both went losslessly beside it.
    const std::string host_hfe = file_text(p.far_image.substr(0, p.far_image.size() - 4) + ".hfe");
    const std::string model_hfe = file_text(p.model_image.substr(0, p.model_image.size() - 4) + ".hfe");
    ASSERT_FALSE(host_hfe.empty()) << p.host.err;
    ASSERT_EQ(host_hfe.size(), model_hfe.size());
    int differ = 0;
    for (std::size_t i = 0; i < host_hfe.size(); ++i) differ += host_hfe[i] != model_hfe[i];
    EXPECT_LE(differ, 2 * 8);  // two cuts, each a byte and a CRC in cells of both encodings
}

}  // namespace
}  // namespace hostfdc_test
