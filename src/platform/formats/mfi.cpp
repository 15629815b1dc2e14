// MFI reading and writing, and the MFI format object; see mfi.h.
#include "platform/formats/mfi.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/formats/capacity.h"
#include "platform/formats/registry.h"
#include "platform/media/cells.h"
#include "platform/media/track_threads.h"

namespace pc {

namespace {

constexpr char SIG[16] = "MAMEFLOPPYIMAGE";      // positions, flux changes and zones
constexpr char SIG_OLD[16] = "MESSFLOPPYIMAGE";  // cell lengths with their magnetisation
constexpr std::size_t HEADER = 32, ENTRY = 16;
constexpr std::int64_t TURN = 200000000;  // angular units in one revolution
// The format's own tools write tracks a hair past the turn (rounding each interval, some
// 0.003 % in all): positions up to this far past it are of the same turn, squeezed into it.
constexpr std::int64_t TURN_SLACK = TURN / 1000;
constexpr std::uint32_t TIME_MASK = 0x0FFFFFFF;
constexpr std::uint32_t MG_F = 0u << 28, MG_N = 1u << 28, MG_D = 2u << 28, MG_E = 3u << 28;
constexpr std::uint32_t OLD_A = 0u << 28, OLD_B = 1u << 28, OLD_N = 2u << 28, OLD_D = 3u << 28;
constexpr std::uint32_t MAX_TRACK_BYTES = 16u << 20;  // far beyond any real track
constexpr int MAX_CYLINDERS_READ = DISK_MAX_CYLINDERS;

std::uint32_t u32(const std::string& s, std::size_t o) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[o])) |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[o + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[o + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[o + 3])) << 24;
}
void put32(std::string& s, std::size_t o, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[o + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Grid cell (MFM half bit) size in angular units, as a fraction num / den.
struct CellSize {
    std::int64_t num, den;
};
CellSize cell_size(int rate_kbps, int rpm) {
    // cell time 1 / (2 * rate * 1000) s over a turn of 60 / rpm s, times TURN.
    return {TURN * rpm, 120000LL * rate_kbps};
}

// The (rate, rpm) pairs a controller writes and their cell sizes.
struct Grid {
    int rate_kbps, rpm;
};
const Grid GRIDS[] = {{1000, 300}, {1000, 360}, {500, 300}, {500, 360},
                      {300, 300},  {250, 300},  {300, 360}, {250, 360}};
double units(const Grid& g) {
    CellSize c = cell_size(g.rate_kbps, g.rpm);
    return static_cast<double>(c.num) / static_cast<double>(c.den);
}

// A buffer left uninitialised until it is filled: a vector of words would be cleared first.
template <class T>
struct Buffer {
    std::unique_ptr<T[]> p;
    std::size_t n = 0, room = 0;
    // Room for `count` (what was there is not kept).
    T* fit(std::size_t count) {
        if (count > room) {
            p.reset(new T[count]);
            room = count;
        }
        n = count;
        return p.get();
    }
};

struct Flux {
    Buffer<std::int64_t> pos;  // transitions, ascending
    std::int64_t end = TURN;   // where the written part of the turn stops
};

// The entries of one turn in order: `at(t)` for every flux transition; `end` gets where the
// written part of the turn stops. False when a position leaves the turn or an entry is of no
// known kind.
template <class At>
bool walk_new(const std::uint32_t* v, std::size_t n, At&& at, std::int64_t* end) {
    std::int64_t t = 0, last = -1;
    std::int64_t zone_start = -1;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t e = v[i];
        t += e & TIME_MASK;
        if (t >= TURN + TURN_SLACK) return false;
        const std::uint32_t type = e & ~TIME_MASK;
        if (type == MG_F) {
            at(t);
            last = t;
        } else if (type == MG_N || type == MG_D) {
            zone_start = t;
        } else if (type == MG_E && zone_start >= 0) {
            if (t >= TURN - 1 && (last < 0 || zone_start > last)) *end = zone_start;
            zone_start = -1;
        } else {
            return false;
        }
    }
    return true;
}

template <class At>
bool walk_old(const std::uint32_t* v, std::size_t n, At&& at, std::int64_t* end) {
    std::int64_t t = 0, last = -1;
    std::uint32_t prev = 0xFFFFFFFF;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t e = v[i];
        const std::uint32_t type = e & ~TIME_MASK;
        if (type == OLD_A || type == OLD_B) {
            if (prev != 0xFFFFFFFF && prev != type) {
                at(t);
                last = t;
            }
            prev = type;
        } else if (type == OLD_N || type == OLD_D) {
            prev = 0xFFFFFFFF;
            if (t + (e & TIME_MASK) >= TURN - 1 && (last < 0 || t > last)) *end = t;
        }
        t += e & TIME_MASK;
        if (t > TURN + TURN_SLACK) return false;
    }
    return true;
}

