// Placeholder until the K4 diskette lands.
#include "platform/media/builtin_k4.h"

namespace pc {
Disk make_builtin_k4_disk() { return Disk{}; }
}  // namespace pc
