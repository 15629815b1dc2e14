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

// True when `content` starts like an HFE file (either version).
bool is_hfe(const std::string& content);

// True when HFE v1 holds every track of `disk` as it is; otherwise `why` says what not.
bool hfe_can_hold(const Disk& disk, std::string* why);
// What HFE v1 cannot hold of track (c, h) of `disk`; empty when it holds it.
std::string hfe_track_fault(const Disk& disk, int c, int h);

// Fills `disk` from the file; false with one line in `error` when it is malformed.
bool load_hfe(const std::string& content, Disk* disk, std::string* error);

// The HFE v1 file of `disk`; tracks it cannot hold are left out (see hfe_can_hold).
std::string save_hfe(const Disk& disk);

// The same for the table of image formats.
std::unique_ptr<Disk> hfe_load(const std::string& content, std::string* error);
bool hfe_write(const Disk& disk, std::string* out, std::string* error);

}  // namespace pc
