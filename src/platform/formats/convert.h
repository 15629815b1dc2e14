// --convert: one image into another format, refusing to lose anything unless told.
#pragma once

#include <string>

namespace pc {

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

}  // namespace pc
