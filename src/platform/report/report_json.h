// The machine-readable reports: one JSON document per image, and one JSON line per image in
// a survey. docs/image-info.schema.json describes both; IMAGE_INFO_VERSION is its version.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "platform/media/disk.h"
#include "platform/formats/image_file.h"
#include "platform/report/track_analysis.h"

namespace pc {

constexpr int IMAGE_INFO_VERSION = 1;

// "raw", "hfe", "mfi", "imd", "dmk" (the first word of the format's name, in lower case).
std::string format_key(ImageFormat f);

nlohmann::ordered_json image_json(const std::string& path, ImageFormat f, const Disk& d, const DiskAnalysis& a);
nlohmann::ordered_json track_json(const TrackAnalysis& t);

}  // namespace pc
