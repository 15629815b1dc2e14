// Where a change goes that an image's own format cannot hold: a lossless file beside it.
#pragma once

#include <string>

#include "platform/media/disk.h"
#include "platform/formats/format.h"

namespace pc {

// The lossless file beside `path` for `disk`, in the first format of the registry's order
// (lossless_fallback_order: NAME.scp for a flux capture, else NAME.hfe when HFE v1 holds
// the disk, else NAME.mfi) that holds it; empty when none does. A file that exists and was not written by this process
// is never chosen: NAME-2.hfe, NAME-3.hfe... are tried instead.
std::string lossless_fallback_path(const std::string& path, const Disk& disk, ImageFormat* format);

}  // namespace pc
