// IMD images (the archive format of ImageDisk): per track its mode (rate and encoding), the
// sector IDs in the order found after the index, and each sector's data with its deleted and
// data-error flags. Gaps, positions, ID CRC errors and the CRC bytes themselves are not kept.
//
// Loading lays every track out as a controller formats it, in the recorded order, with the
// gap 3 of the matching standard geometry or the widest that fits. The drive speed is not
// recorded: 300 kbit/s means a double-density disk in a 360 rpm drive, 500 kbit/s with 15
// sectors of 512 bytes or 8 of 1024 a 1.2M or 1.25M disk (360 rpm); anything else is taken as
// 300 rpm.
#pragma once

#include <memory>
#include <string>

#include "platform/media/disk.h"

namespace pc {

// The format's verbs (its object is IMD_FORMAT, registry.h): a file with an IMD header; the
// disk of a file, null with one line in `error` when it is malformed; the IMD file of a
// disk, leaving out what it cannot hold, its header dated IMD_HEADER_DATE.
bool imd_identify(const std::string& content);
std::unique_ptr<Disk> imd_load(const std::string& content, std::string* error);
bool imd_save(const Disk& disk, std::string* out, std::string* error);
// The date and time every IMD file written here carries in its header: fixed, so that a
// disk saves to the same bytes wherever and whenever it is saved.
constexpr const char* IMD_HEADER_DATE = "01/01/1980 00:00:00";
// The same file with `when` ("dd/mm/yyyy hh:mm:ss") as the header's date and time.
std::string imd_save_at(const Disk& disk, const std::string& when);

}  // namespace pc
