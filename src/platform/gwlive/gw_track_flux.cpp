// A track's flux for writing; see gw_track_flux.h.
#include "platform/gwlive/gw_track_flux.h"

#include <cmath>

#include "platform/media/cells.h"

namespace pc {

// Encodes a track into cells and measures the sample clocks from one set cell to the next, the
// first from the index.
std::vector<std::uint32_t> gw_track_intervals(const Track& t, double sample_hz) {
    std::vector<std::uint32_t> out;
    if (t.empty() || t.rate_kbps <= 0) return out;
    const Cells cells = encode_cells(t);
    // Two cells per data bit: 250 kbps at 72 MHz gives 144 clocks a cell.
    const double cell = sample_hz / (2000.0 * t.rate_kbps);
    out.reserve(cells.size() / 3);
    long long last = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (!cells[i]) continue;
        const long long at = std::llround((static_cast<double>(i) + 0.5) * cell);
        if (at > last) out.push_back(static_cast<std::uint32_t>(at - last));
        last = at;
    }
    return out;
}

}  // namespace pc
