// D88 images (the archive format of Japanese personal computers' disks): a media type for
// the whole disk (2D, 2DD, 2HD: its rate), and per track every sector in the order found,
// each with its ID, its density (FM or MFM), the deleted flag, the status byte of the read
// (normal, ID CRC error, data CRC error, no address mark, no data mark) and its data.
//
// Loading lays every track out as a controller formats it, in the stored order, with the
// gap 3 of the matching standard geometry or the widest that fits. Gaps, positions and
// the drive speed are not kept: 2D and 2DD are 250 kbit/s at 300 rpm; 2HD is 500 kbit/s,
// at 360 rpm for 8 x 1024 or 15 x 512 sectors (see sector_track_rpm). A file holding
// several disks gives the first.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/media/disk.h"

namespace pc {

bool is_d88(const std::string& content);

std::unique_ptr<Disk> d88_load(const std::string& content, std::string* error);

// What D88 cannot hold of each track (c * 2 + h) and of the disk as a whole.
std::vector<std::string> d88_track_faults(const Disk& disk);
std::string d88_disk_fault(const Disk& disk);

// The D88 file of `disk`; tracks it cannot hold are left out.
bool d88_write(const Disk& disk, std::string* out, std::string* error);

}  // namespace pc
