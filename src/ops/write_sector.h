// Sector write from the transfer buffer, normal or cut short.
#pragma once

#include <cstdint>

#include "fdc/platform.h"

void write_sector(int drive, int mfm, int rate, int cylinder, int head,
                  std::uint16_t* buffer_size_ptr, FarPtr buffer);
