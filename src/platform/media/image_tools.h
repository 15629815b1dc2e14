// The image tools of the command line (--image-info, a per-track report; --convert) and the
// rule for where a change goes that an image's own format cannot hold.
#pragma once

#include <string>

#include "platform/media/disk.h"
#include "platform/media/image_file.h"

namespace pc {

// Writes the report of `path` into `out`; the exit status (0, or 2 with one line in `err`).
int image_info_main(const std::string& path, std::string* out, std::string* err);
// Converts `in` to `out` (format from its extension), refusing to drop data unless `lossy`;
// a lossy conversion that went through still says in `err` what was dropped.
int convert_main(const std::string& in, const std::string& out, bool lossy, std::string* err);

// The per-track report of a disk (what --image-info prints after its first line).
std::string describe_disk(const Disk& disk);

// The lossless file beside `path` for `disk`: NAME.hfe when HFE v1 holds the disk, else
// NAME.mfi; empty when neither does. A file that exists and was not written by this process
// is never chosen: NAME-2.hfe, NAME-3.hfe... are tried instead.
std::string lossless_fallback_path(const std::string& path, const Disk& disk, ImageFormat* format);

}  // namespace pc
