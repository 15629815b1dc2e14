// Sector read and raw track read into the transfer buffer.
#pragma once

#include <cstdint>

#include "fdc/platform.h"

void read_sector(int drive, int mfm, int cylinder, int head, FarPtr buffer,
                 std::uint16_t* buffer_size_ptr, int rate);
void read_raw_track(int drive, int mfm, int cylinder, int head, FarPtr buffer,
                    std::uint16_t* buffer_size_ptr, int rate);
