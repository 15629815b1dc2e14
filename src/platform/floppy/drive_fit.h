// The drive a diskette was made for, read from its tracks: what a drive is fitted as when the
// command line names a medium but no drive type.
#pragma once

namespace pc {

struct Disk;

// BIOS drive type 1-5 for the medium (null: no medium), by this table, first match wins:
//
//   tracks found                                    type
//   nothing formatted (or no medium)                4   1.44 MB 3.5"
//   any track at 1 Mbit/s                           5   2.88 MB 3.5"
//   500 kbit/s, written at 360 rpm                  2   1.2 MB 5.25"
//   500 kbit/s, written at 300 rpm                  4   1.44 MB 3.5"
//   300 kbit/s (a double-density disk in a 1.2 MB   2   1.2 MB 5.25"
//     drive), not 48 tpi, the last cylinder past 41
//   250 or 300 kbit/s, 48 tpi (wide) tracks, or     1   360 KB 5.25"
//     the last formatted cylinder 41 or lower
//   250 kbit/s, the last formatted cylinder 42+     3   720 KB 3.5"
//
// The rate is the highest found on any formatted track (one double-density track on a
// high-density disk does not make it a double-density disk), the rpm that of such a track.
int drive_type_for_disk(const Disk* disk);

}  // namespace pc
