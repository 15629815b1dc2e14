// The read pre-fill pattern (see prefill.h).
#include "ops/prefill.h"

#include <cstdint>

#include "ops/sector_math.h"

// Builds the pattern in static memory once, then copies it out on each call.
void prefill_transfer_buffer(FarPtr buffer) {
    static std::uint8_t pattern[LARGEST_RUN_BYTES];
    // Byte 0 is 5Ah once filled.
    if (pattern[0] == 0)
        for (unsigned i = 0; i < LARGEST_RUN_BYTES; ++i) pattern[i] = (i & 1) ? 0xA5 : 0x5A;
    far_write(buffer, pattern, LARGEST_RUN_BYTES);
}
