// Key storms through the whole program: many headless runs, each on a machine with random
// options (drive types, media, write protection, country, video mode, Shift, OS/2, VDS, K4)
// and a long random key script weighted towards the command keys. Every run must end by
// itself (no crash, no hang, no ten-minute guard), leave an 80 x 25 screen, and leave every
// image file in its folder loadable; a write-protected image must come out byte for byte.
//
// Runs are spread over a few forked workers, so that a crash is caught and named by its seed
// instead of taking the test down. DISKLENS_STORM_KEYS sets the number of keys in all;
// DISKLENS_STORM_SEED=N (with DISKLENS_STORM_KEYS_PER_RUN when it was changed) runs that one
// run here, in this process, and prints its command line and keys.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/app/run.h"
#include "robustness/storm_support.h"

namespace {

#if DISKLENS_SANITIZED
constexpr long DEFAULT_KEYS = 20000;
#else
constexpr long DEFAULT_KEYS = 1000000;
#endif
constexpr int WORKERS = 12; // fixed, so that the seeds of each worker are the same on every machine
constexpr std::uint32_t BASE_SEED = 0x5EED1222;
// A run that never ends is a hang. The limit is on the worker's processor time, not the wall
// clock, so that a loaded machine does not pass for a hang; a run takes seconds.
#if DISKLENS_SANITIZED
constexpr long RUN_CPU_LIMIT_S = 900;
#else
constexpr long RUN_CPU_LIMIT_S = 120;
#endif

void limit_run_cpu(long seconds) {
    itimerval t{};
    t.it_value.tv_sec = seconds;
    setitimer(ITIMER_PROF, &t, nullptr);  // SIGPROF ends the worker
}

long storm_keys() {
    const char* v = std::getenv("DISKLENS_STORM_KEYS");
    return v && *v ? std::max(1L, std::atol(v)) : DEFAULT_KEYS;
}

struct WeightedKey {
    const char* key;
    int weight;
};

// The command keys of the main screen come first and most often; then what the dialogs take
// (digits, Enter, ESC, Backspace, letters of yes/no answers and hex digits); then the editor's
// keys; Alt-X (leave at once) is rare so that runs last.
const WeightedKey KEYS[] = {
    {"0", 30}, {"1", 6}, {"2", 30}, {"3", 30}, {"4", 30}, {"5", 12}, {"6", 40}, {"7", 30},
    {"8", 30}, {"9", 40}, {"A", 12}, {"a", 4}, {"I", 12}, {"i", 4}, {"<F10>", 25}, {"<F1>", 10},
    {"<Esc>", 40}, {"<Enter>", 120},
    {"<Bksp>", 8}, {"<Space>", 2}, {"s", 3}, {"S", 3}, {"n", 3}, {"N", 3}, {"y", 3}, {"Y", 3},
    {"b", 2}, {"c", 2}, {"d", 2}, {"e", 2}, {"f", 2}, {"F", 2}, {"x", 2}, {"q", 1}, {"ñ", 1}, {"á", 1},
    {"<Up>", 6}, {"<Down>", 6}, {"<Left>", 6}, {"<Right>", 6}, {"<Home>", 3}, {"<End>", 3},
    {"<PgUp>", 3}, {"<PgDn>", 3}, {"<C-Home>", 2}, {"<C-End>", 2}, {"<C-PgUp>", 2},
    {"<C-PgDn>", 2}, {"<Tab>", 5}, {"<Ins>", 3}, {"<Del>", 3}, {"<F2>", 4}, {"<F3>", 1},
    {"<F5>", 4}, {"<F6>", 4}, {"<F7>", 4}, {"<F8>", 4}, {"<F4>", 1}, {"<F9>", 1}, {"<Lt>", 1},
    {"<A-x>", 1},
};

std::string pick_key(std::mt19937& random) {
    static const int total = [] {
        int t = 0;
        for (const WeightedKey& k : KEYS) t += k.weight;
        return t;
    }();
    int r = static_cast<int>(random() % static_cast<unsigned>(total));
    for (const WeightedKey& k : KEYS) {
        if (r < k.weight) return k.key;
        r -= k.weight;
    }
    return "<Enter>";
}

std::string key_script(std::mt19937& random, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) {
        unsigned r = random() % 1000;
        // Now and then a key typed ahead or pressed while an operation runs, or Shift held.
        if (r < 8) s += "<after:" + std::to_string(random() % 2500) + ">";
        else if (r < 10) s += "<Shift>";
        s += pick_key(random);
    }
    return s;
}

// One run's machine: the options and, when an image file is used, its path and bytes.
struct Trial {
    std::vector<std::string> args;
    std::string image, image_bytes;
    bool read_only = false;
    bool files = false;  // an image file or a --save-a copy: the folder is checked afterwards
};

template <typename T, std::size_t N>
const T& one_of(std::mt19937& random, const T (&items)[N]) {
    return items[random() % N];
}

bool chance_of(std::mt19937& random, int percent) {
    return static_cast<int>(random() % 100) < percent;
}

