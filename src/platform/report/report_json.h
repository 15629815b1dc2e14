// The machine-readable reports: one JSON document per image, and one JSON line per image in
// a survey. docs/image-info.schema.json describes both; IMAGE_INFO_VERSION is its version.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "platform/media/disk.h"
#include "platform/formats/image_file.h"
#include "platform/report/image_verdict.h"
#include "platform/report/report_input.h"
#include "platform/report/track_analysis.h"

namespace pc {

// Version 2 keeps every member of version 1 with its meaning and adds fixity, reader notes,
// reasons, sector counts, per-revolution results and the not_captured anomaly.
constexpr int IMAGE_INFO_VERSION = 2;

// "raw", "hfe", "mfi", "imd", "dmk" (the first word of the format's name, in lower case).
std::string format_key(ImageFormat f);

// The whole report of an image (`a` analysed with sector SHA-256s for "data_sha256").
nlohmann::ordered_json image_json(const std::string& path, ImageFormat f, const Disk& d, const DiskAnalysis& a,
                                  const ImageFacts& facts);
// Its survey line.
nlohmann::ordered_json summary_json(const std::string& path, ImageFormat f, const Disk& d, const DiskAnalysis& a,
                                    const ImageFacts& facts);
// A file that could not be read, in either.
nlohmann::ordered_json unreadable_json(const std::string& path, const std::string& reason);
nlohmann::ordered_json track_json(const TrackAnalysis& t, const StandardGeometry* g);

// One line of JSON (invalid UTF-8 in names replaced).
std::string json_line(const nlohmann::ordered_json& j);

}  // namespace pc
