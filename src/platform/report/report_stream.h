// Reports of many images on every core, written as they come: each image's output goes out as
// soon as it and every image before it are done, in input order, so that a long survey shows
// its first line at once, a killed run keeps what it printed, and memory holds only the
// images in flight (a bounded window past the last one written), whatever their number.
// With a progress line (standard error on a terminal), it says how far the run has come.
#pragma once

#include <csignal>
#include <functional>
#include <string>

#include "platform/report/image_list.h"

namespace pc {

// What one image gives: its output and its lines for standard error.
struct ReportOutput {
    std::string out, err;  // whole lines
    bool failed = false;   // counts toward exit status 2
};

struct ReportSink {
    std::function<void(const std::string&)> out, err;
    // A progress line ("\r...") to draw, or null for none; called with "" to clear it.
    std::function<void(const std::string&)> progress;
    bool out_on_terminal = false;  // standard output is the progress line's terminal too
    long long total = -1;  // images the list will give, when known (for the progress line)
    const volatile std::sig_atomic_t* stop = nullptr;  // non-zero: take no more images
};

// Runs `job` over the list's images (its notes and empty folders go out in their place);
// the exit status: 0, 2 when any image failed or the list could not be read, 128 + the
// signal when stopped.
int stream_reports(ImageList& list, const std::function<ReportOutput(const ListItem&)>& job, const ReportSink& sink);

// "12 of 1000 images, 85/s, 11 s left" (of `total` when known, -1 otherwise).
std::string progress_text(long long done, long long total, double seconds);

}  // namespace pc
