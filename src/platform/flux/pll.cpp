// Data separator; see pll.h.
#include "platform/flux/pll.h"

#include <algorithm>
#include <cmath>

#include "platform/media/bulk_loop.h"
#include "platform/media/track_codec.h"

namespace pc {

namespace {

// The loops here run once per flux interval of every revolution, at load and for reports;
// they are left out of the fuzz build's coverage instrumentation (bulk_loop.h).

// Sum of the intervals of a revolution in sample clocks.
BULK_LOOP std::uint64_t flux_length(const FluxCells& c) {
    const std::uint16_t* p = c.data();
    const std::size_t n = c.size();
    std::uint64_t t = 0;
    for (std::size_t i = 0; i < n; ++i) t += p[i] ? p[i] : 65536u;
    return t;
}

// Up to `max` intervals from the index, an overflow entry added to the interval after it.
BULK_LOOP std::size_t first_intervals(const FluxCells& c, std::uint32_t* out, std::size_t max) {
    const std::uint16_t* p = c.data();
    const std::size_t n = c.size();
    std::size_t got = 0;
    std::uint32_t acc = 0;
    for (std::size_t i = 0; i < n && got < max; ++i) {
        if (p[i] == 0) {
            acc += 65536;
            continue;
        }
        out[got++] = acc + p[i];
        acc = 0;
    }
    return got;
}

// The k-th smallest of v[0..n) (k < n), a byte at a time from the highest one any value
// uses: each pass counts the values that share the bytes found so far.
BULK_LOOP std::uint32_t kth_smallest(const std::uint32_t* v, std::size_t n, std::size_t k) {
    std::uint32_t any = 0;
    for (std::size_t i = 0; i < n; ++i) any |= v[i];
    int top = 0;
    while (top < 24 && (any >> (top + 8)) != 0) top += 8;
    std::uint32_t prefix = 0, mask = 0;
    for (int shift = top; shift >= 0; shift -= 8) {
        std::size_t count[256] = {};
        for (std::size_t i = 0; i < n; ++i)
            if ((v[i] & mask) == prefix) ++count[(v[i] >> shift) & 0xFF];
        std::size_t digit = 0;
        while (k >= count[digit]) k -= count[digit++];
        prefix |= static_cast<std::uint32_t>(digit) << shift;
        mask |= 0xFFu << shift;
    }
    return prefix;
}

// Sum and number of the values no larger than `limit`.
BULK_LOOP void sum_up_to(const std::uint32_t* v, std::size_t n, double limit, double* sum, int* count) {
    double s = 0;
    int c = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (v[i] <= limit) {
            s += v[i];
            ++c;
        }
    *sum = s;
    *count = c;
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
    constexpr std::size_t SAMPLE = 8192;
    std::uint32_t sample[SAMPLE];
    const std::size_t got = first_intervals(rev.cells, sample, SAMPLE);
    if (got < 64) return s;
    const double low = kth_smallest(sample, got, got / 50);
    double sum = 0;
    int n = 0;
    sum_up_to(sample, got, low * 1.3, &sum, &n);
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

namespace {

// The loop of separate_cells, one pass over the intervals (`out` has room for `room` cells).
BULK_LOOP std::size_t separate(const FluxCells& in, double cell_ticks, const PllParams& p, Cells* cells,
                               std::size_t room, std::vector<double>* clock) {
    const double lo = cell_ticks * (1 - p.freq_range), hi = cell_ticks * (1 + p.freq_range);
    const std::uint16_t* v = in.data();
    const std::size_t count = in.size();
    std::uint8_t* out = cells->data();
    std::size_t at = 0;
    double period = cell_ticks;
    double since = period / 2;  // from the centre of the last cell that held a transition
    double acc = 0, now = 0;
    std::size_t next_clock = clock ? clock->size() * CLOCK_STEP : 0;  // cell of the next clock entry
    for (std::size_t i = 0; i < count; ++i) {
        if (v[i] == 0) {
            acc += 65536;
            continue;
        }
        now += acc + v[i];
        since += acc + v[i];
        acc = 0;
        if (since < period / 2) continue;  // a second pulse within one window: one transition
        // The window the pulse falls in: nearly always 2 to 4 cells on, so counted rather
        // than divided; a long dropout is divided.
        long n = 1;
        if (since >= 8 * period) {
            n = static_cast<long>(std::min(std::floor(since / period + 0.5), 1e6));
        } else {
            for (double edge = 1.5 * period; since >= edge; edge += period) ++n;
        }
        at += static_cast<std::size_t>(n);
        if (at > room) {
            room = at + room / 4;
            cells->resize(room, 0);
            out = cells->data();
        }
        out[at - 1] = 1;
        for (; clock && next_clock <= at; next_clock += CLOCK_STEP) clock->push_back(now);
        const double err = since - static_cast<double>(n) * period;
        // std::clamp spelled out: a library call would leave this function (bulk_loop.h).
        const double next = period + p.freq_gain * err / static_cast<double>(n);
        period = next < lo ? lo : hi < next ? hi : next;
        since = err * (1 - p.phase_gain);
    }
    return at;
}

}  // namespace

Cells separate_cells(const FluxRevolution& rev, double cell_ticks, const PllParams& p,
                     std::vector<double>* clock) {
    Cells out;
    if (cell_ticks <= 0) return out;
    // Cells start as 0 and only the ones are written; room for a revolution a little long,
    // or for the flux it holds when that ends well before the next index (a capture of a
    // few sectors): the cells end at the last transition either way.
    const std::uint64_t flux = flux_length(rev.cells);
    const std::uint64_t total = rev.index_ticks ? std::min(rev.index_ticks, flux) : flux;
    const double lo = cell_ticks * (1 - p.freq_range);
    const std::size_t room = static_cast<std::size_t>(static_cast<double>(total) / lo) + 64;
    out.assign(room, 0);
    if (clock) clock->assign(1, 0.0);
    out.resize(separate(rev.cells, cell_ticks, p, &out, room, clock));
    return out;
}

namespace {

// Bytes and marks [from, from + count) of `t` to `out` from `to`.
void copy_span(const Track& t, std::size_t from, std::size_t count, Track* out, std::size_t to) {
    std::copy_n(t.bytes.data() + from, count, out->bytes.data() + to);
    std::copy_n(t.marks.data() + from, count, out->marks.data() + to);
}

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
    copy_span(t, 0, std::min(lead, n), &out, 0);
    for (std::size_t j = 0; j < pieces.size(); ++j) {
        Piece& p = pieces[j];
        p.slot = std::max(p.slot, j == 0 ? std::min(lead, p.slot) : free);
        if (p.slot + p.need > n) p.slot = n > p.need ? std::max(free, n - p.need) : free;
        free = p.slot + p.need;
    }
    for (std::size_t j = 0; j < pieces.size(); ++j) {
        const Piece& p = pieces[j];
        const std::size_t src_end = j + 1 < pieces.size() ? pieces[j + 1].from : t.size();
        const std::size_t room = std::min(n, j + 1 < pieces.size() ? pieces[j + 1].slot : n);
        if (p.from < src_end && p.slot < room) copy_span(t, p.from, std::min(src_end - p.from, room - p.slot), &out, p.slot);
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
