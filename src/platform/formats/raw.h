// Raw sector images (.img, .ima, or any name of a standard size): the sectors of every track
// in LBA order (cylinder, then head, then sector 1..S), 512 bytes each, nothing else. The
// geometry follows from the size; tracks are laid out as a PC format writes them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/media/disk.h"
#include "platform/media/standard_layouts.h"

namespace pc {

bool raw_recognises(const std::string& content);
std::unique_ptr<Disk> raw_load(const std::string& content, std::string* error);

// The standard geometry the disk now has, with every sector readable, in order and of its
// size, nothing else on any track; null with the reason in `why` otherwise.
const StandardGeometry* raw_geometry_of(const Disk& disk, std::string* why);
bool raw_can_hold(const Disk& disk, std::string* why);
// What a raw image cannot hold of each track (c * 2 + h) / of the disk; empty where it
// holds it.
std::vector<std::string> raw_track_faults(const Disk& disk);
std::string raw_disk_fault(const Disk& disk);
// The image of the disk's geometry; false when a track is not one of its tracks.
bool raw_encode(const Disk& disk, std::string* out, std::string* error);
// The sectors of any disk whose formatted tracks all hold the same sector numbers of one
// size, by number, cylinder by cylinder up to the last formatted one (what --lossy writes).
bool raw_encode_sectors(const Disk& disk, std::string* out, std::string* why);

}  // namespace pc
