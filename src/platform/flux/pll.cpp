// Data separator; see pll.h.
#include "platform/flux/pll.h"

#include <algorithm>
#include <cmath>

#include "platform/media/track_codec.h"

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

Cells separate_cells(const FluxRevolution& rev, double cell_ticks, const PllParams& p,
                     std::vector<double>* clock) {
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
    double acc = 0, now = 0;
    if (clock) clock->assign(1, 0.0);
    for (std::uint16_t v : rev.cells) {
        if (v == 0) {
            acc += 65536;
            continue;
        }
        now += acc + v;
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
        if (clock)
            while (clock->size() * CLOCK_STEP <= at) clock->push_back(now);
        const double err = since - static_cast<double>(cells) * period;
        period = std::clamp(period + p.freq_gain * err / static_cast<double>(cells), lo, hi);
        since = err * (1 - p.phase_gain);
    }
    out.resize(at);
    return out;
}

namespace {

// Lays the records of `t` (decoded one after another) at the angles they were captured at:
// the record of each ID, from the sync before its mark, starts at slot round(time / length
// x n), never before the end of the record before it (up to its data CRC); the gap after a
// record is cut or padded to fit.
Track place_at_captured_angles(const Track& t, const std::vector<double>& clock, double length,
                               std::size_t n) {
    const std::uint8_t gap = t.encoding == Encoding::MFM ? 0x4E : 0xFF;
    const std::size_t per = static_cast<std::size_t>(cells_per_byte(t.encoding));
    const std::vector<TrackRecord> recs = scan_track(t);
    struct Piece {
        std::size_t from, need, slot;
    };
    std::vector<Piece> pieces;
    for (const TrackRecord& r : recs) {
        std::size_t from = static_cast<std::size_t>(r.id_pos);
        if (!pieces.empty() && from <= pieces.back().from) continue;  // wrapped round the index
        std::size_t sync = from;
        while (sync > 0 && from - sync < 12 && t.bytes[sync - 1] == 0x00 && !t.marks[sync - 1]) --sync;
        const std::size_t end = r.has_data ? static_cast<std::size_t>(r.data_pos) + r.data.size() + 2 : from + 10;
        // Time of the mark's first cell, between the two clock entries around it.
        const std::size_t cell = from * per, i = cell / CLOCK_STEP;
        const double when = i + 1 < clock.size()
                                ? clock[i] + (clock[i + 1] - clock[i]) * static_cast<double>(cell % CLOCK_STEP) / CLOCK_STEP
                                : clock.back();
        const long long mark_slot = std::llround(when / length * static_cast<double>(n));
        const long long slot = mark_slot - static_cast<long long>(from - sync);
        pieces.push_back({sync, end - sync, static_cast<std::size_t>(std::max(0LL, slot))});
    }
    Track out = t;
    out.bytes.assign(n, gap);
    out.marks.assign(n, 0);
    std::size_t free = 0;
    // What lies before the first record (gap 4a, index mark, gap 1) starts at the index.
    const std::size_t lead = pieces.empty() ? t.size() : pieces[0].from;
    for (std::size_t k = 0; k < lead && k < n; ++k) {
        out.bytes[k] = t.bytes[k];
        out.marks[k] = t.marks[k];
    }
    for (std::size_t j = 0; j < pieces.size(); ++j) {
        Piece& p = pieces[j];
        p.slot = std::max(p.slot, j == 0 ? std::min(lead, p.slot) : free);
        if (p.slot + p.need > n) p.slot = n > p.need ? std::max(free, n - p.need) : free;
        free = p.slot + p.need;
    }
    for (std::size_t j = 0; j < pieces.size(); ++j) {
        const Piece& p = pieces[j];
        const std::size_t src_end = j + 1 < pieces.size() ? pieces[j + 1].from : t.size();
        const std::size_t room = (j + 1 < pieces.size() ? pieces[j + 1].slot : n);
        for (std::size_t k = p.from, slot = p.slot; k < src_end && slot < room && slot < n; ++k, ++slot) {
            out.bytes[slot] = t.bytes[k];
            out.marks[slot] = t.marks[k];
        }
    }
    return out;
}

}  // namespace

Track decode_revolution(const FluxRevolution& rev, double sample_hz, Encoding hint) {
    const RevolutionShape s = measure_revolution(rev, sample_hz);
    if (!s.ok) return Track{};
    std::vector<double> clock;
    Track t = decode_cells_any(separate_cells(rev, s.cell_ticks, {}, &clock), hint, s.rate_kbps, s.rpm);
    if (t.empty()) return t;
    // Every revolution of a track presents the same number of bytes, the number one
    // revolution holds, so that a byte's angle from the index is the same in each.
    const std::size_t n = static_cast<std::size_t>(track_length_bytes(s.rate_kbps, t.encoding, s.rpm));
    const double length = rev.index_ticks ? static_cast<double>(rev.index_ticks) : clock.back();
    if (clock.empty() || length <= 0) {
        t.bytes.resize(n, t.encoding == Encoding::MFM ? 0x4E : 0xFF);
        t.marks.resize(n, 0);
        return t;
    }
    return place_at_captured_angles(t, clock, length, n);
}

}  // namespace pc
