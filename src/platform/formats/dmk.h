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

// The format's verbs (its object is DMK_FORMAT, registry.h): a file whose DMK header agrees
// with its size; the disk of a file, null with one line in `error` when it is malformed; the
// DMK file of a disk, padding, cutting or leaving out the tracks it cannot hold.
bool dmk_identify(const std::string& content);
std::unique_ptr<Disk> dmk_load(const std::string& content, std::string* error);
bool dmk_save(const Disk& disk, std::string* out, std::string* error);

}  // namespace pc
