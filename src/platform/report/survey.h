// Survey lines: one line (text or JSON) per image, with its verdict and why, for surveys of
// collections (the images come from image_list.h, the streaming from report_stream.h).
#pragma once

#include <string>

namespace pc {

struct SurveyLine {
    std::string text;     // the line, without its newline
    bool failed = false;  // the file could not be read
};

// The summary line of one image (text, or JSON when `json`).
SurveyLine survey_line(const std::string& path, bool json);

// "PATH: " taken off the front of a loader's line about `path`.
std::string reason_of(const std::string& path, const std::string& error);

}  // namespace pc
