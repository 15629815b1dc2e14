// Raw sector images (.img, .ima, or any name of a standard size): the sectors of every track
// in LBA order (cylinder, then head, then sector 1..S), 512 bytes each, nothing else. The
// geometry follows from the size; tracks are laid out as a PC format writes them.
#pragma once

#include <memory>
#include <string>

#include "platform/media/disk.h"
#include "platform/media/standard_layouts.h"

namespace pc {

bool raw_recognises(const std::string& content);
std::unique_ptr<Disk> raw_load(const std::string& content, std::string* error);

// The standard geometry the disk now has, with every sector readable, in order and of its
// size, nothing else on any track; null with the reason in `why` otherwise.
const StandardGeometry* raw_geometry_of(const Disk& disk, std::string* why);
bool raw_can_hold(const Disk& disk, std::string* why);
bool raw_encode(const Disk& disk, std::string* out, std::string* error);

}  // namespace pc
