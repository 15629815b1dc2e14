// Placeholder: replaced by its owner.
#include "ops/write_sector.h"

void write_sector(int, int, int, int, int, std::uint16_t*, FarPtr) {}
