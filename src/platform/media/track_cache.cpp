// Kept track blocks; see track_cache.h.
#include "platform/media/track_cache.h"

namespace pc {

void TrackCache::clear() {
    for (std::deque<Entry>& v : entries_) v.clear();
}

TrackCache::Entry& TrackCache::entry(BlockKind kind, std::size_t index) {
    std::deque<Entry>& v = entries_[static_cast<int>(kind)];
    if (index >= v.size()) v.resize(index + 1);
    return v[index];
}

}  // namespace pc
