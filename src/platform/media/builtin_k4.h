// The built-in diskette that carries a K4 identification (builtin:k4).
#pragma once

#include "platform/media/disk.h"

namespace pc {

Disk make_builtin_k4_disk();

}  // namespace pc