template <class At>
bool walk(bool old, const Buffer<std::uint32_t>& v, At&& at, std::int64_t* end) {
    return old ? walk_old(v.p.get(), v.n, at, end) : walk_new(v.p.get(), v.n, at, end);
}

// No more positions than entries: room for all of them is made first, so that the walk
// writes through a plain pointer.
bool unpack(bool old, const Buffer<std::uint32_t>& v, Flux* f) {
    std::int64_t* out = f->pos.fit(v.n);
    std::size_t n = 0;
    const bool ok = walk(old, v, [out, &n](std::int64_t t) { out[n++] = t; }, &f->end);
    f->pos.n = n;
    if (ok && n > 0 && out[n - 1] >= TURN) {  // a hair past the turn (TURN_SLACK): squeezed evenly into it
        const double k = static_cast<double>(TURN - 1) / static_cast<double>(out[n - 1]);
        for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::int64_t>(static_cast<double>(out[i]) * k);
        f->end = std::min(f->end, TURN);
    }
    return ok;
}

// The first length whose count brings the counts so far past `k` (`n` when none does, with
// `seen` the sum of them all).
std::size_t count_up_to(const std::uint32_t* counts, std::size_t n, std::size_t k,
                        std::size_t* seen) {
    std::size_t sum = 0;
    for (std::size_t v = 0; v < n; ++v) {
        sum += counts[v];
        if (sum > k) return v;
    }
    *seen = sum;
    return n;
}

// The intervals between a track's flux transitions, tallied so that the tenth shortest is
// found in one pass: a table of counts holds the short ones (nearly all, on a real track) and
// the few longer ones are kept apart.
class IntervalTally {
public:
    void clear() {
        if (top_) std::memset(counts_.p.get(), 0, top_ * sizeof(std::uint32_t));
        top_ = 0;
        n_ = 0;
        longer_.clear();
    }
    // Tallies the intervals between the positions `walk` gives (a call per transition, so
    // only locals and plain pointers inside: the long intervals, rare, go out of line).
    template <class Walk>
    bool add_from(Walk&& walk) {
        std::uint32_t* counts = counts_.p.get();
        std::size_t room = counts_.n;
        std::int64_t last = -1;
        std::size_t n = 0, top = top_;
        const bool ok = walk([&](std::int64_t p) {
            if (last >= 0) {
                const std::int64_t d = p - last;
                ++n;
                if (d >= 0 && d < SHORT) {
                    if (static_cast<std::size_t>(d) >= room) {
                        counts = grow(d);
                        room = counts_.n;
                    }
                    ++counts[d];
                    if (static_cast<std::size_t>(d) >= top) top = static_cast<std::size_t>(d) + 1;
                } else {
                    add_longer(d);
                }
            }
            last = p;
        });
        n_ += n;
        top_ = top;
        return ok;
    }
    std::size_t size() const { return n_; }
    // The k-th smallest, counted from 0.
    std::int64_t kth(std::size_t k) {
        std::size_t seen = 0;
        const std::size_t v = count_up_to(counts_.p.get(), top_, k, &seen);
        if (v < top_) return static_cast<std::int64_t>(v);
        k -= seen;
        std::nth_element(longer_.begin(), longer_.begin() + static_cast<long>(k), longer_.end());
        return longer_[k];
    }

private:
    static constexpr std::int64_t SHORT = 1 << 16;  // a third of a millisecond at 300 rpm
    // Grown to the longest short interval seen, so that a tally of a few tracks (or of a
    // thread that gets none) does not clear a table of every possible length.
    std::uint32_t* grow(std::int64_t d) {
        const std::size_t was = counts_.n;
        const std::size_t now =
            std::min<std::size_t>(SHORT, std::max<std::size_t>(2 * was, static_cast<std::size_t>(d) + 256));
        Buffer<std::uint32_t> more;
        more.fit(now);
        if (was) std::memcpy(more.p.get(), counts_.p.get(), was * sizeof(std::uint32_t));
        std::memset(more.p.get() + was, 0, (now - was) * sizeof(std::uint32_t));
        counts_ = std::move(more);
        return counts_.p.get();
    }
    __attribute__((noinline)) void add_longer(std::int64_t d) { longer_.push_back(d); }
    Buffer<std::uint32_t> counts_;
    std::size_t top_ = 0, n_ = 0;
    std::vector<std::int64_t> longer_;
};

