// The image tools of the command line (--image-info, a per-track report; --convert) and the
// rule for where a change goes that an image's own format cannot hold.
#pragma once

#include <string>

#include "platform/media/disk.h"
#include "platform/media/image_file.h"

namespace pc {

// Writes the report of `path` into `out`; the exit status (0, or 2 with one line in `err`).
int image_info_main(const std::string& path, std::string* out, std::string* err);
struct ConvertOptions {
    bool lossy = false;  // write what OUT can hold of the disk, naming every track changed
    bool force = false;  // replace an existing OUT
    bool check = false;  // say what would be kept and lost, write nothing
};
// Converts `in` to `out` (format from its extension). Refuses (status 2, the reasons in
// `err`, one track a line) to drop anything unless `lossy`, and to replace a file unless
// `force`. On success `said` gets the line saying what was written, and under `lossy` one
// more line per track it changed and how.
int convert_main(const std::string& in, const std::string& out, const ConvertOptions& options, std::string* said,
                 std::string* err);
// The same with `force`; a lossy conversion's lines go to `err`.
int convert_main(const std::string& in, const std::string& out, bool lossy, std::string* err);

// The per-track report of a disk (what --image-info prints after its first line).
std::string describe_disk(const Disk& disk);

// The lossless file beside `path` for `disk`: NAME.hfe when HFE v1 holds the disk, else
// NAME.mfi; empty when neither does. A file that exists and was not written by this process
// is never chosen: NAME-2.hfe, NAME-3.hfe... are tried instead.
std::string lossless_fallback_path(const std::string& path, const Disk& disk, ImageFormat* format);

}  // namespace pc
