// --image-info with its companions: the text or JSON report of one image, its disk map, and
// surveys of several files and folders.
#pragma once

#include <string>
#include <vector>

namespace pc {

struct ImageReportRequest {
    std::vector<std::string> paths;  // files and folders, in the order given
    bool json = false;               // --json
    bool summary = false;            // --summary: one line per image
    bool recursive = false;          // --recursive: folders below the first level too
    std::string disk_map;            // --disk-map OUT.png
};

// The whole output in `out`, lines about failures in `err`; exit status 0, or 2 when any
// file could not be read (or the request itself is wrong).
int image_report_main(const ImageReportRequest& req, std::string* out, std::string* err);

}  // namespace pc
