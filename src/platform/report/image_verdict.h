// The judgement of a disk: its one-word verdict, the standard geometry it keeps to or looks
// like, why it is not standard, and how many of its sectors read.
#pragma once

#include <string>
#include <vector>

#include "platform/media/disk.h"
#include "platform/media/standard_layouts.h"
#include "platform/report/track_analysis.h"

namespace pc {

enum class Verdict { STANDARD, UNUSUAL, UNREADABLE };
const char* verdict_name(Verdict v);  // "standard", "unusual", "unreadable"

// The standard geometry whose layout every listed track has exactly (its cylinders and
// heads, sectors 1..S of its size code naming their own track, its rate and rpm, no
// anomaly), or null.
const StandardGeometry* standard_layout_of(const Disk& d, const DiskAnalysis& a);

// The geometry the disk looks like even when it does not keep to it: its heads and cylinders
// (or a few more), and the sector count and size code of its first track with sector IDs,
// at that track's rate and rpm where one fits them; null when no track holds an ID or no
// geometry has those sectors.
const StandardGeometry* nearest_geometry(const Disk& d, const DiskAnalysis& a);

// Sectors of a track (or a disk) that read, of those its geometry has.
struct SectorCount {
    int good = 0;       // with a good ID and good data on some revolution, each sector once
    int expected = -1;  // the geometry's sectors; -1 without a geometry
};
// With `g`: sectors 1..S of its size code naming the track; without: every distinct ID.
SectorCount track_sectors(const TrackAnalysis& t, const StandardGeometry* g);

struct Judgement {
    Verdict verdict = Verdict::UNREADABLE;
    const StandardGeometry* standard = nullptr;    // the layout it keeps to (verdict standard)
    const StandardGeometry* looks_like = nullptr;  // `standard`, or the nearest geometry
    std::vector<std::string> reasons;              // why it is not standard; none when it is
    SectorCount sectors;                           // of the tracks within `looks_like`, or of all
};

// Standard when it keeps to a standard layout and the file is whole (no reader note);
// unreadable when no sector reads (good ID and good data); unusual otherwise. Each reason is
// a sentence: which tracks, and what is not standard about them.
Judgement judge_disk(const Disk& d, const DiskAnalysis& a, const std::vector<std::string>& reader_notes = {});

}  // namespace pc
