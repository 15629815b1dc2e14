// What the last save of a disk wrote for each of its tracks, per kind of encoded block: a
// save encodes again only the tracks that differ from the ones their kept blocks were made
// from, so a file written from the cache is byte for byte the file a save from nothing
// writes. Tracks are compared whole, so no writer of tracks has to say what it changed.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/media/track.h"
#include "platform/media/track_threads.h"

namespace pc {

// A track's encoded form in a file, and one number the file keeps beside it.
struct TrackBlock {
    std::string bytes;
    std::uint32_t size = 0;
};

enum class BlockKind { MFI_FLUX, HFE_CELLS, RAW_SECTORS, COUNT };

class TrackCache {
public:
    TrackCache() = default;
    // A copy of a disk starts with nothing kept: its tracks go their own way.
    TrackCache(const TrackCache&) {}
    TrackCache& operator=(const TrackCache&) {
        clear();
        for (const void*& t : tags_) t = nullptr;
        return *this;
    }
    TrackCache(TrackCache&&) noexcept = default;
    TrackCache& operator=(TrackCache&&) noexcept = default;

    // The blocks of the tracks a session's file was loaded with, made in the background while
    // the session starts, so that its first save encodes only what it changed: each pending
    // track (by index) is made from its source and `encode`d on a few threads of their own,
    // which touch nothing but the sources. A block is used only for a track equal to the one
    // it was made from, so the files written are the ones a save from nothing writes.
    using Encoder = TrackBlock (*)(const Track&);
    struct Loaded {
        std::size_t index;
        std::shared_ptr<const TrackSource> source;
    };
    void keep_from_load(BlockKind kind, std::vector<Loaded> tracks, Encoder encode);
    // Copies into `out` the track `index` the background made from `source` (true); one it has
    // not made yet is left to the caller (false), which is never held up by it. Any thread,
    // each index on one at a time.
    bool made_at_load(std::size_t index, const TrackSource* source, Track* out) const;
    // True when no track of the background work is left to be made (for tests).
    bool loaded_blocks_made() const;

    struct Job {
        std::size_t index;  // cylinder * 2 + head
        const Track* track;
    };
    // Brings the kept blocks of `jobs` up to date: `encode(track)` (or `encode(track, index)`)
    // makes the block of every track that differs from the one its kept block was made from.
    // Several tracks at a time (a save after many changes encodes many), so `encode` must be
    // safe to run so.
    template <class Encode>
    void refresh(BlockKind kind, const std::vector<Job>& jobs, Encode&& encode) {
        adopt(kind);
        std::deque<Entry>& v = entries_[static_cast<int>(kind)];
        for (const Job& j : jobs)
            if (j.index >= v.size()) v.resize(j.index + 1);
        // Which differ, here (a few compares); then those are encoded, on threads when many.
        std::vector<const Job*> stale;
        for (const Job& j : jobs) {
            const Entry& e = v[j.index];
            if (!e.valid || !(e.source == *j.track)) stale.push_back(&j);
        }
        for_each_track(stale.size(), [&](std::size_t k, unsigned) {
            Entry& e = v[stale[k]->index];
            if constexpr (std::is_invocable_v<Encode&, const Track&, std::size_t>)
                e.block = encode(*stale[k]->track, stale[k]->index);
            else
                e.block = encode(*stale[k]->track);
            e.source = *stale[k]->track;
            e.valid = true;
        });
        encoded_ += static_cast<long>(stale.size());
    }
    // The block kept for track `index` (refresh first); an empty one when there is none.
    const TrackBlock& kept(BlockKind kind, std::size_t index) const;
    void clear();
    void clear(BlockKind kind);
    // What else the blocks of a kind were made for (a writer's layout), set by the writer.
    const void* tag(BlockKind kind) const { return tags_[static_cast<int>(kind)]; }
    void set_tag(BlockKind kind, const void* tag) { tags_[static_cast<int>(kind)] = tag; }
    // Blocks made since the disk was created (for tests and measurements).
    long encoded() const { return encoded_; }

private:
    // The background work of keep_from_load: one item per track.
    struct Made {
        std::size_t index = 0;
        std::shared_ptr<const TrackSource> source;
        Track track;
        TrackBlock block;
        enum { WAITING, MAKING, DONE, LEFT };  // LEFT: made by the disk itself, no block
        std::atomic<int> state{WAITING};
    };
    struct Background {
        BlockKind kind;
        Encoder encode;
        std::unique_ptr<Made[]> items;
        std::size_t count = 0;
        std::vector<Made*> by_index;
        std::atomic<std::size_t> next{0};
        std::atomic<bool> stop{false};
    };
    // The threads hold the work too: a disk dropped while they run only tells them to stop
    // after the track each is making, and is not held up by them.
    struct Handle {
        std::shared_ptr<Background> work;
        Handle() = default;
        Handle(Handle&&) noexcept = default;
        Handle& operator=(Handle&& o) noexcept {
            drop();
            work = std::move(o.work);
            return *this;
        }
        ~Handle() { drop(); }
        void drop() {
            if (work) work->stop = true;
            work.reset();
        }
        Background* operator->() const { return work.get(); }
        explicit operator bool() const { return work != nullptr; }
    };
    // Keeps the blocks the background has made for `kind` as if a save had made them, and
    // ends it.
    void adopt(BlockKind kind);
    Handle background_;

    struct Entry {
        Track source;
        TrackBlock block;
        bool valid = false;
    };
    // A deque: blocks handed out stay where they are while later tracks are added.
    std::deque<Entry> entries_[static_cast<int>(BlockKind::COUNT)];
    const void* tags_[static_cast<int>(BlockKind::COUNT)] = {};
    long encoded_ = 0;
};

}  // namespace pc
