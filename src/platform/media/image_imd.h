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

bool is_imd(const std::string& content);

// True when IMD keeps every sector a controller can read on `disk` (IDs, order, sizes, data
// and flags) at the same cell length; otherwise `why` names the first thing lost.
bool imd_can_hold(const Disk& disk, std::string* why);
// What IMD cannot hold of track (c, h) as sectors; empty when it holds them.
std::string imd_track_fault(const Disk& disk, int c, int h);
// The cylinders loading the file of `disk` finds (what it takes the pitch from).
int imd_file_cylinders(const Disk& disk);

std::unique_ptr<Disk> imd_load(const std::string& content, std::string* error);

// The date and time every IMD file written here carries in its header: fixed, so that a
// disk saves to the same bytes wherever and whenever it is saved.
constexpr const char* IMD_HEADER_DATE = "01/01/1980 00:00:00";

// The IMD file of `disk`; what it cannot hold is left out. `when` is the header's date and
// time ("dd/mm/yyyy hh:mm:ss").
std::string imd_encode(const Disk& disk, const std::string& when);

// imd_encode stamped with IMD_HEADER_DATE, for the table of image formats.
bool imd_write(const Disk& disk, std::string* out, std::string* error);

}  // namespace pc
