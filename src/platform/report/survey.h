// Survey lines: one line (text or JSON) per image, with its verdict and why, for surveys of
// collections (the images come from image_list.h, the streaming from report_stream.h).
#pragma once

#include <cstddef>
#include <string>

namespace pc {

struct SurveyLine {
    std::string text;     // the line, without its newline
    bool failed = false;  // the file could not be read
};

// The memory the images a survey reads at once may hold, in megabytes (10^6 bytes); 0 sets
// the default back, a 64th of the machine's memory and at least 256 MB. An image is started
// only while its expected share fits beside those being read (one is always let in).
void set_survey_memory_mb(std::size_t mb);
std::size_t survey_memory_budget();  // in bytes

// The summary line of one image (text, or JSON when `json`), read within the memory budget.
SurveyLine survey_line(const std::string& path, bool json);

// "PATH: " taken off the front of a loader's line about `path`.
std::string reason_of(const std::string& path, const std::string& error);

}  // namespace pc
