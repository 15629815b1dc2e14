// The per-revolution text report of a flux disk.
#pragma once

#include <string>

#include "platform/media/disk.h"

namespace pc {

// The per-track report of a flux disk, revolution by revolution.
std::string describe_flux_disk(const Disk& disk);

}  // namespace pc