Trial make_trial(std::mt19937& random, const std::string& dir, const std::string& hfe_1440) {
    Trial t;
    auto chance = [&](int percent) { return chance_of(random, percent); };
    const char* media[] = {"builtin:360", "builtin:720", "builtin:1200", "builtin:1440", "builtin:2880",
                           "builtin:k4", "blank", "file", "file", "file"};
    // No medium at all is rarer: its reads only end by the program's time-outs, the costliest
    // path to run, and a few runs cover it.
    std::string a = chance(4) ? "none" : one_of(random, media);
    if (a == "file") {
        struct Seed {
            const char* name;
            const char* geometry;
        };
        const Seed seeds[] = {{"d.img", "1.44M"}, {"d.img", "720K"}, {"d.ima", "1.2M"}, {"d.img", "360K"},
                              {"d.hfe", nullptr}};
        const Seed& s = one_of(random, seeds);
        t.image = dir + "/" + s.name;
        t.image_bytes = s.geometry ? storm::raw_image(s.geometry) : hfe_1440;
        a = t.image;
        t.files = true;
    }
    t.args = {"--drive-a", a};
    if (chance(30)) t.args.insert(t.args.end(), {"--type-a", std::to_string(1 + random() % 6)});
    if (chance(25)) {
        t.read_only = true;
        t.args.push_back("--read-only-a");
    }
    if (chance(20)) {
        const char* b[] = {"builtin:720", "builtin:360", "blank", "none"};
        t.args.insert(t.args.end(), {"--drive-b", one_of(random, b), "--type-b", std::to_string(1 + random() % 6)});
    }
    if (chance(10)) {
        const char* answers[] = {"0", "none", "7", "2"};
        t.args.insert(t.args.end(), {"--bios-type-a", one_of(random, answers)});
    }
    const char* countries[] = {"1", "34", "54", "33", "49", "52"};
    t.args.insert(t.args.end(), {"--country", one_of(random, countries)});
    if (chance(30)) t.args.insert(t.args.end(), {"--video", "7"});
    else if (chance(20)) t.args.insert(t.args.end(), {"--video", "3"});
    if (chance(15)) t.args.push_back("--shift");
    if (chance(15)) t.args.push_back("--os2");
    if (chance(20)) {
        const char* vds[] = {"16384:5145h", "65536", "4096:1234h", "0"};
        t.args.insert(t.args.end(), {"--vds", one_of(random, vds)});
    }
    if (chance(20)) t.args.push_back("--k4");
    else if (chance(10)) t.args.push_back("--k4v");
    if (chance(10)) {
        const char* cpus[] = {"8086", "286"};
        t.args.insert(t.args.end(), {"--cpu", one_of(random, cpus)});
    }
    if (chance(10)) {
        const char* dos[] = {"3.30", "5.00", "7.10"};
        t.args.insert(t.args.end(), {"--dos", one_of(random, dos)});
    }
    if (chance(10)) {
        const char* copies[] = {"copy.img", "copy.hfe", "copy.imd", "copy.mfi"};
        t.args.insert(t.args.end(), {"--save-a", dir + "/" + one_of(random, copies)});
        t.files = true;
    }
    if (chance(15)) t.args.push_back("/I");
    return t;
}

std::string describe(std::uint32_t seed, const std::vector<std::string>& args) {
    std::string s = "seed " + std::to_string(seed) + ": disklens";
    for (const std::string& a : args) s += " '" + a + "'";
    return s;
}

// One run; empty when it passed, otherwise what went wrong (with the seed and the options).
// Keys the program took: the log has a "key" entry each time it waited for one.
long keys_taken(const std::string& log) {
    long n = 0;
    for (std::size_t at = log.find(" key\n"); at != std::string::npos; at = log.find(" key\n", at + 1)) ++n;
    return n;
}

std::string storm_run(std::uint32_t seed, int keys, const std::string& hfe_1440, const std::string& dir,
                      long* taken = nullptr) {
    std::mt19937 random(seed);
    for (const std::string& n : storm::list_dir(dir)) unlink((dir + "/" + n).c_str());
    Trial t = make_trial(random, dir, hfe_1440);
    const bool has_image = !t.image.empty();
    if (has_image && !storm::write_file(t.image, t.image_bytes)) return "cannot write " + t.image;
    std::vector<std::string> args = t.args;
    std::string script = key_script(random, keys);
    args.insert(args.begin(), {"--keys", script});
    auto start = std::chrono::steady_clock::now();
    RunResult r = run_disklens(args);
    if (taken) *taken = keys_taken(r.log);
    if (std::getenv("DISKLENS_STORM_VERBOSE")) {
        auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        std::size_t last = r.log.rfind("--- t=");
        long virtual_ms = last == std::string::npos ? 0 : std::atol(r.log.c_str() + last + 6);
        std::fprintf(stderr, "run %u: %ld keys, %ld ms wall, %ld ms virtual:", seed, keys_taken(r.log),
                     static_cast<long>(wall.count()), virtual_ms);
        for (const std::string& a : t.args) std::fprintf(stderr, " %s", a.c_str());
        std::fprintf(stderr, "\n");
    }

    std::string what;
    if (r.status != 0) what += " status " + std::to_string(r.status) + " (" + r.err + ")";
    if (std::string f = storm::screen_shape_fault(r.screen); !f.empty()) what += " " + f;
    if (t.files) {
        if (has_image && t.read_only && storm::read_file(t.image) != t.image_bytes)
            what += " write-protected image changed";
        // The image and whatever was saved beside it must load; no temporary file may remain.
        for (const std::string& n : storm::list_dir(dir)) {
            if (n[0] == '.') what += " temporary file left: " + n;
            else if (std::string f = storm::load_fault(dir + "/" + n); !f.empty()) what += " " + n + ": " + f;
        }
    }
    if (what.empty()) return {};
    std::string keys_text = script.size() > 4000 ? script.substr(0, 4000) + "..." : script;
    return describe(seed, t.args) + " --keys '" + keys_text + "':" + what;
}

