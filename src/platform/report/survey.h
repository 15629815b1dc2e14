// Surveys of collections: the images named by files and folders in a fixed order, analysed
// in parallel, one line (text or JSON) per image.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace pc {

// The images the arguments name, in order: a file as given, a folder's entries sorted by name
// (hidden ones left out), its subfolders only when `recursive`. A flux stream set (files
// NAME00.0.raw, NAME00.1.raw, ... in one folder) counts as one image, named by its first
// file; a folder holding nothing else counts as one image named by the folder (the image loader
// reads a stream set from either). A path that does not exist is kept, so that its line
// says so.
std::vector<std::string> survey_inputs(const std::vector<std::string>& args, bool recursive);

// The first file of the stream set `name` belongs to, as "NAME" + "00.0.raw"; empty when it
// is no stream-set file.
std::string stream_set_key(const std::string& name);

// False with one line in `error` for a path that is neither a file nor a folder (a pipe, a
// device), which the survey does not open.
bool openable_image(const std::string& path, std::string* error);

// Runs `job(i)` for i in [0, count) on every core; each job writes only its own result.
void run_parallel(std::size_t count, const std::function<void(std::size_t)>& job);

struct SurveyLine {
    std::string text;
    bool failed = false;  // the file could not be read
};

// The memory the images a survey reads at once may hold, in megabytes (10^6 bytes); 0 sets
// the default back, a 64th of the machine's memory and at least 256 MB. An image is started
// only while its expected share fits beside those being read (one is always let in).
void set_survey_memory_mb(std::size_t mb);
std::size_t survey_memory_budget();  // in bytes

// The summary line of one image (text, or JSON when `json`), read within the memory budget.
SurveyLine survey_line(const std::string& path, bool json);

}  // namespace pc
