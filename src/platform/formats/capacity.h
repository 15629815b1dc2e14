// The judgement every save and every conversion asks for, built on each format's capacity
// rule (format.h): which tracks of a disk a format holds as they are, which it holds only as
// sectors (gaps and positions laid out again on loading), and which it cannot hold. It
// changes nothing of the disk: what it remembers between judgements (round trips of tracks
// that did not change) is kept beside the disk, by content.
#pragma once

#include <string>
#include <vector>

#include "platform/formats/format.h"
#include "platform/media/disk.h"

namespace pc {

// The table of formats, one row per format that is written, as Markdown (docs/formats.md
// holds it).
std::string format_table_markdown();

struct TrackNote {
    int c = -1, h = -1;  // c < 0: the disk as a whole
    std::string what;
};

struct Capacity {
    std::vector<TrackNote> lost;      // what the format cannot hold
    std::vector<TrackNote> not_kept;  // sector formats: tracks held as sectors, gaps laid out again
    bool lossy_writes_something = true;  // --lossy would write a file worth having
    bool holds() const { return lost.empty(); }
    // Every loss, "cylinder 0 head 0: ...; ...", the first `limit` of them (0: all).
    std::string reasons(std::size_t limit = 0) const;
};

Capacity judge_capacity(ImageFormat f, const Disk& d);
// True when `f` can be written with `d` in it (as it is, or as sectors); otherwise `why`
// lists what it cannot hold.
bool format_holds(ImageFormat f, const Disk& d, std::string* why);

// "cylinder 2 head 1", or "the disk" for a note about the whole disk.
std::string track_place(int c, int h);
// True when two tracks hold the same sectors: IDs, CRC status, data marks and data.
bool same_sectors(const Track& a, const Track& b);
// The once-at-exit line for the tracks a sector format held as sectors only, e.g.
// "cylinder 0 head 0: gaps not kept, raw images hold sectors only"; empty when none.
std::string not_kept_line(ImageFormat f, const Capacity& cap);

// The tracks of `after` that differ from `before` (rate, encoding, bytes or marks); with
// `sectors_only`, tracks whose sectors are the same are not counted but listed in
// `same_sectors`.
std::vector<TrackNote> changed_tracks(const Disk& before, const Disk& after, bool sectors_only,
                                      std::vector<TrackNote>* same_sectors);

// For the formats' rules: the faults of every formatted track (index c * 2 + h) from a
// function of one track.
template <std::string (*F)(const Disk&, int, int)>
std::vector<std::string> each_track(const Disk& d) {
    std::vector<std::string> out(DISK_MAX_CYLINDERS * 2);
    for (int c = 0; c < DISK_MAX_CYLINDERS; ++c)
        for (int h = 0; h < 2; ++h)
            if (!d.track(c, h).empty()) out[static_cast<std::size_t>(c * 2 + h)] = F(d, c, h);
    return out;
}
// What a format without a pitch field (`name`), which takes a disk of 40 to 42 cylinders as
// 48 tpi, cannot hold of the pitch of `d` when its file names `file_cylinders`; empty when
// it holds it.
std::string pitch_by_cylinders(const Disk& d, int file_cylinders, const char* name);

}  // namespace pc
