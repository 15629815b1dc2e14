// Where a change goes that a file's own format cannot hold: a lossless file beside it, named
// after it with the fallback format's extension (NAME.hfe, NAME.mfi, NAME.scp). The session
// picks the first such name that is free in the run and on disk (NAME-2.hfe, NAME-3.hfe...),
// so a file it did not write is never replaced and two drives never share one.
#pragma once

#include <string>

#include "platform/media/disk.h"
#include "platform/formats/image_file.h"

namespace pc {

// The name a lossless file of `disk` beside `path` takes before its number and extension:
// `path` without its extension; for a KryoFlux stream set, the set's own name.
std::string beside_stem(const std::string& path, const Disk& disk);
// The extension of a lossless file in `f` (".hfe", ".mfi", ".scp").
std::string beside_extension(ImageFormat f);

}  // namespace pc
