// A track as the flux a drive writes for it: its cells laid at the track's data rate from the
// index, one interval from each transition to the next.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/media/track.h"

namespace pc {

// Intervals in sample clocks of `sample_hz`; rounding is done on the running time, so that
// no error builds up over the revolution. Empty for an empty (erased) track.
std::vector<std::uint32_t> gw_track_intervals(const Track& t, double sample_hz);

}  // namespace pc
