// The diskettes held in memory that a drive option can name: builtin:360, 720, 1200, 1440
// and 2880 (a standard PC format holding an empty FAT12 file system) and builtin:k4.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/disk.h"
#include "platform/media/standard_layouts.h"

namespace pc {

// Null with one line in `error` for a name that is none of the above.
std::unique_ptr<Disk> make_builtin_disk(const std::string& name, std::string* error);

// The disk standard_disk() lays out from `image`, every track made on first use.
Disk lazy_standard_disk(const StandardGeometry& g, std::vector<std::uint8_t> image);

// The raw image of an empty FAT12 file system on a standard geometry ("1.44M"...): boot
// sector with its parameter block, two FATs, an empty root directory, data sectors holding
// the format fill byte.
// `leading_tracks_only`: only the whole tracks that hold the boot sector, FATs and root
// directory (every byte after them is the fill byte F6h).
std::vector<std::uint8_t> empty_fat12_image(const std::string& geometry, bool leading_tracks_only = false);

}  // namespace pc
