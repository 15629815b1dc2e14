// A disk written whole to a file of a given format, atomically (temporary file, flush,
// rename), keeping the mode, owner and metadata of a file it replaces: for the tests and
// benchmarks that make their image files. A run's own files go through their owners
// (media_session.h), which add the lock, the backup and the recovery file.
#pragma once

#include <string>

#include "platform/media/disk.h"
#include "platform/formats/image_file.h"

namespace pc {

// False with one line in `error`.
bool save_image(const Disk& disk, const std::string& path, ImageFormat format, std::string* error);

}  // namespace pc
