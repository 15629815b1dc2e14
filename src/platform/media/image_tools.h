// The image tools of the command line: --image-info (a per-track report) and --convert.
#pragma once

#include <string>

namespace pc {

// Writes the report of `path` into `out`; the exit status (0, or 2 with one line in `err`).
int image_info_main(const std::string& path, std::string* out, std::string* err);
// Converts `in` to `out` (format from its extension), refusing to drop data unless `lossy`.
int convert_main(const std::string& in, const std::string& out, bool lossy, std::string* err);

}  // namespace pc