// The grid the flux was written on: the shortest usual interval is two cells in MFM and in
// FM (one FM cell is two grid cells) alike.
int grid_of(IntervalTally& d) {
    if (d.size() < 8) return -1;
    const double cell = static_cast<double>(d.kth(d.size() / 10)) / 2.0;
    // Tracks are only ever squeezed into the turn, never stretched: the grid is the smallest
    // one not finer than what was measured (with room for a drive a little fast or slow).
    int best = -1;
    for (int i = 0; i < static_cast<int>(std::size(GRIDS)); ++i) {
        const double u = units(GRIDS[i]);
        if (u >= cell * 0.97 && u <= cell * 1.5 && (best < 0 || u < units(GRIDS[best]))) best = i;
    }
    return best;
}

// std::llround for the values of an interval in cells, inline: the library call is made for
// every transition. Halves go away from zero as there; exact, since the fraction left after
// truncation is representable (|x| < 2^52 here).
inline std::int64_t round_cells(double x) {
    const std::int64_t whole = static_cast<std::int64_t>(x);  // towards zero
    const double rest = x - static_cast<double>(whole);
    return whole + (rest >= 0.5) - (rest <= -0.5);
}

// Cell numbers of the transitions from their intervals (robust against slow drift).
void cell_numbers(const std::int64_t* pos, std::size_t n, double nominal, std::int64_t* k) {
    k[0] = static_cast<std::int64_t>(std::floor(static_cast<double>(pos[0]) / nominal));
    for (std::size_t i = 1; i < n; ++i) {
        const std::int64_t cells = round_cells(static_cast<double>(pos[i] - pos[i - 1]) / nominal);
        k[i] = k[i - 1] + (cells > 1 ? cells : 1);
    }
}

void set_cells(const std::int64_t* k, std::size_t n, std::uint8_t* cells) {
    for (std::size_t i = 0; i < n; ++i) cells[k[i]] = 1;
}

Cells cells_of(const Flux& f, double nominal) {
    // Cell numbers from the intervals, then the true cell size from the span, which also
    // gives where the track ends.
    const std::size_t n = f.pos.n;
    const std::int64_t* pos = f.pos.p.get();
    Buffer<std::int64_t> numbers;
    std::int64_t* k = numbers.fit(n);
    cell_numbers(pos, n, nominal, k);
    const std::int64_t first = k[0], last = k[n - 1];
    double cell = nominal;
    if (last > first)
        cell = static_cast<double>(pos[n - 1] - pos[0]) / static_cast<double>(last - first);
    if (!(cell > nominal * 0.5 && cell < nominal * 2)) cell = nominal;  // flux too odd to measure
    std::int64_t total = last + std::llround(static_cast<double>(f.end - pos[n - 1]) / cell + 0.5);
    total = std::max<std::int64_t>(total, last + 1);
    Cells cells(static_cast<std::size_t>(total), 0);
    set_cells(k, n, cells.data());
    return cells;
}

struct Shape {
    int cylinders = 1, heads = 1, max_rate = 0;
    bool any_360 = false;
};
Shape shape_of(const Disk& d) {
    Shape s;
    s.cylinders = std::max(1, std::min(d.cylinders, DISK_MAX_CYLINDERS));
    s.heads = d.heads >= 2 ? 2 : 1;
    for (int c = 0; c < DISK_MAX_CYLINDERS; ++c)
        for (int h = 0; h < 2; ++h) {
            const Track& t = d.track(c, h);
            if (t.empty()) continue;
            s.cylinders = std::max(s.cylinders, c + 1);
            if (h) s.heads = 2;
            s.max_rate = std::max(s.max_rate, t.rate_kbps);
            s.any_360 = s.any_360 || t.rpm == 360;
        }
    return s;
}

