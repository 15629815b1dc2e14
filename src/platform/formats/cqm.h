// CopyQM images (the second commonest archive of PC disks), read only: a 133-byte header
// (a DOS boot sector's geometry fields, a description, the density, the cylinders stored,
// the first sector number, a CRC of the data and a checksum of the header itself), a
// comment, then the sectors of every track in order (cylinder, head, sector), run-length
// coded. A body that ends early leaves the rest of the disk unwritten by the copy: those
// sectors are laid out holding the format filler F6h, as a freshly formatted disk does.
//
// Loading lays every track out as a PC format writes it, with the interleave and skew the
// header gives and the gap 3 of the matching standard geometry or the widest that fits.
// Only plain sectors are kept: no statuses, deleted marks or odd IDs. The header checksum
// and the data CRC must match.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/media/disk.h"

namespace pc {

bool is_cqm(const std::string& content);

std::unique_ptr<Disk> cqm_load(const std::string& content, std::string* error);

// The CRC of the data: the reflected CRC-32 table (EDB88320h) indexed by the low six bits
// of (byte ^ crc) only, preset 0, no final inversion.
std::uint32_t cqm_crc(const std::uint8_t* p, std::size_t n, std::uint32_t crc = 0);

}  // namespace pc
