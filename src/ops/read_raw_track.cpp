// Placeholder: replaced by its owner.
#include "ops/read_sector.h"

void read_raw_track(int, int, int, int, FarPtr, std::uint16_t*, int) {}
