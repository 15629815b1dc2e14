// HFE images (the floppy emulator format Gotek and Greaseweazle users carry): every cell of
// every track, one bit rate for the whole disk.
//
// Version 1 is read and written, version 3 (stream opcodes) is read. A file holds per
// cylinder both sides' cells interleaved in 256-byte halves of 512-byte blocks, least
// significant bit first, from the index. Both sides of a cylinder share one length: the
// shorter side is padded with cells without flux, which decode to nothing, so track lengths
// survive. The disk's rpm goes into the header; files without one get it from the length.
#pragma once

#include <memory>
#include <string>

#include "platform/media/disk.h"

namespace pc {

// The format's verbs (its object is HFE_FORMAT, registry.h): a file that starts like an
// HFE file (either version); the disk of a file, null with one line in `error` when it is
// malformed; the HFE v1 file of a disk, leaving out the tracks it cannot hold.
bool hfe_identify(const std::string& content);
std::unique_ptr<Disk> hfe_load(const std::string& content, std::string* error);
bool hfe_save(const Disk& disk, std::string* out, std::string* error);

}  // namespace pc
