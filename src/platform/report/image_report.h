// --image-info with its companions: the text or JSON report of each image, its disk map, and
// surveys of files, folders and lists of paths, streamed as they are done.
#pragma once

#include <csignal>
#include <string>
#include <vector>

#include "platform/report/image_list.h"
#include "platform/report/report_stream.h"

namespace pc {

struct ImageReportRequest {
    std::vector<std::string> paths;  // files and folders, in the order given
    bool json = false;               // --json
    bool summary = false;            // --summary: one line per image
    bool recursive = false;          // --recursive: folders below the first level too
    std::string disk_map;            // --disk-map OUT.png
    PathListFile files_from;         // --files-from FILE (or -), -0: paths after those given
};

// The whole output in `out`, lines about failures in `err`; exit status 0, or 2 when any
// file could not be read (or the request itself is wrong).
int image_report_main(const ImageReportRequest& req, std::string* out, std::string* err);

// The same, each image's lines to `sink` as soon as they and those before them are done.
int image_report_run(const ImageReportRequest& req, ReportSink sink);

// The process's sink: standard output and error written line by line as they come, and a
// progress line on standard error when it is a terminal; `stop` is the stop signal's flag.
ReportSink process_sink(const volatile std::sig_atomic_t* stop);

}  // namespace pc
