// The whole program as a user starts it: the built binary run headless to its first screen
// (the main screen, waiting for a key), in wall time, with the child's peak resident memory;
// and the same start in this process, without the cost of loading an executable.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <string>

#include "platform/app/run.h"

namespace {

// The program binary beside this benchmark's own.
std::string program_path() {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "disklens";
    std::string path(self, static_cast<std::size_t>(n));
    return path.substr(0, path.rfind('/') + 1) + "disklens";
}

void BM_StartUpToFirstScreen(benchmark::State& state) {
    const std::string program = program_path();
    if (access(program.c_str(), X_OK) != 0) {
        state.SkipWithError("the disklens binary is not built beside the benchmarks");
        return;
    }
    long peak_kb = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        pid_t pid = fork();
        if (pid == 0) {
            execl(program.c_str(), program.c_str(), "--keys", "", "--screen-out", "/dev/null",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        rusage use{};
        wait4(pid, &status, 0, &use);
        auto wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("disklens did not start");
            return;
        }
        state.SetIterationTime(wall);
        peak_kb = std::max(peak_kb, use.ru_maxrss);
    }
    state.counters["peak_rss_mb"] = static_cast<double>(peak_kb) / 1024.0;
}
BENCHMARK(BM_StartUpToFirstScreen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_StartUpInProcess(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(run_disklens({"--keys", ""}));
}
BENCHMARK(BM_StartUpInProcess)->Unit(benchmark::kMillisecond);

}  // namespace
