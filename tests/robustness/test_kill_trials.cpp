// SIGKILL in the middle of runs that write files. A session that formats a diskette track
// after track saves after every format, so a kill can land in the middle of a save: of the
// image in drive A:, of a --save-a file, of the images of two drives. Whatever the moment,
// each file must load and hold one whole state of the session: the old content with the
// first n tracks (in file order) formatted, for some n; never a mix inside a track, a short
// file, or a temporary file in its place; a backup beside it is the file as it was. A
// --convert --force killed at any moment leaves its output as it was or as converted. A
// later run on a killed one's folder starts as usual and leaves no temporary file behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "robustness/storm_support.h"
#include "platform/session/save_image.h"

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

const std::string FORMAT_WITH_DEFAULTS = "9<Enter><Enter><Enter><Enter><Enter><Enter><Esc>";

// Cylinders formatted on both sides: two saves of the whole image each (of each drive's,
// with `two_drives`: drive A:'s cylinder, then drive B:'s).
std::string format_script(int cylinders, bool two_drives) {
    std::string keys;
    auto both_sides = [](int c) {
        return "3" + std::to_string(c) + "<Enter>" + FORMAT_WITH_DEFAULTS + "4" + FORMAT_WITH_DEFAULTS + "4";
    };
    for (int c = 0; c < cylinders; ++c) keys += two_drives ? both_sides(c) + "1" + both_sides(c) + "1" : both_sides(c);
    return keys;
}

// Old content no format can produce: random bytes, as a raw 1.44 MB image.
std::string old_content(unsigned seed) {
    std::mt19937 random(seed);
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

pid_t start(const std::vector<std::string>& args) {
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(DISKLENS_BINARY));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // What the runs say is what the checks look at.
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(126);
        execv(DISKLENS_BINARY, argv.data());
        _exit(127);
    }
    return pid;
}

