// The text report of --image-info: the image's kind and size, then every track with its
// sector IDs, and the anomalies the one track analysis finds.
#pragma once

#include <string>

#include "platform/formats/image_file.h"
#include "platform/media/disk.h"
#include "platform/report/report_input.h"
#include "platform/report/track_analysis.h"

namespace pc {

// The whole text report of `disk`, read from `path` as a `format` image: a line for the image,
// the tracks (revolution by revolution for a flux capture), the verdict with its reasons and
// the sectors that read, and each file's size and SHA-256.
std::string image_info_text(const std::string& path, ImageFormat format, const Disk& disk, const ImageFacts& facts);

// Writes the report of `path` into `out`; the exit status (0, or 2 with one line in `err`).
int image_info_main(const std::string& path, std::string* out, std::string* err);

// The per-track report of a disk (what --image-info prints after its first line).
std::string describe_disk(const Disk& disk);
// The same from the disk's analysis.
std::string disk_text(const DiskAnalysis& analysis);

}  // namespace pc