std::size_t count_set(const std::uint8_t* cells, std::size_t n) {
    std::size_t ones = 0;
    for (std::size_t i = 0; i < n; ++i) ones += cells[i] != 0;
    return ones;
}

// An entry stored least significant byte first.
inline void put_entry(char* out, std::uint32_t v) {
    out[0] = static_cast<char>(v & 0xFF);
    out[1] = static_cast<char>((v >> 8) & 0xFF);
    out[2] = static_cast<char>((v >> 16) & 0xFF);
    out[3] = static_cast<char>((v >> 24) & 0xFF);
}

// A transition entry for every cell set, at the middle of its cell on grid `c`, counted from
// the one before, as the file stores it; `last` gets the position of the last one. `out` has
// room for them all. Returns the entries written.
std::size_t transitions(const std::uint8_t* cells, std::int64_t total, CellSize c, char* out,
                        std::int64_t* last_at) {
    std::int64_t last = 0;
    std::size_t n = 0;
    for (std::int64_t i = 0; i < total; ++i) {
        if (!cells[i]) continue;
        const std::int64_t p = (2 * i + 1) * c.num / (2 * c.den);
        put_entry(out + 4 * n++, MG_F | static_cast<std::uint32_t>(p - last));
        last = p;
    }
    *last_at = last;
    return n;
}

// The track's flux as the file stores it before compression (empty: nothing to store).
std::string flux_of(const Track& t) {
    std::string out;
    if (t.empty() || t.rate_kbps <= 0 || t.rpm <= 0) return out;
    const Cells cells = encode_cells(t);
    const std::int64_t total = static_cast<std::int64_t>(cells.size());
    CellSize c = cell_size(t.rate_kbps, t.rpm);
    // A track longer than the turn is squeezed evenly into it.
    if (total * c.num > TURN * c.den) c = {TURN, total};
    out.resize(4 * (count_set(cells.data(), cells.size()) + 2));
    std::int64_t last = 0;
    std::size_t n = transitions(cells.data(), total, c, out.data(), &last);
    const std::int64_t end = (total * c.num + c.den - 1) / c.den;
    if (end < TURN - 1) {  // the rest of the turn was never written
        put_entry(out.data() + 4 * n++, MG_N | static_cast<std::uint32_t>(end - last));
        put_entry(out.data() + 4 * n++, MG_E | static_cast<std::uint32_t>(TURN - 1 - end));
    }
    out.resize(4 * n);
    return out;
}

}  // namespace

bool mfi_identify(const std::string& content) {
    return content.size() >= 16 &&
           (std::memcmp(content.data(), SIG, 16) == 0 || std::memcmp(content.data(), SIG_OLD, 16) == 0);
}

