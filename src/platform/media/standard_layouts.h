// The standard PC diskette geometries, one table, and the tracks and disks they give.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/media/disk.h"
#include "platform/media/track_codec.h"

namespace pc {

struct StandardGeometry {
    const char* name;      // "1.44M"
    long image_bytes;      // size of its raw image
    int cylinders, heads, sectors;
    int size_code;         // N: 2 = 512 bytes
    int rate_kbps, rpm;    // as written by its own drive
    int gap3_format;       // gap 3 FORMAT writes
    int gap3_rw;           // GPL passed to READ/WRITE DATA
    int interleave;        // 1 = sectors in order around the track
    int skew;              // sector skew per cylinder (DMF)
};

const std::vector<StandardGeometry>& standard_geometries();
// The geometry a raw image of `bytes` is taken as: the first of the table with that size,
// or the one prefer_raw_geometry() chose when it has that size.
const StandardGeometry* geometry_for_image_size(long bytes);
void prefer_raw_geometry(const StandardGeometry* g);  // --raw-format; null: the table's order
const StandardGeometry* preferred_raw_geometry();
const StandardGeometry* geometry_by_name(const std::string& name);

// The gaps of the standard layout at `rate_kbps`, as the format that made it leaves them:
// those of a conventional controller, except that 1 Mbit/s media are formatted with
// perpendicular recording on and have the 41-byte gap 2. What the virtual controller does
// is its own matter: its mode never changes how an image is laid out.
TrackGaps standard_gaps(Encoding enc, int rate_kbps, int gap3);

// Sector numbers in the order they lie after the index on cylinder `c`.
std::vector<int> sector_order(const StandardGeometry& g, int c);

// The track of cylinder `c`, head `h` as a PC format leaves it, with the sector data taken
// from `data` (sectors 1..S of that track, 128 << N bytes each; null gives the fill byte).
Track standard_track(const StandardGeometry& g, int c, int h, const std::uint8_t* data,
                     std::uint8_t fill = 0xF6);

// A whole disk laid out from a raw image in LBA order (null: every sector filled).
Disk standard_disk(const StandardGeometry& g, const std::uint8_t* image);

}  // namespace pc
