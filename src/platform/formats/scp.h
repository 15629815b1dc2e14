// SCP images: flux captures in one file, read into the flux model of flux.h, and written from
// any disk.
//
// A 16-byte header (signature, revolutions per track, first and last track, flags, cell
// width, sides, capture resolution, checksum of everything after it), a table of 168 track
// offsets (at 80h in extended mode), and per track "TRK", its number, per revolution the
// index time, flux count and data offset, then big-endian flux cells. Track numbers are
// 2 * position + side; older single-sided files number their tracks consecutively.
#pragma once

#include <memory>
#include <string>

#include "platform/flux/flux.h"

namespace pc {

// The format's verbs (its object is SCP_FORMAT, registry.h): a file with the SCP signature;
// the disk of a file, null with one line in `error` when its header or track table is
// unusable; the SCP file of a disk: captured revolutions as they are with edits spliced in
// at their angle, tracks of other media as one revolution at their nominal timing.
bool scp_identify(const std::string& content);
std::unique_ptr<Disk> scp_load(const std::string& content, std::string* error);
bool scp_save(const Disk& disk, std::string* out, std::string* error);

// What SCP cannot hold of track (c, h); empty when it holds it.
std::string scp_track_fault(const Disk& disk, int c, int h);

}  // namespace pc