namespace {

// What MFI cannot hold of track (c, h); empty when it holds it.
std::string track_fault_at(const Disk& d, int c, int h) {
    const Track& t = d.track(c, h);
    if (t.empty()) return {};
    if (!marks_encodable(t)) return "a mark on this track has no missing-clock form in MFM";
    if (t.rate_kbps <= 0 || t.rpm <= 0) return "a track without a data rate";
    return {};
}

// The flux of one stored track: the 32-bit entries, inflated, put in host order.
// Deflate gives at most 1032 bytes for one it reads (a 258-byte match in under two bits);
// a track whose size says more than its compressed data can give is damaged, and is refused
// before its size is allocated.
constexpr std::uint64_t MOST_INFLATED_PER_BYTE = 1032;

bool inflate_track(const std::string& f, std::uint32_t off, std::uint32_t csize, std::uint32_t usize,
                   Buffer<std::uint32_t>* values) {
    if (usize > static_cast<std::uint64_t>(csize) * MOST_INFLATED_PER_BYTE + 1024) return false;
    std::uint32_t* v = values->fit(usize / 4);
    uLongf got = usize;
    if (uncompress(reinterpret_cast<Bytef*>(v), &got,
                   reinterpret_cast<const Bytef*>(f.data() + off), csize) != Z_OK ||
        got != usize)
        return false;
    if constexpr (std::endian::native == std::endian::little) return true;
    for (std::size_t i = 0; i < values->n; ++i) {  // stored least significant byte first
        const std::uint8_t* b = reinterpret_cast<const std::uint8_t*>(&v[i]);
        v[i] = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
            static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
    }
    return true;
}

// A track's data inflated again once it was checked at load: the file in memory has not changed
// since, so its checksum is not worked out a second time (the stream is read without its
// two-byte header and its trailer).
bool inflate_checked(const std::string& f, std::uint32_t off, std::uint32_t csize, std::uint32_t usize,
                     Buffer<std::uint32_t>* values) {
    if (csize < 6) return inflate_track(f, off, csize, usize, values);
    std::uint32_t* v = values->fit(usize / 4);
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(f.data() + off + 2));
    z.avail_in = csize - 2;
    z.next_out = reinterpret_cast<Bytef*>(v);
    z.avail_out = usize;
    const int status = inflate(&z, Z_FINISH);
    const bool ok = status == Z_STREAM_END && z.total_out == usize;
    inflateEnd(&z);
    if (!ok) return inflate_track(f, off, csize, usize, values);  // as at load, checksum and all
    if constexpr (std::endian::native == std::endian::little) return true;
    for (std::size_t i = 0; i < values->n; ++i) {
        const std::uint8_t* b = reinterpret_cast<const std::uint8_t*>(&v[i]);
        v[i] = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
            static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
    }
    return true;
}

// One track of the file's table, and what checking its data found.
struct StoredTrack {
    int cylinder, head;
    std::uint32_t off, csize, usize;
    int grid;           // -1: no flux on a known grid (an unformatted track)
    std::string fault;  // empty: the data inflates and its positions lie in the turn
};

void check_track(const std::string& f, bool old, StoredTrack* t, Buffer<std::uint32_t>& values,
                 IntervalTally& intervals) {
    if (!inflate_track(f, t->off, t->csize, t->usize, &values)) {
        t->fault = "damaged track data on cylinder " + std::to_string(t->cylinder);
        return;
    }
    // Only the intervals are kept for now: the cells are decoded when the track is used.
    intervals.clear();
    std::int64_t end = TURN;
    if (!intervals.add_from([&](auto&& at) { return walk(old, values, at, &end); })) {
        t->fault = "positions past the end of the turn on cylinder " + std::to_string(t->cylinder);
        return;
    }
    t->grid = grid_of(intervals);
}

void check_tracks(const std::string& f, bool old, std::vector<StoredTrack>* tracks) {
    Buffer<std::uint32_t> values[TRACK_THREADS];
    IntervalTally intervals[TRACK_THREADS];
    for_each_track(tracks->size(), [&](std::size_t i, unsigned thread) {
        check_track(f, old, &(*tracks)[i], values[thread], intervals[thread]);
    });
}

// A track checked at load (its data inflates, its positions lie in the turn, its cells are
// on a known grid) and decoded into bytes the first time it is used.
class MfiTrack : public TrackSource {
public:
    MfiTrack(std::shared_ptr<const std::string> file, std::uint32_t off, std::uint32_t csize,
             std::uint32_t usize, bool old, int grid)
        : file_(std::move(file)), off_(off), csize_(csize), usize_(usize), old_(old), grid_(grid) {}
    void set_speed(int rate_kbps, int rpm) {
        rate_kbps_ = rate_kbps;
        rpm_ = rpm;
    }
    Track make() const override {
        Buffer<std::uint32_t> values;
        Flux flux;
        if (!inflate_checked(*file_, off_, csize_, usize_, &values) || !unpack(old_, values, &flux))
            return Track{};  // cannot happen: the same checks passed at load
        return decode_cells_any(cells_of(flux, units(GRIDS[grid_])), Encoding::MFM, rate_kbps_, rpm_);
    }
    bool speed(int* rate_kbps, int* rpm) const override {
        *rate_kbps = rate_kbps_;
        *rpm = rpm_;
        return true;
    }

private:
    std::shared_ptr<const std::string> file_;
    std::uint32_t off_, csize_, usize_;
    bool old_;
    int grid_;
    int rate_kbps_ = 0, rpm_ = 0;
};

