// Work on many tracks at once: image files are checked, decoded and encoded track by track,
// and the tracks do not depend on each other.
#pragma once

#include <cstddef>
#include <functional>

namespace pc {

// Threads for_each_track uses at most.
constexpr unsigned TRACK_THREADS = 4;

// Calls `work(i, thread)` for every i below `n`, on a few threads when there is enough to
// share; each i once, `thread` (below TRACK_THREADS) saying which thread, for its own
// buffers. `work` must touch nothing that another i touches.
void for_each_track(std::size_t n, const std::function<void(std::size_t, unsigned)>& work);

}  // namespace pc
