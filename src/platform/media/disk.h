// A diskette: every track of both sides up to the drive's mechanical stop, its write
// protection, and where it came from.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/revolutions.h"
#include "platform/media/track.h"
#include "platform/media/track_answers.h"
#include "platform/media/track_cache.h"
#include "platform/media/track_threads.h"

namespace pc {

constexpr int DISK_MAX_CYLINDERS = 86;  // room for the spare cylinders past 80

// A disk of 40 to 42 cylinders whose file records no pitch is taken as 48 tpi.
inline bool pitch_is_48tpi(int cylinders) { return cylinders >= 40 && cylinders <= 42; }

struct Disk {
    int heads = 2;
    int cylinders = 80;  // cylinders the image describes; tracks beyond are unformatted
    // Go through track(): a track still in `pending` holds nothing here yet (make_all()
    // first for a loop over the vector itself).
    mutable std::vector<Track> tracks = std::vector<Track>(DISK_MAX_CYLINDERS * 2);
    bool write_protected = false;
    // A 48 tpi 5.25" medium (40 cylinders): in a 96 tpi drive each of its tracks lies under
    // two head positions, 2c and 2c + 1.
    bool wide_tracks = false;
    bool changed = false;  // set by any write or format since the last save
    // The revolutions behind the tracks of a disk read several times over (a flux capture;
    // null for other media); the tracks above hold the revolution the drive presents now.
    std::shared_ptr<RevolutionSource> revolutions;

    // Tracks made on first use, by index in `tracks` (empty: none pending). The accessors
    // make a pending track before they hand it out, so callers never see the difference.
    mutable std::vector<std::shared_ptr<const TrackSource>> pending;
    // The cheap sources of made tracks, kept so that a track left unchanged can be given
    // back (see release_if_unchanged).
    mutable std::vector<std::shared_ptr<const TrackSource>> made_from;
    // Encoded forms kept from the last save, per image format (never copied with the disk).
    mutable TrackCache saved;
    // What the capacity judgement found of tracks written and read back, while they stay as
    // they were (never copied with the disk).
    mutable TrackAnswers judged;

    Track& track(int cylinder, int head) { return tracks[ready(cylinder * 2 + (head & 1))]; }
    const Track& track(int cylinder, int head) const { return tracks[ready(cylinder * 2 + (head & 1))]; }

    void set_pending(int cylinder, int head, std::shared_ptr<const TrackSource> source) {
        if (pending.empty()) pending.resize(tracks.size());
        if (made_from.empty()) made_from.resize(tracks.size());  // here, not while tracks are made on threads
        const std::size_t i = static_cast<std::size_t>(cylinder * 2 + (head & 1));
        tracks[i] = Track{};
        pending[i] = std::move(source);
        made_from[i].reset();
    }
    // Turns a made track that still holds exactly what its cheap source makes back into a
    // pending one, freeing its bytes for the next track made (a drive whose head leaves a
    // track it only read does this, so that a session over many tracks reuses one track's
    // memory instead of taking fresh pages for each). Callers see no difference: the next
    // access makes the same track again. Must not be called while a reference to the track
    // is held.
    void release_if_unchanged(int cylinder, int head) const {
        const std::size_t i = static_cast<std::size_t>(cylinder * 2 + (head & 1));
        if (i >= made_from.size() || !made_from[i]) return;
        if (!(tracks[i] == made_from[i]->make())) {
            made_from[i].reset();  // written: it stays as it is
            return;
        }
        tracks[i] = Track{};
        if (pending.size() < tracks.size()) pending.resize(tracks.size());
        pending[i] = std::move(made_from[i]);
    }
    // Has the save cache make, in the background, the `kind` blocks of every track still
    // pending as loaded (see TrackCache::keep_from_load).
    void keep_blocks_from_load(BlockKind kind, TrackCache::Encoder encode) const {
        std::vector<TrackCache::Loaded> loaded;
        for (std::size_t i = 0; i < pending.size(); ++i)
            if (pending[i]) loaded.push_back({i, pending[i]});
        saved.keep_from_load(kind, std::move(loaded), encode);
    }
    // What will make a track not made yet (null: made already).
    const TrackSource* pending_source(int cylinder, int head) const {
        const std::size_t i = static_cast<std::size_t>(cylinder * 2 + (head & 1));
        return i < pending.size() ? pending[i].get() : nullptr;
    }
    bool is_pending(int cylinder, int head) const { return pending_source(cylinder, head) != nullptr; }
    // Makes every pending track (several at a time when there are many: the list of pending
    // ones is counted first, so that a disk of a few tracks starts no threads).
    void make_all() const {
        if (pending.empty()) return;
        std::vector<int> todo;
        for (std::size_t i = 0; i < pending.size(); ++i)
            if (pending[i]) todo.push_back(static_cast<int>(i));
        for_each_track(todo.size(), [this, &todo](std::size_t k, unsigned) { ready(todo[k]); });
        pending.clear();
    }

private:
    std::size_t ready(int index) const {
        const std::size_t i = static_cast<std::size_t>(index);
        if (i < pending.size() && pending[i]) {
            std::shared_ptr<const TrackSource> source = std::move(pending[i]);
            if (!saved.made_at_load(i, source.get(), &tracks[i])) tracks[i] = source->make();
            if (i < made_from.size() && source->remakes_cheaply()) made_from[i] = std::move(source);
        }
        return i;
    }
};

}  // namespace pc
