// A diskette: every track of both sides up to the drive's mechanical stop, its write
// protection, and where it came from.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/track.h"

namespace pc {

struct FluxDisk;  // platform/flux/flux.h

constexpr int DISK_MAX_CYLINDERS = 86;  // room for the spare cylinders past 80

struct Disk {
    int heads = 2;
    int cylinders = 80;  // cylinders the image describes; tracks beyond are unformatted
    std::vector<Track> tracks = std::vector<Track>(DISK_MAX_CYLINDERS * 2);
    bool write_protected = false;
    // A 48 tpi 5.25" medium (40 cylinders): in a 96 tpi drive each of its tracks lies under
    // two head positions, 2c and 2c + 1.
    bool wide_tracks = false;
    bool changed = false;  // set by any write or format since the last save
    // The captured revolutions of a flux image (null for other media); the tracks above
    // hold the revolution the drive presents now.
    std::shared_ptr<FluxDisk> flux;

    Track& track(int cylinder, int head) { return tracks[cylinder * 2 + (head & 1)]; }
    const Track& track(int cylinder, int head) const { return tracks[cylinder * 2 + (head & 1)]; }
};

}  // namespace pc
