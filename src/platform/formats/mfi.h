// MFI images (the emulator MAME's flux image): per track the flux transitions of one turn,
// as angular positions in 1/200,000,000 of a revolution, zlib-compressed. Our lossless
// format for what HFE v1 cannot hold: 1 Mbit/s tracks, several data rates or speeds on one
// disk, tracks of any length.
//
// A track is written on the cell grid of its own rate and rpm from the index; a track shorter
// than the turn ends in a non-magnetised zone, so its length comes back exactly. A track
// longer than the turn is squeezed evenly into it. Reading measures the cell size from the
// flux, which names the rate and rpm (250 kbit/s at 300 rpm and 300 kbit/s at 360 rpm are
// the same cells on the medium: the speed most of the disk's other tracks show decides).
#pragma once

#include <memory>
#include <string>

#include "platform/media/disk.h"

namespace pc {

// The format's verbs (its object is MFI_FORMAT, registry.h): a file that starts like an
// MFI file (either signature); the disk of a file, null with one line in `error` when it is
// malformed; the MFI file of a disk.
bool mfi_identify(const std::string& content);
std::unique_ptr<Disk> mfi_load(const std::string& content, std::string* error);
bool mfi_save(const Disk& disk, std::string* out, std::string* error);

}  // namespace pc
