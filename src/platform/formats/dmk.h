// DMK images (TRS-80 and MSX emulators): every track's decoded bytes from the index, gaps
// and CRC bytes included, with a table of the positions of its ID address marks.
//
// Clock bits are not stored: on loading, the missing-clock marks come back by the rules a
// controller reads by (the A1h syncs before each listed ID and before a data mark found
// within reach of it, C2h C2h C2h FCh before the first ID; in FM the mark bytes themselves),
// and a track is only held when those rules give back exactly its marks. One track length
// serves the whole file; the data rate is not stored but follows from that length. FM bytes
// are stored twice, except in a file whose tracks are all FM (the single-density flag).
#pragma once

#include <memory>
#include <string>

#include "platform/media/disk.h"

namespace pc {

bool is_dmk(const std::string& content);

bool dmk_can_hold(const Disk& disk, std::string* why);
// What DMK cannot hold of track (c, h); empty when it holds it.
std::string dmk_track_fault(const Disk& disk, int c, int h);
// The same for every track, by index c * 2 + h (the disk's layout worked out once).
std::vector<std::string> dmk_track_faults(const Disk& disk);
// The cylinders the header of `disk`'s file names (what loading takes the pitch from).
int dmk_file_cylinders(const Disk& disk);

std::unique_ptr<Disk> dmk_load(const std::string& content, std::string* error);

// The DMK file of `disk`; tracks it cannot hold are padded, cut or left out.
std::string dmk_encode(const Disk& disk);

// The same for the table of image formats.
bool dmk_write(const Disk& disk, std::string* out, std::string* error);

}  // namespace pc
