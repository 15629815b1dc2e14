// Data separator; see pll.h.
#include "platform/flux/pll.h"

#include <algorithm>
#include <cmath>

namespace pc {

namespace {

// Sum of the intervals of a revolution in sample clocks.
std::uint64_t flux_length(const FluxCells& c) {
    std::uint64_t t = 0;
    for (std::uint16_t v : c) t += v ? v : 65536u;
    return t;
}

}  // namespace

RevolutionShape measure_revolution(const FluxRevolution& rev, double sample_hz) {
    RevolutionShape s;
    if (rev.cells.size() < 64 || sample_hz <= 0) return s;
    std::uint64_t ticks = rev.index_ticks ? rev.index_ticks : flux_length(rev.cells);
    if (ticks == 0) return s;
    s.measured_rpm = 60.0 * sample_hz / static_cast<double>(ticks);
    if (s.measured_rpm < 150 || s.measured_rpm > 500) return s;  // not a diskette drive
    s.rpm = s.measured_rpm >= 330 ? 360 : 300;
    // The shortest interval cluster is one data bit (two cells) in MFM and FM alike: take
    // the mean of the intervals near the low end of a sample.
    std::vector<std::uint32_t> sample;
    std::uint32_t acc = 0;
    for (std::size_t i = 0; i < rev.cells.size() && sample.size() < 8192; ++i) {
        if (rev.cells[i] == 0) {
            acc += 65536;
            continue;
        }
        sample.push_back(acc + rev.cells[i]);
        acc = 0;
    }
    if (sample.size() < 64) return s;
    std::vector<std::uint32_t> sorted = sample;
    const std::size_t k = sorted.size() / 50;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(k), sorted.end());
    const double low = sorted[k];
    double sum = 0;
    int n = 0;
    for (std::uint32_t v : sample)
        if (v <= low * 1.3) {
            sum += v;
            ++n;
        }
    if (n == 0 || sum <= 0) return s;
    const double bit_ticks = sum / n;
    const double bits_per_rev = static_cast<double>(ticks) / bit_ticks;
    const double rate = bits_per_rev * s.rpm / 60000.0;
    int best = 0;
    for (int r : {250, 300, 500, 1000})
        if (std::fabs(rate - r) <= r * 0.15) best = r;
    if (!best) return s;
    s.rate_kbps = best;
    s.cell_ticks = static_cast<double>(ticks) / (2.0 * 60000.0 * best / s.rpm);
    s.ok = true;
    return s;
}

Cells separate_cells(const FluxRevolution& rev, double cell_ticks, const PllParams& p) {
    Cells out;
    if (cell_ticks <= 0) return out;
    const double lo = cell_ticks * (1 - p.freq_range), hi = cell_ticks * (1 + p.freq_range);
    const std::uint64_t total = rev.index_ticks ? rev.index_ticks : flux_length(rev.cells);
    // Cells start as 0 and only the ones are written; room for a revolution a little long.
    std::size_t room = static_cast<std::size_t>(static_cast<double>(total) / lo) + 64;
    out.assign(room, 0);
    std::size_t at = 0;
    double period = cell_ticks;
    double since = period / 2;  // from the centre of the last cell that held a transition
    double acc = 0;
    for (std::uint16_t v : rev.cells) {
        if (v == 0) {
            acc += 65536;
            continue;
        }
        since += acc + v;
        acc = 0;
        if (since < period / 2) continue;  // a second pulse within one window: one transition
        // The window the pulse falls in: nearly always 2 to 4 cells on, so counted rather
        // than divided; a long dropout is divided.
        long cells = 1;
        if (since >= 8 * period) {
            cells = static_cast<long>(std::min(std::floor(since / period + 0.5), 1e6));
        } else {
            for (double edge = 1.5 * period; since >= edge; edge += period) ++cells;
        }
        at += static_cast<std::size_t>(cells);
        if (at > room) {
            room = at + room / 4;
            out.resize(room, 0);
        }
        out[at - 1] = 1;
        const double err = since - static_cast<double>(cells) * period;
        period = std::clamp(period + p.freq_gain * err / static_cast<double>(cells), lo, hi);
        since = err * (1 - p.phase_gain);
    }
    out.resize(at);
    return out;
}

Track decode_revolution(const FluxRevolution& rev, double sample_hz, Encoding hint) {
    const RevolutionShape s = measure_revolution(rev, sample_hz);
    if (!s.ok) return Track{};
    Track t = decode_cells_any(separate_cells(rev, s.cell_ticks), hint, s.rate_kbps, s.rpm);
    if (t.empty()) return t;
    // Every revolution of a track presents the same number of bytes, the number one
    // revolution holds, so that a byte's angle from the index is the same in each.
    const std::size_t n = static_cast<std::size_t>(track_length_bytes(s.rate_kbps, t.encoding, s.rpm));
    t.bytes.resize(n, t.encoding == Encoding::MFM ? 0x4E : 0xFF);
    t.marks.resize(n, 0);
    return t;
}

}  // namespace pc
