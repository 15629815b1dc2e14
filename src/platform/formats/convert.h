// --convert: one image into another format, refusing to lose anything unless told. This is
// the conversion itself, in memory; the files are the session's (session/convert_output.h).
#pragma once

#include <string>

#include "platform/media/disk.h"
#include "platform/formats/format.h"

namespace pc {

struct ConvertOptions {
    bool lossy = false;  // write what OUT can hold of the disk, naming every track changed
    bool force = false;  // replace an existing OUT
    bool check = false;  // say what would be kept and lost, write nothing
};
// Converts `disk` (read from `in`) to `to` for the file `out` (both names as the messages
// show them): `content` gets what goes into it. Refuses (status 2, the reasons in `err`, one
// track a line) to drop anything unless `lossy`. On success `said` gets the line saying what was (or would be) written, and under
// `lossy` one more line per track it changed and how. Nothing is written here.
int convert_disk(const Disk& disk, const std::string& in, ImageFormat to, const std::string& out,
                 const ConvertOptions& options, std::string* content, std::string* said, std::string* err);

}  // namespace pc
