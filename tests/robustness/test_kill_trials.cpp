// SIGKILL in the middle of sessions that format a diskette track after track. The program
// saves the image after every format, so a kill can land in the middle of a save. Whatever the
// moment, the image file must load and hold one whole state of the session: the old content
// with the first n tracks (in file order) formatted, for some n; never a mix inside a track, a
// short file, or a temporary file in its place. A later run must start on it as usual.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "robustness/storm_support.h"

namespace {

#if DISKLENS_SANITIZED
constexpr int TRIAL_DIVISOR = 6;
#else
constexpr int TRIAL_DIVISOR = 1;
#endif
constexpr int AT_ONCE = 8;
constexpr std::size_t TRACK_BYTES = 18 * 512;
constexpr std::size_t DISK_BYTES = 160 * TRACK_BYTES;
constexpr std::uint8_t FORMAT_FILL = 0xE6;  // what the format dialog offers by default

// Cylinders formatted on both sides: two saves of the whole image each.
std::string format_script(int cylinders) {
    std::string keys;
    const std::string format_with_defaults = "9<Enter><Enter><Enter><Enter><Enter><Enter><Esc>";
    for (int c = 0; c < cylinders; ++c)
        keys += "3" + std::to_string(c) + "<Enter>" + format_with_defaults + "4" + format_with_defaults + "4";
    return keys;
}

// Old content no format can produce: random bytes, as a raw 1.44 MB image.
std::string old_content() {
    std::mt19937 random(1222);
    std::string bytes(DISK_BYTES, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

// The sectors of an image, in raw file order (an HFE image goes through a raw save).
std::string sectors_of(const std::string& path, const std::string& dir, std::string* error) {
    pc::ImageFormat format = pc::ImageFormat::UNKNOWN;
    auto disk = pc::load_image(path, &format, error);
    if (!disk) return {};
    if (format == pc::ImageFormat::RAW) return storm::read_file(path);
    std::string raw = dir + "/sectors.raw";
    if (!pc::save_image(*disk, raw, pc::ImageFormat::RAW, error)) return {};
    std::string bytes = storm::read_file(raw);
    unlink(raw.c_str());
    return bytes;
}

// How many leading tracks are formatted, when `now` is one state of the session; else -1.
int formatted_tracks(const std::string& now, const std::string& old, int cylinders) {
    if (now.size() != old.size()) return -1;
    std::size_t t = 0;
    const std::string fill(TRACK_BYTES, static_cast<char>(FORMAT_FILL));
    while (t < 2 * static_cast<std::size_t>(cylinders) && now.compare(t * TRACK_BYTES, TRACK_BYTES, fill) == 0) ++t;
    if (now.compare(t * TRACK_BYTES, std::string::npos, old, t * TRACK_BYTES, std::string::npos) != 0) return -1;
    return static_cast<int>(t);
}

pid_t start(const std::string& image, const std::string& keys_file) {
    pid_t pid = fork();
    if (pid == 0) {
        execl(DISKLENS_BINARY, DISKLENS_BINARY, "--drive-a", image.c_str(), "--keys-file", keys_file.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

struct ImageCase {
    const char* name;  // the image's file name: its extension gives the format
    pc::ImageFormat format;
    int cylinders;  // an HFE save costs more: its sessions are shorter
    int trials;
};

class KillTrials : public ::testing::TestWithParam<ImageCase> {};

TEST_P(KillTrials, AKilledSessionLeavesAWholeImage) {
    const ImageCase& setup = GetParam();
    const std::string old = old_content();
    std::string work = storm::make_temp_dir("kill");
    ASSERT_FALSE(work.empty());
    std::string keys_file = work + "/keys";
    ASSERT_TRUE(storm::write_file(keys_file, format_script(setup.cylinders)));

    // The image's old bytes in this format.
    std::string error;
    std::string old_file;
    {
        std::string raw = work + "/old.img";
        ASSERT_TRUE(storm::write_file(raw, old));
        pc::ImageFormat raw_format = pc::ImageFormat::UNKNOWN;
        auto disk = pc::load_image(raw, &raw_format, &error);
        ASSERT_TRUE(disk) << error;
        std::string path = work + "/old." + (setup.format == pc::ImageFormat::RAW ? "img" : "hfe");
        ASSERT_TRUE(pc::save_image(*disk, path, setup.format, &error)) << error;
        old_file = storm::read_file(path);
    }

    // Whole sessions first, as many at once as the trials run (so that they meet the same
    // load): each ends with every track it formats, and the slowest sets the span in which
    // the kills land.
    auto t0 = std::chrono::steady_clock::now();
    int status = 0;
    std::vector<std::pair<std::string, pid_t>> wholes;
    for (int i = 0; i < AT_ONCE; ++i) {
        std::string dir = work + "/whole" + std::to_string(i);
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        std::string image = dir + "/" + setup.name;
        ASSERT_TRUE(storm::write_file(image, old_file));
        wholes.emplace_back(dir, start(image, keys_file));
    }
    for (const auto& [dir, pid] : wholes) {
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    auto span = std::chrono::steady_clock::now() - t0;
    for (const auto& [dir, pid] : wholes)
        EXPECT_EQ(formatted_tracks(sectors_of(dir + "/" + setup.name, dir, &error), old, setup.cylinders),
                  2 * setup.cylinders)
            << error;
    auto span_us = std::chrono::duration_cast<std::chrono::microseconds>(span).count() * 11 / 10;

    std::mt19937 random(20261222u + static_cast<unsigned>(setup.format));
    std::vector<int> states_seen;
    const int trials = setup.trials / TRIAL_DIVISOR;
    for (int first = 0; first < trials; first += AT_ONCE) {
        struct Run {
            std::string dir, image;
            long kill_us;
            pid_t pid;
        };
        std::vector<Run> runs;
        for (int i = first; i < std::min(trials, first + AT_ONCE); ++i) {
            Run r;
            r.dir = work + "/t" + std::to_string(i);
            ASSERT_EQ(mkdir(r.dir.c_str(), 0700), 0);
            r.image = r.dir + "/" + setup.name;
            ASSERT_TRUE(storm::write_file(r.image, old_file));
            r.kill_us = static_cast<long>(random() % static_cast<unsigned long>(span_us));
            runs.push_back(r);
        }
        std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.kill_us < b.kill_us; });
        auto begun = std::chrono::steady_clock::now();
        for (Run& r : runs) r.pid = start(r.image, keys_file);
        for (Run& r : runs) {
            std::this_thread::sleep_until(begun + std::chrono::microseconds(r.kill_us));
            kill(r.pid, SIGKILL);
        }
        for (Run& r : runs) {
            waitpid(r.pid, &status, 0);
            std::string what = "killed after " + std::to_string(r.kill_us / 1000) + " ms: ";
            int n = formatted_tracks(sectors_of(r.image, r.dir, &error), old, setup.cylinders);
            EXPECT_GE(n, 0) << what << "the image is no state of the session " << error;
            states_seen.push_back(n);
            // Anything else left in the folder is the backup of the image as it was, or a hidden
            // temporary file, never in the image's name.
            for (const std::string& f : storm::list_dir(r.dir)) {
                if (f == setup.name) continue;
                if (f == std::string(setup.name) + ".bak") {
                    EXPECT_EQ(storm::read_file(r.dir + "/" + f), old_file) << what << f;
                    continue;
                }
                EXPECT_EQ(f[0], '.') << what << f;
                EXPECT_NE(f.rfind(std::string(".") + setup.name + ".", 0), std::string::npos) << what << f;
            }
        }
        // A new session on a killed one's folder starts and loads the image, not a leftover.
        const Run& r = runs.front();
        std::string before = storm::read_file(r.image);
        pid_t pid = fork();
        if (pid == 0) {
            execl(DISKLENS_BINARY, DISKLENS_BINARY, "--drive-a", r.image.c_str(), "--keys", "",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(storm::read_file(r.image), before);
    }

    // The kills landed before the first save, between saves and after the last one.
    std::sort(states_seen.begin(), states_seen.end());
    states_seen.erase(std::unique(states_seen.begin(), states_seen.end()), states_seen.end());
    EXPECT_GE(states_seen.size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Formats, KillTrials,
                         ::testing::Values(ImageCase{"d.img", pc::ImageFormat::RAW, 40, 160},
                                           ImageCase{"d.hfe", pc::ImageFormat::HFE, 6, 48}),
                         [](const auto& info) { return info.param.format == pc::ImageFormat::RAW ? "Raw" : "Hfe"; });

}  // namespace
