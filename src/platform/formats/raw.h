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

// The format's verbs (its object is RAW_FORMAT, registry.h): a file of the size of a
// standard geometry; the disk of a file, null with one line in `error` for any other size;
// the image of the disk's geometry, false when a track is not one of its tracks.
bool raw_identify(const std::string& content);
std::unique_ptr<Disk> raw_load(const std::string& content, std::string* error);
bool raw_save(const Disk& disk, std::string* out, std::string* error);
// What --lossy writes: the sectors of any disk whose formatted tracks all hold the same
// sector numbers of one size, by number, cylinder by cylinder up to the last formatted one.
bool raw_save_sectors(const Disk& disk, std::string* out, std::string* why);

// The standard geometry the disk now has, with every sector readable, in order and of its
// size, nothing else on any track; null with the reason in `why` otherwise.
const StandardGeometry* raw_geometry_of(const Disk& disk, std::string* why);

}  // namespace pc
