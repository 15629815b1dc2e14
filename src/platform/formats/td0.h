// TD0 images (the commonest archive of PC disks from the DOS years), read only: a header
// with the source's data rate, drive type and stepping, an optional comment block with the
// date it was taken, then per track its sectors in the order found, each with its ID,
// flags (duplicate, CRC error, deleted, skipped as unused by DOS, no data field) and its
// data, stored raw, as a repeated two-byte pattern or run-length coded. Every part has a
// CRC: the header, the comment, each track header and each sector's data. A file whose
// signature is "td" holds all that after the header in the advanced compression
// (td0_lzhuf.h).
//
// Loading lays every track out as a controller formats it, in the stored order, with the
// gap 3 of the matching standard geometry or the widest that fits. A part that does not
// match its CRC, or that is cut short, is an error that names it: nothing is guessed. A
// sector skipped as unused holds the format filler F6h (the file keeps no data of it, and
// a disk made from the file is formatted without it being written); one with data but no
// ID is left out, since nothing can find it. Gaps, positions and ID CRC errors are not kept.
#pragma once

#include <memory>
#include <string>

#include "platform/media/disk.h"

namespace pc {

bool is_td0(const std::string& content);

std::unique_ptr<Disk> td0_load(const std::string& content, std::string* error);

// The CRC of every part of the file: polynomial A097h, preset 0, most significant bit first.
std::uint16_t td0_crc(const std::uint8_t* p, std::size_t n, std::uint16_t crc = 0);

// The comment block of a file (its date line and text), empty when it has none or cannot
// be read.
std::string td0_comment(const std::string& content);

}  // namespace pc
