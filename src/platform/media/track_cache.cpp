// Kept track blocks; see track_cache.h.
#include "platform/media/track_cache.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace pc {

void TrackCache::clear() {
    // Dropping only raises the stop flag and lets go of the work, so this returns at once; a
    // thread in the middle of a track writes into items it still co-owns.
    background_.drop();
    for (std::deque<Entry>& v : entries_) v.clear();
}

void TrackCache::keep_from_load(BlockKind kind, std::vector<Loaded> tracks, Encoder encode) {
    background_.drop();
    if (tracks.empty()) return;
    auto b = std::make_shared<Background>();
    b->kind = kind;
    b->encode = encode;
    b->count = tracks.size();
    b->items.reset(new Made[tracks.size()]);
    for (std::size_t k = 0; k < tracks.size(); ++k) {
        b->items[k].index = tracks[k].index;
        b->items[k].source = std::move(tracks[k].source);
        // Indexes without a source stay null here. The pointers stay good because the item array
        // is never resized.
        if (tracks[k].index >= b->by_index.size()) b->by_index.resize(tracks[k].index + 1, nullptr);
        b->by_index[tracks[k].index] = &b->items[k];
    }
    auto run = [b] {
        // Behind every other thread of the machine: the session's own work comes first.
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
        // Each fetch of next hands an index to one thread only; stop is looked at between tracks,
        // never during one.
        for (std::size_t k; !b->stop && (k = b->next++) < b->count;) {
            Made& m = b->items[k];
            int waiting = Made::WAITING;
            // Fails when made_at_load has already marked the item LEFT, so that track is not made
            // twice.
            if (!m.state.compare_exchange_strong(waiting, Made::MAKING)) continue;
            m.track = m.source->make();
            m.block = b->encode(m.track);
            // The release pairs with the acquire loads elsewhere: whoever sees DONE also sees the
            // finished track and block.
            m.state.store(Made::DONE, std::memory_order_release);
        }
    };
    // As many threads as other track work takes: the machine runs on its own meanwhile.
    static const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // One core is left free where there are several: 4 cores give at most 3 threads, 1 core still
    // gives 1.
    const unsigned threads = std::max(1u, std::min(TRACK_THREADS, cores > 1 ? cores - 1 : 1));
    for (unsigned t = 0; t < threads; ++t) std::thread(run).detach();
    background_.work = std::move(b);
}

bool TrackCache::made_at_load(std::size_t index, const TrackSource* source, Track* out) const {
    if (!background_ || index >= background_->by_index.size()) return false;
    Made* m = background_->by_index[index];
    // A different source at this index means the made track belongs to something else.
    if (!m || m->source.get() != source) return false;
    int state = m->state.load(std::memory_order_acquire);
    // Claiming a waiting item as LEFT keeps the threads off it. If a thread got there first, the
    // failed exchange reloads state, and the next test judges that newer value.
    if (state == Made::WAITING && m->state.compare_exchange_strong(state, Made::LEFT)) return false;
    if (state != Made::DONE) return false;  // being made: the caller makes it sooner
    *out = m->track;
    return true;
}

bool TrackCache::loaded_blocks_made() const {
    if (!background_) return true;
    for (std::size_t k = 0; k < background_->count; ++k) {
        const int state = background_->items[k].state.load(std::memory_order_acquire);
        if (state == Made::WAITING || state == Made::MAKING) return false;
    }
    return true;
}

void TrackCache::adopt(BlockKind kind) {
    if (!background_ || background_->kind != kind) return;
    Background& b = *background_.work;
    std::deque<Entry>& v = entries_[static_cast<int>(kind)];
    for (std::size_t k = 0; k < b.count; ++k) {
        Made& m = b.items[k];
        // Unfinished items are passed over; refresh() finds no valid entry for them and encodes
        // them itself.
        if (m.state.load(std::memory_order_acquire) != Made::DONE) continue;
        if (m.index >= v.size()) v.resize(m.index + 1);
        v[m.index].source = std::move(m.track);
        v[m.index].block = std::move(m.block);
        v[m.index].valid = true;
    }
    background_.drop();
}

void TrackCache::clear(BlockKind kind) { entries_[static_cast<int>(kind)].clear(); }

const TrackBlock& TrackCache::kept(BlockKind kind, std::size_t index) const {
    // Static, since the reference returned must outlive the call.
    static const TrackBlock none;
    const std::deque<Entry>& v = entries_[static_cast<int>(kind)];
    return index < v.size() && v[index].valid ? v[index].block : none;
}

}  // namespace pc
