// Tracks shared out among threads; see track_threads.h.
#include "platform/media/track_threads.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace pc {

void for_each_track(std::size_t n, const std::function<void(std::size_t, unsigned)>& work) {
    // A few threads only: the machine is shared, and four already hide most of the wait.
    // The processor count asked once: each answer reads a file of the system's.
    static const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned threads = n < 16 ? 1 : std::min(TRACK_THREADS, cores);
    std::atomic<std::size_t> next{0};
    auto run = [&](unsigned thread) {
        for (std::size_t i; (i = next++) < n;) work(i, thread);
    };
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(run, t);
    run(0);
    for (std::thread& h : helpers) h.join();
}

}  // namespace pc