// A track's compressed flux and its size before compression (0: nothing to store).
TrackBlock flux_block(const Track& t) {
    TrackBlock b;
    const std::string raw = flux_of(t);
    if (raw.empty()) return b;
    uLongf csize = compressBound(static_cast<uLong>(raw.size()));
    b.bytes.resize(csize);
    // The fastest level: flux deltas repeat so much that it packs nearly as well.
    compress2(reinterpret_cast<Bytef*>(b.bytes.data()), &csize, reinterpret_cast<const Bytef*>(raw.data()),
              static_cast<uLong>(raw.size()), Z_BEST_SPEED);
    b.bytes.resize(csize);
    b.size = static_cast<std::uint32_t>(raw.size());
    return b;
}

bool load_into(const std::string& f, Disk* disk, std::string* error) {
    auto bad = [&](const std::string& reason) {
        if (error) *error = "not a usable MFI image: " + reason;
        return false;
    };
    if (f.size() < HEADER || !mfi_identify(f)) return bad("no MFI header");
    const bool old = std::memcmp(f.data(), SIG_OLD, 16) == 0;
    const std::uint32_t cyl_field = u32(f, 16);
    const int resolution = static_cast<int>(cyl_field >> 30);
    const int cylinders = static_cast<int>(cyl_field & 0x3FFFFFFF);
    const int heads = static_cast<int>(u32(f, 20));
    if (resolution > 2) return bad("unknown track resolution");
    if (cylinders < 1 || cylinders > MAX_CYLINDERS_READ) return bad(std::to_string(cylinders) + " cylinders");
    if (heads < 1 || heads > 2) return bad(std::to_string(heads) + " heads");
    const std::size_t entries = static_cast<std::size_t>(cylinders << resolution) * static_cast<std::size_t>(heads);
    if (HEADER + entries * ENTRY > f.size()) return bad("track table outside the file");

    // The table first, in track order; then every track's data is checked, on several
    // threads for a big disk. The first fault in track order is the one reported.
    std::vector<StoredTrack> stored;
    std::string table_fault;
    for (int c = 0; c < cylinders && table_fault.empty(); ++c)
        for (int h = 0; h < heads; ++h) {
            const std::size_t e = HEADER + (static_cast<std::size_t>(c << resolution) * heads + h) * ENTRY;
            const std::uint32_t off = u32(f, e), csize = u32(f, e + 4), usize = u32(f, e + 8);
            if (usize == 0) continue;
            if (usize % 4 || usize > MAX_TRACK_BYTES) {
                table_fault = "track size " + std::to_string(usize);
                break;
            }
            if (off > f.size() || csize > f.size() - off) {
                table_fault = "track data outside the file";
                break;
            }
            stored.push_back({c, h, off, csize, usize, -1, {}});
        }
    check_tracks(f, old, &stored);
    for (const StoredTrack& t : stored)
        if (!t.fault.empty()) return bad(t.fault);
    if (!table_fault.empty()) return bad(table_fault);

    Disk d;
    d.cylinders = cylinders;
    d.heads = heads;
    // A 5.25" single or double density medium is a 48 tpi disk ("QD" is the 96 tpi one).
    d.wide_tracks = f.compare(24, 4, "525 ") == 0 &&
                    (f.compare(30, 2, "DD") == 0 || f.compare(30, 2, "SD") == 0);
    auto file = std::make_shared<const std::string>(f);
    std::vector<std::shared_ptr<MfiTrack>> slow;  // the tracks at 250 kbit/s and 300 rpm
    // 250 kbit/s at 300 rpm and 300 kbit/s at 360 rpm are the same cells: the disk's other
    // tracks tell which drive wrote them (decoding does not depend on it).
    int at_360 = 0, at_300 = 0;
    for (const StoredTrack& t : stored) {
        if (t.grid < 0) continue;
        const Grid& g = GRIDS[t.grid];
        if (g.rate_kbps != 250 || g.rpm != 300) (g.rpm == 360 ? at_360 : at_300)++;
        auto source = std::make_shared<MfiTrack>(file, t.off, t.csize, t.usize, old, t.grid);
        source->set_speed(g.rate_kbps, g.rpm);
        if (g.rate_kbps == 250 && g.rpm == 300) slow.push_back(source);
        d.set_pending(t.cylinder, t.head, source);
    }
    if (at_360 > at_300)
        for (const std::shared_ptr<MfiTrack>& t : slow) t->set_speed(300, 360);
    *disk = std::move(d);
    return true;
}

