// The arithmetic of the read-IDs timing: timer channel 2 counts down from 65535 in mode 2
// at 1193.18 counts per millisecond, and an interval is the number of reloads seen times a
// period plus what the counter has run down since its last reload.
#pragma once

#include <cstdint>

constexpr double TIMER_COUNTS_PER_MS = 1193.18;
constexpr unsigned TIMER_PERIOD_COUNTS = 65535;
constexpr int TIMING_TEXT_BYTES = 32;

// Counts from the gate restart to the moment the interrupt flag was seen.
std::uint32_t id_interval_counts(int reloads, unsigned last_count);

// The 18-character timing column: "[total]interval " in milliseconds with two decimals.
void id_timing_text(char* out, std::uint32_t total_counts, std::uint32_t interval_counts);
