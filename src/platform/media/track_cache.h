// What the last save of a disk wrote for each of its tracks, per kind of encoded block: a
// save encodes again only the tracks that differ from the ones their kept blocks were made
// from, so a file written from the cache is byte for byte the file a save from nothing
// writes. Tracks are compared whole, so no writer of tracks has to say what it changed.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "platform/media/track.h"

namespace pc {

// A track's encoded form in a file, and one number the file keeps beside it.
struct TrackBlock {
    std::string bytes;
    std::uint32_t size = 0;
};

enum class BlockKind { MFI_FLUX, HFE_CELLS, COUNT };

class TrackCache {
public:
    TrackCache() = default;
    // A copy of a disk starts with nothing kept: its tracks go their own way.
    TrackCache(const TrackCache&) {}
    TrackCache& operator=(const TrackCache&) {
        clear();
        return *this;
    }
    TrackCache(TrackCache&&) noexcept = default;
    TrackCache& operator=(TrackCache&&) noexcept = default;

    // The block of track `index` (cylinder * 2 + head), made by `encode(t)` unless the kept
    // one was made from a track equal to `t`.
    template <class Encode>
    const TrackBlock& block(BlockKind kind, std::size_t index, const Track& t, Encode&& encode) {
        Entry& e = entry(kind, index);
        if (!e.valid || !(e.source == t)) {
            e.block = encode(t);
            e.source = t;
            e.valid = true;
            ++encoded_;
        }
        return e.block;
    }
    void clear();
    // Blocks made since the disk was created (for tests and measurements).
    long encoded() const { return encoded_; }

private:
    struct Entry {
        Track source;
        TrackBlock block;
        bool valid = false;
    };
    Entry& entry(BlockKind kind, std::size_t index);
    // A deque: blocks handed out stay where they are while later tracks are added.
    std::deque<Entry> entries_[static_cast<int>(BlockKind::COUNT)];
    long encoded_ = 0;
};

}  // namespace pc
