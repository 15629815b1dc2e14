// Data separator; see pll.h.
#include "platform/flux/pll.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/media/kept_buffer.h"
#include "platform/media/track_codec.h"

namespace pc {

namespace {

// Sum of the intervals of a revolution in sample clocks.
std::uint64_t flux_length(const FluxCells& c) {
    const std::uint16_t* p = c.data();
    const std::size_t n = c.size();
    std::uint64_t t = 0;
    for (std::size_t i = 0; i < n; ++i) t += p[i] ? p[i] : 65536u;
    return t;
}

// The k-th smallest of v[0..n) (k < n), a byte at a time from the highest one any value
// uses: each pass counts the values that share the bytes found so far.
std::uint32_t kth_smallest(const std::uint32_t* v, std::size_t n, std::size_t k) {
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

// Sum and number of the values in [from, to].
void sum_between(const std::uint32_t* v, std::size_t n, double from, double to, double* sum, int* count) {
    double s = 0;
    int c = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (v[i] >= from && v[i] <= to) {
            s += v[i];
            ++c;
        }
    *sum = s;
    *count = c;
}

// Sum and number of the values no larger than `limit`.
void sum_up_to(const std::uint32_t* v, std::size_t n, double limit, double* sum, int* count) {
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

// Up to `max` intervals from the index (an overflow entry added to the interval after it),
// with the number of them in each 256-tick bucket by their high byte (the last bucket takes
// all from 255 x 256 on).
std::size_t first_intervals_counted(const FluxCells& c, std::uint32_t* out, std::size_t max,
                                    std::uint32_t* count) {
    const std::uint16_t* p = c.data();
    const std::size_t n = c.size();
    std::size_t got = 0;
    std::uint32_t acc = 0;
    for (std::size_t i = 0; i < n && got < max; ++i) {
        if (p[i] == 0) {
            acc += 65536;
            continue;
        }
        const std::uint32_t v = acc + p[i];
        out[got++] = v;
        ++count[v >> 8 < 255 ? v >> 8 : 255];
        acc = 0;
    }
    return got;
}

// What kth_smallest(v, n, k) and then sum_up_to(v, n, that x 1.3) give, from the buckets of
// first_intervals_counted and one count of the low bytes in the k-th value's bucket, when
// both values lie in one bucket below the last (intervals of a few hundred ticks: nearly
// always, and nearly always the first). False when they do not.
bool low_cluster(const std::uint32_t* v, std::size_t n, std::size_t k, const std::uint32_t* count,
                 std::uint32_t* low, double* sum, int* number) {
    std::uint32_t high = 0;
    while (k >= count[high]) k -= count[high++];
    if (high >= 255) return false;
    std::uint32_t lows[256] = {};
    for (std::size_t i = 0; i < n; ++i)
        if (v[i] >> 8 == high) ++lows[v[i] & 0xFF];
    std::uint32_t digit = 0;
    while (k >= lows[digit]) k -= lows[digit++];
    *low = high << 8 | digit;
    const double limit = static_cast<double>(*low) * 1.3;
    const std::uint64_t most = static_cast<std::uint64_t>(limit);  // the values no larger than the limit
    if (most >> 8 != high) return false;
    std::uint64_t s = 0, c = 0;
    for (std::uint32_t b = 0; b < high; ++b) c += count[b];
    if (high > 0)
        for (std::size_t i = 0; i < n; ++i)
            if (v[i] >> 8 < high) s += v[i];
    for (std::uint32_t j = 0; j <= (most & 0xFF); ++j) {
        s += static_cast<std::uint64_t>(lows[j]) * (high << 8 | j);
        c += lows[j];
    }
    *sum = static_cast<double>(s);
    *number = static_cast<int>(c);
    return true;
}

}  // namespace

RevolutionShape measure_revolution(const FluxRevolution& rev, double sample_hz) {
    RevolutionShape s;
    if (rev.cells.size() < 64 || sample_hz <= 0) return s;
    std::uint64_t ticks = rev.index_ticks ? rev.index_ticks : flux_length(rev.cells);
    if (ticks == 0) return s;
    s.measured_rpm = 60.0 * sample_hz / static_cast<double>(ticks);
    if (s.measured_rpm < 150 || s.measured_rpm > 500) return s;  // not a diskette drive
    // The shortest interval cluster is one data bit (two cells) in MFM and FM alike: take
    // the mean of the intervals near the low end of a sample.
    constexpr std::size_t SAMPLE = 8192;
    std::uint32_t sample[SAMPLE];
    std::uint32_t count[256] = {};
    const std::size_t got = first_intervals_counted(rev.cells, sample, SAMPLE, count);
    if (got < 64) return s;
    double sum = 0;
    int n = 0;
    std::uint32_t shortest = 0;
    if (!low_cluster(sample, got, got / 50, count, &shortest, &sum, &n)) {
        const double low = kth_smallest(sample, got, got / 50);
        sum_up_to(sample, got, low * 1.3, &sum, &n);
    }
    if (n == 0 || sum <= 0) return s;
    // That mean is of the low half of the cluster when the flux is noisy (its low end moves
    // down with the noise): the mean of a window of +-25 % round the estimate moves to the
    // cluster's centre in a few steps (the next cluster, three cells, starts 50 % above).
    double bit_ticks = sum / n;
    for (int step = 0; step < 4; ++step) {
        double wsum = 0;
        int wn = 0;
        sum_between(sample, got, bit_ticks * 0.75, bit_ticks * 1.25, &wsum, &wn);
        if (wn < 16) break;
        const double next = wsum / wn;
        const bool settled = std::fabs(next - bit_ticks) < bit_ticks * 0.002;
        bit_ticks = next;
        if (settled) break;
    }
    const double bits_per_rev = static_cast<double>(ticks) / bit_ticks;
    // The data rate and the drive speed of the capture: the pair whose bits per revolution
    // the flux holds (within 15 %), the measured speed deciding between pairs (a drive 10 %
    // fast is still a 300 rpm drive when its track holds what one at 300 rpm does) and
    // between pairs that hold the same (250 kbit/s at 300 rpm, 300 kbit/s at 360 rpm). The
    // pairs a PC's drives use come before the two odd ones (300 kbit/s at 300 rpm, 250 at 360),
    // which win only where the flux is clearly theirs.
    double best_score = 1e9;
    for (int rpm : {300, 360})
        for (int r : {250, 300, 500, 1000}) {
            const double off = std::fabs(std::log(bits_per_rev * rpm / (60000.0 * r)));
            if (off > std::log(1.15)) continue;
            const bool odd = (r == 300 && rpm == 300) || (r == 250 && rpm == 360);
            const double score = off + std::fabs(std::log(s.measured_rpm / rpm)) + (odd ? 0.05 : 0.0);
            if (score < best_score) {
                best_score = score;
                s.rate_kbps = r;
                s.rpm = rpm;
            }
        }
    if (!s.rate_kbps) return s;
    s.cell_ticks = static_cast<double>(ticks) / (2.0 * 60000.0 * s.rate_kbps / s.rpm);
    // A track written at another speed than it is read at holds more or fewer cells than a
    // revolution at its rate: the separator then runs at the cell the flux shows.
    s.flux_cell_ticks = std::fabs(bit_ticks / 2 / s.cell_ticks - 1) > 0.04 ? bit_ticks / 2 : s.cell_ticks;
    s.ok = true;
    return s;
}

namespace {

// The longest run of cells without flux: `len` cells from `at`.
struct Gap {
    std::size_t at = 0, len = 0;
};

// The loop of the separator, one pass over the intervals: the cell of every transition
// (in order) to `ones`, which has room for one per interval; their number to `found`, and
// how many are at even and at odd cells to `phase`. The number of cells, to the last
// transition.
std::size_t separate(const FluxCells& in, double cell_ticks, const PllParams& p, double until,
                     std::size_t* ones, std::size_t* found, std::size_t* phase, std::vector<double>* clock,
                               Gap* gap) {
    const double lo = cell_ticks * (1 - p.freq_range), hi = cell_ticks * (1 + p.freq_range);
    const std::uint16_t* v = in.data();
    const std::size_t count = in.size();
    std::size_t at = 0, k = 0, odd = 0;
    double period = cell_ticks;
    double since = period / 2;  // from the centre of the last cell that held a transition
    double acc = 0, now = 0;
    double last_cell = 0, last_now = 0;  // the cell and the time of the last transition
    std::size_t next_clock = clock ? clock->size() * CLOCK_STEP : 0;  // cell of the next clock entry
    for (std::size_t i = 0; i < count; ++i) {
        if (v[i] == 0) {
            acc += 65536;
            continue;
        }
        now += acc + v[i];
        if (now > until) break;  // flux of the next revolution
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
        if (static_cast<std::size_t>(n) - 1 > gap->len) *gap = {at, static_cast<std::size_t>(n) - 1};
        at += static_cast<std::size_t>(n);
        ones[k++] = at - 1;
        odd += (at - 1) & 1;
        // The time of each CLOCK_STEP-th cell, between this transition and the last one:
        // the cell's own time, not that of the transition after it, so that a record's
        // angle does not move with the cells counted before it.
        for (; clock && next_clock <= at; next_clock += CLOCK_STEP) {
            const double cell = static_cast<double>(next_clock) - 1;  // cells before it
            const double span = static_cast<double>(at - 1) - last_cell;
            clock->push_back(span > 0 && cell > last_cell ? last_now + (now - last_now) * (cell - last_cell) / span : now);
        }
        last_cell = static_cast<double>(at - 1);
        last_now = now;
        const double err = since - static_cast<double>(n) * period;
        const double next = period + p.freq_gain * err / static_cast<double>(n);
        period = next < lo ? lo : hi < next ? hi : next;
        since = err * (1 - p.phase_gain);
    }
    *found = k;
    phase[0] = k - odd;
    phase[1] = odd;
    return at;
}

constexpr std::uint64_t INDEX_SLACK = 256;  // flux up to 1/256 of a revolution past the index is kept

// One revolution through the separator: the cells that hold a transition, in order, and the
// number of cells. A revolution of a few sectors is mostly one stretch without flux, so its
// cells are only laid out (cells_of) as far as the decoding needs them. `ones` lives in the
// thread's own buffer (separated_revolution), valid until the next revolution.
struct Separated {
    const std::size_t* ones = nullptr;
    std::size_t count = 0;  // entries of `ones`
    std::size_t cells = 0;
    std::size_t phase[2] = {0, 0};  // transitions at even and at odd cells
    Gap gap;
};

Separated separated_revolution(const FluxRevolution& rev, double cell_ticks, const PllParams& p,
                               std::vector<double>* clock) {
    Separated s;
    if (cell_ticks <= 0) return s;
    if (clock) clock->assign(1, 0.0);
    // A revolution's flux ends at its next index: a capture sums its intervals to the
    // index time, give or take the interval the pulse fell in. Flux that runs well past
    // it (a damaged file) is not of this revolution and is not decoded.
    const double until = rev.index_ticks ? static_cast<double>(rev.index_ticks + rev.index_ticks / INDEX_SLACK)
                                         : static_cast<double>(flux_length(rev.cells));
    // Kept from one revolution to the next: a fresh buffer per revolution was most of the
    // cost of a small capture (allocated, cleared and faulted in each time).
    if (clock) {  // an entry per CLOCK_STEP cells: room for as many as the flux can give
        const double most = until / (cell_ticks * (1 - p.freq_range)) / CLOCK_STEP + 2;
        clock->reserve(static_cast<std::size_t>(std::min(most, 4096.0)));
    }
    thread_local KeptBuffer<std::size_t> ones;
    std::size_t* const at = ones.get(rev.cells.size());
    s.cells = separate(rev.cells, cell_ticks, p, until, at, &s.count, s.phase, clock, &s.gap);
    s.ones = at;
    return s;
}

// Marks the cells of `ones` in `out`.
void lay_ones(const std::size_t* ones, std::size_t count, std::uint8_t* out) {
    for (std::size_t i = 0; i < count; ++i) out[ones[i]] = 1;
}

// The cells of `s`, one a byte.
Cells cells_of(const Separated& s) {
    Cells cells(s.cells, 0);
    lay_ones(s.ones, s.count, cells.data());
    return cells;
}

// The same cells packed 64 to a word (decode_packed_any), the first in the top bit.
void lay_bits(const std::size_t* ones, std::size_t count, std::size_t from, std::size_t drop,
              std::uint64_t* bits) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = ones[i] < from ? ones[i] : ones[i] - drop;
        bits[at >> 6] |= 1ULL << (63 - (at & 63));
    }
}

// The decoding of the cells of `s` without the `drop` cells from `from` (`grid` as
// decode_packed_any gives it, in the shortened cells).
Track decode_without(const Separated& s, std::size_t from, std::size_t drop, Encoding hint, int rate_kbps, int rpm,
                     std::vector<GridMark>* grid) {
    thread_local KeptBuffer<std::uint64_t> kept;
    const std::size_t cells = s.cells - drop;
    std::uint64_t* const bits = kept.get(cells / 64 + 2);
    std::memset(bits, 0, (cells / 64 + 2) * sizeof bits[0]);
    lay_bits(s.ones, s.count, from, drop, bits);
    // DROP_STEP is even: the cells taken out move no transition to the other phase.
    return decode_packed_any(bits, cells, hint, rate_kbps, rpm, s.phase, grid);
}

}  // namespace

Cells separate_cells(const FluxRevolution& rev, double cell_ticks, const PllParams& p,
                     std::vector<double>* clock) {
    const Separated s = separated_revolution(rev, cell_ticks, p, clock);
    return cell_ticks <= 0 ? Cells{} : cells_of(s);
}

namespace {

// Bytes and marks [from, from + count) of `t` to `out` from `to`.
void copy_span(const Track& t, std::size_t from, std::size_t count, Track* out, std::size_t to) {
    std::copy_n(t.bytes.data() + from, count, out->bytes.data() + to);
    std::copy_n(t.marks.data() + from, count, out->marks.data() + to);
}

// Lays the records of `t` (decoded one after another) at the angles they were captured at:
// the record of each ID, from the sync before its mark, starts at slot round(time / length
// x n), never before the end of the record before it (up to its data CRC, or up to the next
// record's sync where that comes first: an ID whose N claims more than the flux holds before
// the next ID ends there); the gap after a record is cut or padded to fit.
Track place_at_captured_angles(const Track& t, const std::vector<GridMark>& grid, const std::vector<double>& clock,
                               double length, std::size_t n) {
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
        // Time of the mark's first cell, between the two clock entries around it; the cell
        // from where the decoding last set its byte grid (a sync off the grid moves it).
        auto g = std::upper_bound(grid.begin(), grid.end(), from,
                                  [](std::size_t b, const GridMark& m) { return b < m.byte; });
        const std::size_t cell = g == grid.begin() ? from * per : (g - 1)->cell + (from - (g - 1)->byte) * per;
        const std::size_t i = cell / CLOCK_STEP;
        const double when = i + 1 < clock.size()
                                ? clock[i] + (clock[i + 1] - clock[i]) * static_cast<double>(cell % CLOCK_STEP) / CLOCK_STEP
                                : clock.back();
        const long long mark_slot = std::llround(when / length * static_cast<double>(n));
        const long long slot = mark_slot - static_cast<long long>(from - sync);
        pieces.push_back({sync, end - sync, static_cast<std::size_t>(std::max(0LL, slot))});
    }
    for (std::size_t j = 0; j < pieces.size(); ++j) {
        const std::size_t stop = j + 1 < pieces.size() ? pieces[j + 1].from : t.size();
        pieces[j].need = std::min(pieces[j].need, stop - pieces[j].from);
    }
    Track out;  // t's speed and encoding, its bytes laid out afresh
    out.rate_kbps = t.rate_kbps;
    out.rpm = t.rpm;
    out.encoding = t.encoding;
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

// A capture of a few sectors stands for a whole revolution, most of it one long stretch
// without flux (to the last transition before the index, or from the index to the first).
// The cell decoder reads such a stretch as zero bytes without marks, one per 16 cells in
// MFM and 32 in FM (no sync can form without flux, and the byte grid steps on evenly), and
// its choice of encoding and of the FM half-cell counts only flux. So the stretch is
// decoded shortened: DROP_STEP cells at a time taken out of its middle (which keeps every
// byte boundary and half-cell phase beyond it), and the bytes taken out put back as zero
// bytes. Where they go back is found by decoding once more with DROP_STEP x 16 cells more
// left in, and checked: where the two decodings part is the end of the stretch's zero
// bytes. Any doubt, and the whole revolution is decoded.
constexpr std::size_t DROP_STEP = 32;          // cells: two FM bytes, four MFM bytes
static_assert(DROP_STEP % 2 == 0, "decode_without keeps the phase counts of the whole revolution");
constexpr std::size_t GAP_MARGIN = 256;        // cells of the stretch kept on each side
constexpr std::size_t SPARSE_MIN_GAP = 8192;   // shorter stretches are decoded as they are

// First index below `n` where the two tracks differ, or `n`.
std::size_t first_difference(const Track& a, const Track& b, std::size_t n) {
    const std::uint8_t *ab = a.bytes.data(), *am = a.marks.data(), *bb = b.bytes.data(), *bm = b.marks.data();
    std::size_t i = 0;
    while (i < n && ab[i] == bb[i] && am[i] == bm[i]) ++i;
    return i;
}

// True when `longer` is `t` with `k` zero bytes without marks put in at `at`.
bool is_with_zeros(const Track& t, const Track& longer, std::size_t at, std::size_t k) {
    if (longer.size() != t.size() + k || longer.marks.size() != longer.size() || t.marks.size() != t.size() ||
        longer.encoding != t.encoding)
        return false;
    if (std::memcmp(t.bytes.data(), longer.bytes.data(), at) != 0 || std::memcmp(t.marks.data(), longer.marks.data(), at) != 0)
        return false;
    for (std::size_t i = at; i < at + k; ++i)
        if (longer.bytes[i] != 0 || longer.marks[i] != 0) return false;
    const std::size_t rest = t.size() - at;
    return std::memcmp(t.bytes.data() + at, longer.bytes.data() + at + k, rest) == 0 &&
           std::memcmp(t.marks.data() + at, longer.marks.data() + at + k, rest) == 0;
}

Track decode_sparse(const Separated& s, Encoding hint, int rate_kbps, int rpm, std::vector<GridMark>* grid) {
    const Gap& gap = s.gap;
    if (gap.len < SPARSE_MIN_GAP) return decode_without(s, 0, 0, hint, rate_kbps, rpm, grid);
    const std::size_t drop = (gap.len - 2 * GAP_MARGIN) / DROP_STEP * DROP_STEP;
    const std::size_t check = 16 * DROP_STEP;  // cells the second decoding keeps more
    const std::size_t from = gap.at + GAP_MARGIN;
    Track shorter = decode_without(s, from, drop, hint, rate_kbps, rpm, grid);
    const Track longer = decode_without(s, from, drop - check, hint, rate_kbps, rpm, nullptr);
    const std::size_t per = static_cast<std::size_t>(cells_per_byte(shorter.encoding));
    const std::size_t at = first_difference(shorter, longer, std::min(shorter.size(), longer.size()));
    if (shorter.empty() || !is_with_zeros(shorter, longer, at, check / per))
        return decode_without(s, 0, 0, hint, rate_kbps, rpm, grid);
    shorter.bytes.insert(shorter.bytes.begin() + static_cast<long>(at), drop / per, 0);
    shorter.marks.insert(shorter.marks.begin() + static_cast<long>(at), drop / per, 0);
    if (grid)  // the bytes and cells put back
        for (GridMark& m : *grid) {
            if (m.byte >= at) m.byte += drop / per;
            if (m.cell >= from) m.cell += drop;
        }
    return shorter;
}

}  // namespace

namespace {

// One pass of the separator with `p`: the revolution's bytes, laid out as one revolution at
// its rate holds them.
Track decode_pass(const FluxRevolution& rev, const RevolutionShape& s, const PllParams& p, Encoding hint) {
    std::vector<double> clock;
    std::vector<GridMark> grid;
    const Separated cells = separated_revolution(rev, s.flux_cell_ticks, p, &clock);
    Track t = decode_sparse(cells, hint, s.rate_kbps, s.rpm, &grid);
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
    return place_at_captured_angles(t, grid, clock, length, n);
}

bool record_good(const TrackRecord& r) { return r.id_crc_ok && (!r.has_data || r.data_crc_ok); }

bool all_good(const std::vector<TrackRecord>& recs) {
    return !recs.empty() && std::all_of(recs.begin(), recs.end(), record_good);
}

// Bytes [from, to) of record `r` of `t`: from the sync before its ID's mark to the end of its
// data CRC (its ID CRC without data). False when it wraps round the index.
bool record_span(const Track& t, const TrackRecord& r, std::size_t* from, std::size_t* to) {
    std::size_t a = static_cast<std::size_t>(r.id_pos);
    while (a > 0 && static_cast<std::size_t>(r.id_pos) - a < 12 && t.bytes[a - 1] == 0x00 && !t.marks[a - 1]) --a;
    const std::size_t b = r.has_data ? static_cast<std::size_t>(r.data_pos) + r.data.size() + 2
                                     : static_cast<std::size_t>(r.id_pos) + (t.encoding == Encoding::MFM ? 10 : 7);
    if (b > t.size() || b <= a) return false;
    *from = a;
    *to = b;
    return true;
}

// The separator's settings, tried in turn on a revolution that does not read good throughout
// with the first. The first follows each transition closely (flux whose intervals each carry
// their own error, so that the error adds up along the track, as a drive's speed jitter
// gives) and takes a speed change in a few dozen transitions; the second averages over many
// transitions and holds its speed (each transition off its place by up to a third of a cell,
// as noisy media give); the third takes every transition as it comes.
constexpr PllParams PASSES[] = {
    {.phase_gain = 0.85, .freq_gain = 0.02, .freq_range = 0.10},
    {.phase_gain = 0.30, .freq_gain = 0.01, .freq_range = 0.10},
    {.phase_gain = 1.00, .freq_gain = 0.02, .freq_range = 0.10},
};

}  // namespace

std::vector<TrackRecord> take_good_records(Track& t, const Track& other, std::vector<TrackRecord> mine,
                                          int same_within) {
    if (other.size() != t.size() || other.encoding != t.encoding) return mine;
    const std::vector<TrackRecord> theirs = scan_track(other);
    bool changed = false;
    for (const TrackRecord& g : theirs) {
        std::size_t from, to;
        if (!record_good(g) || !record_span(other, g, &from, &to)) continue;
        bool keep = true;
        for (const TrackRecord& m : mine) {
            std::size_t a, b;
            if (!record_good(m)) continue;
            const bool same = m.c == g.c && m.h == g.h && m.r == g.r && m.n == g.n && std::abs(m.id_pos - g.id_pos) <= same_within;
            if (same || (record_span(t, m, &a, &b) && a < to && from < b)) {
                keep = false;
                break;
            }
        }
        if (!keep) continue;
        copy_span(other, from, to - from, &t, from);
        changed = true;
    }
    return changed ? scan_track(t) : mine;
}

Track decode_revolution(const FluxRevolution& rev, double sample_hz, Encoding hint) {
    const RevolutionShape s = measure_revolution(rev, sample_hz);
    if (!s.ok) return Track{};
    Track t = decode_pass(rev, s, PASSES[0], hint);
    if (t.empty()) return t;
    std::vector<TrackRecord> recs = scan_track(t);
    // A revolution in which the first pass finds no ID at all (noise, an erased or unformatted
    // track) is not decoded again: the other settings find records only where the first sees
    // some.
    for (std::size_t k = 1; k < std::size(PASSES) && !recs.empty() && !all_good(recs); ++k)
        recs = take_good_records(t, decode_pass(rev, s, PASSES[k], hint), std::move(recs), 16);
    return t;
}

}  // namespace pc
