// The text report of --image-info: the image's kind and size, then every track with its
// sector IDs, and the anomalies the one track analysis finds.
#pragma once

#include <string>

#include "platform/media/disk.h"
#include "platform/formats/image_file.h"

namespace pc {

// Writes the report of `path` into `out`; the exit status (0, or 2 with one line in `err`).
int image_info_main(const std::string& path, std::string* out, std::string* err);

// The per-track report of a disk (what --image-info prints after its first line).
std::string describe_disk(const Disk& disk);

}  // namespace pc
