// What each image format can hold, described once, and the judgement every save and every
// conversion asks for: which tracks of a disk a format holds as they are, which it holds
// only as sectors (gaps and positions laid out again on loading), and which it cannot hold.
#pragma once

#include <string>
#include <vector>

#include "platform/media/disk.h"
#include "platform/formats/image_file.h"

namespace pc {

// How a format records the track pitch of a 5.25" disk (48 tpi: one track under two head
// positions of a 96 tpi drive).
enum class PitchRecord { FIELD, BY_CYLINDERS, BY_GEOMETRY };

struct FormatDescription {
    ImageFormat format;
    const char* name;           // as the table of formats names it
    bool sectors_only;          // holds sectors, not gaps and positions
    int rates[5];               // controller rates (kbit/s) a track may have; 0 ends the list
    bool fm;                    // FM tracks
    int max_size_code;          // largest N of an ID it keeps
    bool id_crc_errors;         // an ID whose CRC is bad
    bool foreign_ids;           // IDs naming another cylinder or head
    PitchRecord pitch;
    // What the format's own structure cannot hold of each track (index c * 2 + h), empty
    // where it holds it.
    std::vector<std::string> (*track_faults)(const Disk& d);
    // What it cannot hold of the disk as a whole (geometry, pitch); empty when it holds it.
    std::string (*disk_fault)(const Disk& d);
    // Cheap to write and read back in memory: the judgement compares every track with what
    // the file gives back.
    bool round_trip;
    // The columns of the table of formats.
    const char* rates_text;
    const char* encodings_text;
    const char* rpm_text;
    const char* cells_text;
    const char* gaps_text;
    const char* sizes_text;
    const char* ids_text;
    const char* crc_text;
    const char* deleted_text;
    const char* pitch_text;
    const char* revolutions_text;
};

const std::vector<FormatDescription>& format_descriptions();
const FormatDescription* format_description(ImageFormat f);
// The table of formats, one row per description, as Markdown (docs/formats.md holds it).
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

// Formats without a pitch field take a disk of 40 to 42 cylinders as 48 tpi.
inline bool pitch_is_48tpi(int cylinders) { return cylinders >= 40 && cylinders <= 42; }

// "cylinder 2 head 1", or "the disk" for a note about the whole disk.
std::string track_place(int c, int h);
// The once-at-exit line for the tracks a sector format held as sectors only, e.g.
// "cylinder 0 head 0: gaps not kept, raw images hold sectors only"; empty when none.
std::string not_kept_line(ImageFormat f, const Capacity& cap);

// The tracks of `after` that differ from `before` (rate, encoding, bytes or marks); with
// `sectors_only`, tracks whose sectors are the same are not counted but listed in
// `same_sectors`.
std::vector<TrackNote> changed_tracks(const Disk& before, const Disk& after, bool sectors_only,
                                      std::vector<TrackNote>* same_sectors);

}  // namespace pc