int wait_status(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

// What the killed runs write: the image in drive A:, a --save-a file (drive A: holding a
// second image of the same content), or the images of both drives.
enum class Writes { IMAGE, SAVE_FILE, TWO_DRIVES };

struct ImageCase {
    const char* label;
    const char* name;  // the file checked: its extension gives the format
    pc::ImageFormat format;
    Writes writes;
    int cylinders;  // an HFE save costs more: its sessions are shorter
    int trials;
};

// The files of one trial folder: each with its old content, what it is checked against.
struct Checked {
    std::string name;
    std::string old_sectors;
};

class KillTrials : public ::testing::TestWithParam<ImageCase> {};

TEST_P(KillTrials, AKilledSessionLeavesWholeFiles) {
    const ImageCase& setup = GetParam();
    const std::string ext = setup.format == pc::ImageFormat::RAW ? ".img" : ".hfe";
    std::string work = storm::make_temp_dir("kill");
    ASSERT_FALSE(work.empty());
    std::string keys_file = work + "/keys";
    ASSERT_TRUE(storm::write_file(keys_file, format_script(setup.cylinders, setup.writes == Writes::TWO_DRIVES)));

    // The old bytes of each file in this format (drive B:'s differ from drive A:'s).
    std::string error;
    std::vector<Checked> files = {{setup.name, old_content(1222)}};
    std::string source;  // drive A:'s image when a --save-a file is what is checked
    if (setup.writes == Writes::SAVE_FILE) source = std::string("source") + ext;
    if (setup.writes == Writes::TWO_DRIVES) files.push_back({std::string("second") + ext, old_content(1223)});
    std::vector<std::string> old_files;
    for (const Checked& f : files) {
        std::string raw = work + "/old.img";
        ASSERT_TRUE(storm::write_file(raw, f.old_sectors));
        auto disk = pc::load_image(raw, nullptr, &error);
        ASSERT_TRUE(disk) << error;
        std::string path = work + "/old" + ext;
        ASSERT_TRUE(pc::save_image(*disk, path, setup.format, &error)) << error;
        old_files.push_back(storm::read_file(path));
    }
    // The files of a folder as a trial starts, and the run that writes them.
    auto populate = [&](const std::string& dir) {
        for (std::size_t i = 0; i < files.size(); ++i)
            if (!storm::write_file(dir + "/" + files[i].name, old_files[i])) return false;
        return source.empty() || storm::write_file(dir + "/" + source, old_files[0]);
    };
    auto args_for = [&](const std::string& dir, const std::string& keys, bool keys_is_file) {
        std::vector<std::string> a;
        if (setup.writes == Writes::SAVE_FILE) a = {"--drive-a", dir + "/" + source, "--save-a", dir + "/" + files[0].name};
        else a = {"--drive-a", dir + "/" + files[0].name};
        if (setup.writes == Writes::TWO_DRIVES) a.insert(a.end(), {"--drive-b", dir + "/" + files[1].name});
        a.insert(a.end(), {keys_is_file ? "--keys-file" : "--keys", keys});
        return a;
    };
    // Every file the trials check, and its backup, is one whole state (its n, or -1).
    auto states = [&](const std::string& dir, const std::string& what, std::vector<int>* seen) {
        for (std::size_t i = 0; i < files.size(); ++i) {
            const std::string path = dir + "/" + files[i].name;
            const int n = formatted_tracks(sectors_of(path, dir, &error), files[i].old_sectors, setup.cylinders);
            EXPECT_GE(n, 0) << what << files[i].name << " is no state of the session " << error;
            if (seen) seen->push_back(n);
            if (storm::read_file(path + ".bak").size() > 0) {
                EXPECT_EQ(storm::read_file(path + ".bak"), old_files[i]) << what << files[i].name << ".bak";
            }
        }
        if (!source.empty()) {
            EXPECT_GE(formatted_tracks(sectors_of(dir + "/" + source, dir, &error), files[0].old_sectors,
                                       setup.cylinders),
                      0)
                << what << source;
        }
    };

    // Whole sessions first, as many at once as the trials run (so that they meet the same
    // load): each ends with every track it formats, and the slowest sets the span in which
    // the kills land.
    auto t0 = std::chrono::steady_clock::now();
    std::vector<std::pair<std::string, pid_t>> wholes;
    for (int i = 0; i < AT_ONCE; ++i) {
        std::string dir = work + "/whole" + std::to_string(i);
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        ASSERT_TRUE(populate(dir));
        wholes.emplace_back(dir, start(args_for(dir, keys_file, true)));
    }
    for (const auto& [dir, pid] : wholes) {
        const int status = wait_status(pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    auto span = std::chrono::steady_clock::now() - t0;
    for (const auto& [dir, pid] : wholes)
        for (std::size_t i = 0; i < files.size(); ++i)
            EXPECT_EQ(formatted_tracks(sectors_of(dir + "/" + files[i].name, dir, &error), files[i].old_sectors,
                                       setup.cylinders),
                      2 * setup.cylinders)
                << files[i].name << " " << error;
    auto span_us = std::chrono::duration_cast<std::chrono::microseconds>(span).count() * 11 / 10;

    std::mt19937 random(20261222u + static_cast<unsigned>(setup.format) * 7 + static_cast<unsigned>(setup.writes));
    std::vector<int> states_seen;
    // Enough trials in the sanitizer build too that the kills land at three moments at least.
    const int trials = std::min(setup.trials, std::max(setup.trials / TRIAL_DIVISOR, 3 * AT_ONCE));
    for (int first = 0; first < trials; first += AT_ONCE) {
        struct Run {
            std::string dir;
            long kill_us;
            pid_t pid;
        };
        std::vector<Run> runs;
        for (int i = first; i < std::min(trials, first + AT_ONCE); ++i) {
            Run r;
            r.dir = work + "/t" + std::to_string(i);
            ASSERT_EQ(mkdir(r.dir.c_str(), 0700), 0);
            ASSERT_TRUE(populate(r.dir));
            r.kill_us = static_cast<long>(random() % static_cast<unsigned long>(span_us));
            runs.push_back(r);
        }
        std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.kill_us < b.kill_us; });
        auto begun = std::chrono::steady_clock::now();
        for (Run& r : runs) r.pid = start(args_for(r.dir, keys_file, true));
        for (Run& r : runs) {
            std::this_thread::sleep_until(begun + std::chrono::microseconds(r.kill_us));
            kill(r.pid, SIGKILL);
        }
        for (Run& r : runs) {
            wait_status(r.pid);
            const std::string what = "killed after " + std::to_string(r.kill_us / 1000) + " ms: ";
            states(r.dir, what, &states_seen);
            // Anything else left in the folder is a file of the run, a backup of one, or a
            // hidden temporary file of one, never in a file's name.
            for (const std::string& f : storm::list_dir(r.dir)) {
                bool ours = f == source || f == source + ".bak";
                for (const Checked& c : files) ours |= f == c.name || f == c.name + ".bak";
                if (ours) continue;
                EXPECT_EQ(f[0], '.') << what << f;
                EXPECT_NE(f.find(".dltmp-"), std::string::npos) << what << f;
            }
        }
        // A new session on each killed one's folder starts, loads the files, not a leftover,
        // and removes what the killed one left.
        std::vector<pid_t> again;
        for (const Run& r : runs) {
            std::vector<std::string> a = {"--drive-a", r.dir + "/" + files[0].name};
            if (files.size() > 1) a.insert(a.end(), {"--drive-b", r.dir + "/" + files[1].name});
            if (!source.empty()) a.insert(a.end(), {"--drive-b", r.dir + "/" + source});
            a.insert(a.end(), {"--keys", ""});
            again.push_back(start(a));
        }
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const std::string before = storm::read_file(runs[i].dir + "/" + files[0].name);
            const int status = wait_status(again[i]);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            EXPECT_EQ(storm::read_file(runs[i].dir + "/" + files[0].name), before);
            for (const std::string& f : storm::list_dir(runs[i].dir))
                EXPECT_EQ(f.find(".dltmp-"), std::string::npos) << "left after the next session: " << f;
        }
    }

    // The kills landed before the first save, between saves and after the last one.
    std::sort(states_seen.begin(), states_seen.end());
    states_seen.erase(std::unique(states_seen.begin(), states_seen.end()), states_seen.end());
    EXPECT_GE(states_seen.size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(
    Files, KillTrials,
    ::testing::Values(ImageCase{"Raw", "d.img", pc::ImageFormat::RAW, Writes::IMAGE, 40, 160},
                      ImageCase{"Hfe", "d.hfe", pc::ImageFormat::HFE, Writes::IMAGE, 6, 48},
                      ImageCase{"RawSaveFile", "d.img", pc::ImageFormat::RAW, Writes::SAVE_FILE, 16, 64},
                      ImageCase{"HfeSaveFile", "d.hfe", pc::ImageFormat::HFE, Writes::SAVE_FILE, 3, 48},
                      ImageCase{"RawTwoDrives", "d.img", pc::ImageFormat::RAW, Writes::TWO_DRIVES, 12, 64}),
    [](const auto& info) { return std::string(info.param.label); });

// --convert IN OUT --force killed at any moment: OUT is the file it was or the conversion
// whole, OUT.bak (when there) the file it was; the next conversion leaves no temporary file.
TEST(KillTrials, AKilledConversionLeavesTheOutputWhole) {
    for (pc::ImageFormat to : {pc::ImageFormat::RAW, pc::ImageFormat::HFE}) {
        const std::string ext = to == pc::ImageFormat::RAW ? ".img" : ".hfe";
        SCOPED_TRACE(ext);
        std::string work = storm::make_temp_dir("killconvert");
        std::string error;
        const std::string in = work + "/in.img";
        ASSERT_TRUE(storm::write_file(in, old_content(7)));
        auto old_disk = pc::load_image(in, nullptr, &error);
        ASSERT_TRUE(old_disk) << error;
        ASSERT_TRUE(storm::write_file(in, old_content(8)));
        const std::string old_path = work + "/old" + ext, new_path = work + "/new" + ext;
        ASSERT_TRUE(pc::save_image(*old_disk, old_path, to, &error)) << error;
        auto in_disk = pc::load_image(in, nullptr, &error);
        ASSERT_TRUE(pc::save_image(*in_disk, new_path, to, &error)) << error;
        const std::string old_file = storm::read_file(old_path), new_file = storm::read_file(new_path);
        auto convert = [&](const std::string& dir) {
            return start({"--convert", in, dir + "/out" + ext, "--force"});
        };
        // The span of a whole conversion, as eight at once take it; the kills land in twice
        // that, so that some come after the end however loaded the machine is.
        auto t0 = std::chrono::steady_clock::now();
        std::vector<pid_t> wholes;
        for (int i = 0; i < AT_ONCE; ++i) {
            const std::string dir = work + "/whole" + std::to_string(i);
            ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
            ASSERT_TRUE(storm::write_file(dir + "/out" + ext, old_file));
            wholes.push_back(convert(dir));
        }
        for (pid_t p : wholes) {
            const int status = wait_status(p);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        const long span_us = static_cast<long>(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count() * 2);
        std::mt19937 random(4242u + static_cast<unsigned>(to));
        int as_was = 0, converted = 0;
        const int trials = 48 / TRIAL_DIVISOR;
        for (int first = 0; first < trials; first += AT_ONCE) {
            std::vector<std::pair<std::string, long>> runs;
            for (int i = first; i < std::min(trials, first + AT_ONCE); ++i) {
                const std::string dir = work + "/t" + std::to_string(i);
                ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
                ASSERT_TRUE(storm::write_file(dir + "/out" + ext, old_file));
                runs.emplace_back(dir, static_cast<long>(random() % static_cast<unsigned long>(span_us)));
            }
            std::sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
            std::vector<pid_t> pids;
            auto begun = std::chrono::steady_clock::now();
            for (const auto& r : runs) pids.push_back(convert(r.first));
            for (std::size_t i = 0; i < runs.size(); ++i) {
                std::this_thread::sleep_until(begun + std::chrono::microseconds(runs[i].second));
                kill(pids[i], SIGKILL);
            }
            for (std::size_t i = 0; i < runs.size(); ++i) {
                wait_status(pids[i]);
                const std::string& dir = runs[i].first;
                const std::string what = "killed after " + std::to_string(runs[i].second / 1000) + " ms: ";
                const std::string out = storm::read_file(dir + "/out" + ext);
                EXPECT_TRUE(out == old_file || out == new_file) << what << "a torn output";
                as_was += out == old_file;
                converted += out == new_file;
                const std::string bak = storm::read_file(dir + "/out" + ext + ".bak");
                if (!bak.empty()) {
                    EXPECT_EQ(bak, old_file) << what << "the backup";
                }
                pids[i] = convert(dir);  // the next one finishes, and clears the leftovers
            }
            for (std::size_t i = 0; i < runs.size(); ++i) {
                const int status = wait_status(pids[i]);
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
                EXPECT_EQ(storm::read_file(runs[i].first + "/out" + ext), new_file);
                for (const std::string& f : storm::list_dir(runs[i].first))
                    EXPECT_EQ(f.find(".dltmp-"), std::string::npos) << "left after the next conversion: " << f;
            }
        }
        EXPECT_GT(as_was, 0);
        EXPECT_GT(converted, 0);
    }
}

}  // namespace
