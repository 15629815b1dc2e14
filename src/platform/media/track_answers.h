// Answers about a disk's tracks, kept while each track stays as it was: a judgement that
// writes a track into a file and reads it back (the capacity judgement's round trips) asks
// again only for the tracks a command changed. Each answer is kept with a copy of the track
// it was given for and found again only for an equal track, so it is never an answer about
// another track. A copy of a disk starts with none (its tracks go their own way). One
// thread per disk, as for the disk itself.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/media/track.h"

namespace pc {

class TrackAnswers {
public:
    TrackAnswers() = default;
    TrackAnswers(const TrackAnswers&) {}
    TrackAnswers& operator=(const TrackAnswers&) {
        slots_.clear();
        return *this;
    }
    TrackAnswers(TrackAnswers&&) noexcept = default;
    TrackAnswers& operator=(TrackAnswers&&) noexcept = default;

    // The answer `asker` kept for track `index` with `context` (what else the answer
    // depends on) when `track` is the track it was given for; null otherwise.
    const int* find(const void* asker, const void* context, std::size_t index, const Track& track) const {
        if (index >= slots_.size()) return nullptr;
        for (const Entry& e : slots_[index])
            if (e.asker == asker && e.context == context) return e.track == track ? &e.answer : nullptr;
        return nullptr;
    }
    // Keeps `answer` for track `index` as `track` is now, in place of an older one of the
    // same asker and context; a track keeps a few answers, the oldest going first.
    void keep(const void* asker, const void* context, std::size_t index, const Track& track, int answer) {
        if (index >= slots_.size()) slots_.resize(index + 1);
        std::vector<Entry>& slot = slots_[index];
        for (Entry& e : slot)
            if (e.asker == asker && e.context == context) {
                e.track = track;
                e.answer = answer;
                return;
            }
        if (slot.size() == KEYS_PER_TRACK) slot.erase(slot.begin());
        slot.push_back({asker, context, track, answer});
    }

private:
    static constexpr std::size_t KEYS_PER_TRACK = 6;
    struct Entry {
        const void* asker = nullptr;
        const void* context = nullptr;
        Track track;
        int answer = 0;  // coded as the asker codes it
    };
    std::vector<std::vector<Entry>> slots_;
};

}  // namespace pc
