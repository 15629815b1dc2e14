// The one-word verdict of a survey line, and the standard geometry a disk keeps to.
#pragma once

#include <string>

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

// Standard when it keeps to a standard layout, unreadable when no sector reads (good ID and
// good data), unusual otherwise.
Verdict verdict_of(const Disk& d, const DiskAnalysis& a);

}  // namespace pc
