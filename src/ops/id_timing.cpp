// Interval counts and the timing column of the read-IDs list (see id_timing.h).
#include "ops/id_timing.h"

#include <cstdio>

std::uint32_t id_interval_counts(int reloads, unsigned last_count) {
    return static_cast<std::uint32_t>(reloads) * TIMER_PERIOD_COUNTS +
           (TIMER_PERIOD_COUNTS - last_count);
}

void id_timing_text(char* out, std::uint32_t total_counts, std::uint32_t interval_counts) {
    std::snprintf(out, TIMING_TEXT_BYTES, "[%8.2f]%7.2f ", total_counts / TIMER_COUNTS_PER_MS,
                  interval_counts / TIMER_COUNTS_PER_MS);
}
