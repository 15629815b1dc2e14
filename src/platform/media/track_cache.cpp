// Kept track blocks; see track_cache.h.
#include "platform/media/track_cache.h"

#include <algorithm>

namespace pc {

void TrackCache::clear() {
    background_.reset();
    for (std::deque<Entry>& v : entries_) v.clear();
}

TrackCache::Background::~Background() {
    stop = true;
    for (std::thread& t : threads) t.join();
}

void TrackCache::keep_from_load(BlockKind kind, std::vector<Loaded> tracks, Encoder encode) {
    background_.reset();
    if (tracks.empty()) return;
    auto b = std::make_unique<Background>();
    b->kind = kind;
    b->encode = encode;
    b->count = tracks.size();
    b->items.reset(new Made[tracks.size()]);
    for (std::size_t k = 0; k < tracks.size(); ++k) {
        b->items[k].index = tracks[k].index;
        b->items[k].source = std::move(tracks[k].source);
        if (tracks[k].index >= b->by_index.size()) b->by_index.resize(tracks[k].index + 1, nullptr);
        b->by_index[tracks[k].index] = &b->items[k];
    }
    Background* w = b.get();
    auto run = [w] {
        for (std::size_t k; !w->stop && (k = w->next++) < w->count;) {
            Made& m = w->items[k];
            m.track = m.source->make();
            m.block = w->encode(m.track);
            m.done.store(true, std::memory_order_release);
        }
    };
    // The machine runs on a thread of its own meanwhile: the others are free.
    static const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned threads = std::max(1u, std::min(12u, cores > 1 ? cores - 1 : 1));
    for (unsigned t = 0; t < threads; ++t) b->threads.emplace_back(run);
    background_ = std::move(b);
}

bool TrackCache::made_at_load(std::size_t index, const TrackSource* source, Track* out) const {
    if (!background_ || index >= background_->by_index.size()) return false;
    const Made* m = background_->by_index[index];
    if (!m || m->source.get() != source || !m->done.load(std::memory_order_acquire)) return false;
    *out = m->track;
    return true;
}

void TrackCache::adopt(BlockKind kind) {
    if (!background_ || background_->kind != kind) return;
    Background& b = *background_;
    for (std::thread& t : b.threads) t.join();
    b.threads.clear();
    std::deque<Entry>& v = entries_[static_cast<int>(kind)];
    for (std::size_t k = 0; k < b.count; ++k) {
        Made& m = b.items[k];
        if (!m.done.load(std::memory_order_acquire)) continue;
        if (m.index >= v.size()) v.resize(m.index + 1);
        v[m.index].source = std::move(m.track);
        v[m.index].block = std::move(m.block);
        v[m.index].valid = true;
    }
    background_.reset();
}

void TrackCache::clear(BlockKind kind) { entries_[static_cast<int>(kind)].clear(); }

const TrackBlock& TrackCache::kept(BlockKind kind, std::size_t index) const {
    static const TrackBlock none;
    const std::deque<Entry>& v = entries_[static_cast<int>(kind)];
    return index < v.size() && v[index].valid ? v[index].block : none;
}

}  // namespace pc