// The MFI file of `d`.
std::string mfi_file(const Disk& d) {
    d.make_all();  // all at once, rather than one by one below
    const Shape s = shape_of(d);
    std::string f(HEADER + static_cast<std::size_t>(s.cylinders * s.heads) * ENTRY, '\0');
    std::memcpy(&f[0], SIG, 16);
    put32(f, 16, static_cast<std::uint32_t>(s.cylinders));
    put32(f, 20, static_cast<std::uint32_t>(s.heads));
    // Form factor and variant as four letters each, the way the emulator names its media.
    const bool five = d.wide_tracks || s.any_360 || (s.cylinders <= 42 && s.max_rate < 500);
    std::memcpy(&f[24], five ? "525 " : "35  ", 4);
    // The variant carries the track pitch of a 5.25" disk: DD is 48 tpi, QD 96 tpi.
    const char* density = s.max_rate >= 1000 ? "ED"
                          : s.max_rate >= 500 ? "HD"
                          : five && !d.wide_tracks ? "QD"
                                                   : "DD";
    std::string variant = std::string(s.heads == 2 ? "DS" : "SS") + density;
    std::memcpy(&f[28], variant.data(), 4);
    std::vector<TrackCache::Job> jobs;
    for (int c = 0; c < s.cylinders; ++c)
        for (int h = 0; h < s.heads; ++h) jobs.push_back({static_cast<std::size_t>(c * 2 + h), &d.track(c, h)});
    d.saved.refresh(BlockKind::MFI_FLUX, jobs, flux_block);
    for (int c = 0; c < s.cylinders; ++c)
        for (int h = 0; h < s.heads; ++h) {
            const TrackBlock& b = d.saved.kept(BlockKind::MFI_FLUX, static_cast<std::size_t>(c * 2 + h));
            if (b.size == 0) continue;
            const std::size_t e = HEADER + static_cast<std::size_t>(c * s.heads + h) * ENTRY;
            put32(f, e, static_cast<std::uint32_t>(f.size()));
            put32(f, e + 4, static_cast<std::uint32_t>(b.bytes.size()));
            put32(f, e + 8, b.size);
            put32(f, e + 12, 1000);  // where a rewrite of the track would start, after the index
            f += b.bytes;
        }
    return f;
}

}  // namespace

std::unique_ptr<Disk> mfi_load(const std::string& content, std::string* error) {
    auto d = std::make_unique<Disk>();
    if (!load_into(content, d.get(), error)) return nullptr;
    return d;
}

bool mfi_save(const Disk& disk, std::string* out, std::string*) {
    *out = mfi_file(disk);
    return true;
}

namespace {

// The blocks of the loaded tracks, made while the session starts (see TrackCache).
void keep_loaded_blocks(const Disk& d) { d.keep_blocks_from_load(BlockKind::MFI_FLUX, flux_block); }

}  // namespace

const Format MFI_FORMAT = {
    .id = ImageFormat::MFI,
    .name = "MFI",
    .kind = "MFI",
    .extensions = ".mfi",
    .recovery_extension = ".mfi",
    .identify_by = IdentifyBy::SIGNATURE,
    .identify = mfi_identify,
    .size_cap = 64 * MIB,  // compressed flux of 84 cylinders, two sides
    .load = mfi_load,
    .save = mfi_save,
    .capacity = {
        .holder = "MFI",
        .rates = {250, 300, 500, 1000},
        .fm = true,
        .max_size_code = 255,
        .id_crc_errors = true,
        .track_faults = each_track<track_fault_at>,
        .table = {
            .rates = "250, 300, 500, 1000 kbit/s; per track",
            .encodings = "FM, MFM (MFM marks A1h/C2h)",
            .rpm = "per track",
            .cells = "every cell, on its rate's grid",
            .gaps = "kept",
            .sizes = "any",
            .ids = "kept",
            .crc = "kept",
            .deleted = "kept",
            .pitch = "form factor and variant",
            .revolutions = "one",
        },
    },
    .fallback_rank = 2,
    .keep_from_load = keep_loaded_blocks,
};

}  // namespace pc
