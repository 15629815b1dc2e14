// Extended DSK and plain DSK images (the CPC emulator formats, which preservation archives
// use for any disk a uPD765 reads): per track its rate, encoding, gap 3 and filler byte,
// and per sector the ID, the ST1 and ST2 bytes the controller returned when it was read,
// and the data. Extended DSK keeps each track's and each sector's own size, and a weak
// sector as several copies of its data, which the drive here presents one per revolution;
// plain DSK has one sector size per track and one track size per disk.
//
// Loading lays every track out as a controller formats it, in the stored order, with the
// stored gap 3 (narrowed where the sectors would not fit one revolution). The statuses
// become what makes our controller return them: a data CRC error (ST1 bit 5 with ST2
// bit 5), an ID CRC error (ST1 bit 5 alone), a missing data mark (ST2 bit 0), a deleted
// mark (ST2 bit 6). Positions, gaps other than gap 3, and data stored past a sector's size
// are not kept. The drive speed is not recorded: see sector_track_rpm().
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/media/disk.h"

namespace pc {

bool is_edsk(const std::string& content);  // "EXTENDED CPC DSK File"
bool is_dsk(const std::string& content);   // "MV - CPC"

std::unique_ptr<Disk> edsk_load(const std::string& content, std::string* error);  // either kind

// What each kind cannot hold of each track (index c * 2 + h); empty where it holds it.
std::vector<std::string> edsk_track_faults(const Disk& disk);
std::vector<std::string> dsk_track_faults(const Disk& disk);

// The file of `disk`; what the kind cannot hold is left out.
bool edsk_write(const Disk& disk, std::string* out, std::string* error);
bool dsk_write(const Disk& disk, std::string* out, std::string* error);

}  // namespace pc
