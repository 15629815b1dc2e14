// The images the reports read: loaded as the image loader loads them, their file content
// read into a buffer each reporting thread keeps from one image to the next, so that a
// survey of many images of one size reads each into the same memory rather than asking
// the system for fresh pages every time.
#pragma once

#include <memory>
#include <string>

#include "platform/media/disk.h"
#include "platform/media/image_file.h"

namespace pc {

// Loads `path` (a file, or a KryoFlux stream-set folder); null with one line in `error`.
std::unique_ptr<Disk> load_report_image(const std::string& path, ImageFormat* format, std::string* error);

}  // namespace pc