// A worker runs seeds i, i + WORKERS, ... until the program has taken its share of the keys;
// it tells the parent which seed it starts and what failed, one line each, through a pipe.
// Its folder `dir` is the parent's, removed by the parent once the worker has ended.
[[noreturn]] void worker(int index, long quota, int keys_per_run, int out, const std::string& dir) {
    std::string hfe = storm::image_as("1440", pc::ImageFormat::HFE, dir);
    int failures = 0;
    long done = 0, runs = 0;
    for (std::uint32_t run = index; done < quota; run += WORKERS, ++runs) {
        std::uint32_t seed = BASE_SEED + run;
        std::string line = "start " + std::to_string(seed) + "\n";
        (void)!write(out, line.data(), line.size());
        limit_run_cpu(RUN_CPU_LIMIT_S);
        long taken = 0;
        std::string fault = storm_run(seed, keys_per_run, hfe, dir, &taken);
        done += std::max(1L, taken);
        if (!fault.empty()) {
            ++failures;
            line = "fail " + fault + "\n";
            (void)!write(out, line.data(), line.size());
        }
    }
    limit_run_cpu(0);
    std::string line = "done " + std::to_string(runs) + " " + std::to_string(done) + "\n";
    (void)!write(out, line.data(), line.size());
    close(out);
    std::exit(failures ? 1 : 0);
}

int keys_per_run_for(long total) {
    const char* v = std::getenv("DISKLENS_STORM_KEYS_PER_RUN");
    long n = v && *v ? std::atol(v) : 2000;
    return static_cast<int>(std::clamp(n, 1L, total));
}

TEST(KeyStorm, RandomKeysOnRandomMachinesEndCleanly) {
    const long total = storm_keys();
    const int keys_per_run = keys_per_run_for(total);
    if (const char* one = std::getenv("DISKLENS_STORM_SEED"); one && *one) {
        std::string dir = storm::make_temp_dir("storm");
        std::string hfe = storm::image_as("1440", pc::ImageFormat::HFE, dir);
        auto seed = static_cast<std::uint32_t>(std::strtoul(one, nullptr, 0));
        std::mt19937 random(seed);
        Trial t = make_trial(random, dir, hfe);
        std::printf("%s --keys '%s'\n", describe(seed, t.args).c_str(), key_script(random, keys_per_run).c_str());
        EXPECT_EQ(storm_run(seed, keys_per_run, hfe, dir), "");
        return;
    }
    std::fflush(nullptr);

    struct Worker {
        pid_t pid;
        FILE* in;
        std::string last_seed, output;
        long runs = 0, keys = 0;
    };
    std::vector<Worker> workers;
    for (int i = 0; i < WORKERS; ++i) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const std::string dir = storm::make_temp_dir("storm");
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            worker(i, (total + WORKERS - 1) / WORKERS, keys_per_run, fds[1], dir);
        }
        close(fds[1]);
        workers.push_back({pid, fdopen(fds[0], "r"), {}, {}});
    }
    // Reading each pipe to its end; a worker that dies names the seed it was on.
    for (Worker& w : workers) {
        char buf[8192];
        while (std::fgets(buf, sizeof buf, w.in)) {
            std::string line = buf;
            if (line.rfind("start ", 0) == 0) w.last_seed = line.substr(6, line.size() - 7);
            else if (line.rfind("done ", 0) == 0) std::sscanf(line.c_str(), "done %ld %ld", &w.runs, &w.keys);
            else w.output += line;
        }
        std::fclose(w.in);
        int status = 0;
        waitpid(w.pid, &status, 0);
        EXPECT_TRUE(w.output.empty()) << w.output;
        EXPECT_TRUE(WIFEXITED(status)) << "a storm worker died of signal " << WTERMSIG(status)
                                       << (WTERMSIG(status) == SIGPROF ? " (a run over its time limit)" : "")
                                       << " in the run of seed " << w.last_seed
                                       << " (rerun: DISKLENS_STORM_SEED=" << w.last_seed
                                       << " DISKLENS_STORM_KEYS_PER_RUN=" << keys_per_run << ")";
        if (WIFEXITED(status) && w.output.empty()) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }
    }
    long runs = 0, keys = 0;
    for (const Worker& w : workers) runs += w.runs, keys += w.keys;
    std::printf("key storm: %ld runs, %ld keys taken\n", runs, keys);
}

}  // namespace
