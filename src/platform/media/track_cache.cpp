// Kept track blocks; see track_cache.h.
#include "platform/media/track_cache.h"

namespace pc {

void TrackCache::clear() {
    for (std::deque<Entry>& v : entries_) v.clear();
}

void TrackCache::clear(BlockKind kind) { entries_[static_cast<int>(kind)].clear(); }

const TrackBlock& TrackCache::kept(BlockKind kind, std::size_t index) const {
    static const TrackBlock none;
    const std::deque<Entry>& v = entries_[static_cast<int>(kind)];
    return index < v.size() && v[index].valid ? v[index].block : none;
}

}  // namespace pc
