// Track bytes to cells and back; see cells.h.
#include "platform/media/cells.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "platform/media/kept_buffer.h"
#include "platform/media/track_codec.h"

namespace pc {

namespace {

constexpr std::uint16_t MFM_A1_SYNC = 0x4489;  // A1h with the clock before bit 2 missing
constexpr std::uint16_t MFM_C2_SYNC = 0x5224;  // C2h with the clock before bit 3 missing
constexpr std::uint8_t FM_MARK_CLOCK = 0xC7;
constexpr std::uint8_t FM_INDEX_CLOCK = 0xD7;

constexpr std::uint16_t fm_word(std::uint8_t data, std::uint8_t clock) {
    std::uint16_t w = 0;
    for (int b = 7; b >= 0; --b)
        w = static_cast<std::uint16_t>((w << 2) | (((clock >> b) & 1) << 1) | ((data >> b) & 1));
    return w;
}

// The cells packed 64 to a word, the first one in the top bit, and one word of zeros more:
// the 16-cell word (window) starting at any cell is read from two words. `n` is the number
// of windows (the last 15 cells start none). Left uninitialised until filled: a vector would
// clear it first.
struct Windows {
    std::unique_ptr<std::uint64_t[]> own;
    const std::uint64_t* bits = nullptr;  // own's words, or cells packed elsewhere
    std::size_t n = 0;
    std::size_t words = 0;
};

// The windows of `cells` cells, their words allocated (none below 16 cells).
Windows sized_windows(std::size_t cells) {
    Windows win;
    if (cells < 16) return win;
    win.n = cells - 15;
    win.words = cells / 64 + 2;
    win.own.reset(new std::uint64_t[win.words]);
    win.bits = win.own.get();
    return win;
}

Windows windows(const Cells& c) {
    const std::size_t n = c.size();
    Windows win = sized_windows(n);
    if (!win.n) return win;
    std::uint64_t* out = win.own.get();
    const std::uint8_t* in = c.data();
    // Eight cells (bit 0 of eight bytes) to one byte, the first cell in its top bit: the
    // product puts bit 0 of byte k at bit 63 - k, and no two of its terms meet.
    auto pack8 = [](std::uint64_t x) {
        return static_cast<std::uint64_t>(((x & 0x0101010101010101ULL) * 0x8040201008040201ULL) >> 56);
    };
    std::size_t i = 0, k = 0;
    for (; i + 64 <= n; i += 64) {
        std::uint64_t w = 0;
        for (int j = 0; j < 8; ++j) {
            std::uint64_t x;
            std::memcpy(&x, in + i + 8 * j, 8);
            if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
            w = (w << 8) | pack8(x);
        }
        out[k++] = w;
    }
    std::uint64_t w = 0;
    for (std::size_t j = i; j < n; ++j) w |= static_cast<std::uint64_t>(in[j] & 1u) << (63 - (j - i));
    out[k++] = w;
    while (k < win.words) out[k++] = 0;
    return win;
}

// The windows of every other cell from `phase` (the FM cells of a track on the MFM grid),
// as windows() of those cells would give, without copying them out first. Eight grid cells
// read at once give four FM cells (bit 0 of bytes 0, 2, 4 and 6): the product puts byte
// 2k's bit at bit 63 - k, and no two of its terms meet.
Windows windows_half(const Cells& c, std::size_t phase) {
    const std::size_t grid = c.size();
    const std::size_t n = grid > phase ? (grid - phase + 1) / 2 : 0;
    Windows win = sized_windows(n);
    if (!win.n) return win;
    std::uint64_t* out = win.own.get();
    const std::uint8_t* in = c.data() + phase;
    const std::size_t avail = grid - phase;  // grid cells from the first FM cell
    auto pack4 = [](std::uint64_t x) {
        return ((x & 0x0001000100010001ULL) * 0x8000400020001000ULL) >> 60;
    };
    std::size_t j = 0, k = 0;  // FM cell, output word
    for (; 2 * j + 128 <= avail; j += 64) {
        std::uint64_t w = 0;
        for (int q = 0; q < 16; ++q) {
            std::uint64_t x;
            std::memcpy(&x, in + 2 * j + 8 * q, 8);
            if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
            w = (w << 4) | pack4(x);
        }
        out[k++] = w;
    }
    std::uint64_t w = 0;
    for (std::size_t f = j; f < n; ++f) w |= static_cast<std::uint64_t>(in[2 * (f - j) + 2 * j] & 1u) << (63 - (f - j));
    out[k++] = w;
    while (k < win.words) out[k++] = 0;
    return win;
}

// The window starting at cell i (i < win.n).
__attribute__((always_inline)) inline std::uint16_t window_at(const std::uint64_t* bits, std::size_t i) {
    const std::size_t b = i >> 6;
    const unsigned s = static_cast<unsigned>(i & 63);
    const std::uint64_t v = s ? (bits[b] << s) | (bits[b + 1] >> (64 - s)) : bits[b];
    return static_cast<std::uint16_t>(v >> 48);
}

// Where a controller hunting for a mark would lock on: in MFM two A1h syncs in a row (a lone
// A1h pattern can straddle a mark and the byte beside it); in FM an address mark behind two
// sync bytes (00h with a full clock). Ordinary data never holds either at any offset.
// The cheap test on the word itself comes first: it fails at nearly every cell.
inline bool mfm_sync_at(const std::uint64_t* bits, std::size_t n, std::size_t i) {
    return window_at(bits, i) == MFM_A1_SYNC && i + 16 < n && window_at(bits, i + 16) == MFM_A1_SYNC;
}

constexpr std::uint16_t FM_SYNC_WORD = fm_word(0x00, 0xFF);

inline bool fm_sync_at(const std::uint64_t* bits, std::size_t, std::size_t i) {
    static constexpr std::uint16_t marks[] = {
        fm_word(0xFE, FM_MARK_CLOCK), fm_word(0xFB, FM_MARK_CLOCK), fm_word(0xF8, FM_MARK_CLOCK),
        fm_word(0xF9, FM_MARK_CLOCK), fm_word(0xFA, FM_MARK_CLOCK), fm_word(0xFC, FM_INDEX_CLOCK)};
    if (i < 32 || window_at(bits, i - 16) != FM_SYNC_WORD || window_at(bits, i - 32) != FM_SYNC_WORD) return false;
    const std::uint16_t w = window_at(bits, i);
    for (std::uint16_t m : marks)
        if (w == m) return true;
    return false;
}

// Every cell whose window is `word`, with `follows(bits, n, i)` true of it, in order. A run
// of 64 cells whose windows hold no flux (the run and the 15 cells after it empty) is passed
// over at once; the words looked for hold flux. Elsewhere the 64 windows starting in a word
// are matched at once: bit 63 - s of the AND below is set when the window at s is `word`.
template <bool (*follows)(const std::uint64_t*, std::size_t, std::size_t)>
std::vector<std::size_t> find_words(const Windows& win, std::uint16_t word) {
    std::vector<std::size_t> found;
    const std::uint64_t* bits = win.bits;
    const std::size_t n = win.n;
    for (std::size_t b = 0; b * 64 < n; ++b) {
        const std::uint64_t hi = bits[b], lo = bits[b + 1];
        if (hi == 0 && (lo >> 49) == 0) continue;
        std::uint64_t match = ~0ULL;
        for (unsigned j = 0; j < 16; ++j) {  // cell s + j of each window against bit 15 - j of the word
            const std::uint64_t cells = j ? (hi << j) | (lo >> (64 - j)) : hi;
            match &= (word >> (15 - j)) & 1 ? cells : ~cells;
            if (!match) break;  // no window of this word can match any more: nearly always soon
        }
        const std::size_t last = std::min<std::size_t>(64, n - b * 64);
        if (last < 64) match &= ~0ULL << (64 - last);
        while (match) {
            const unsigned s = static_cast<unsigned>(__builtin_clzll(match));
            match &= ~(1ULL << (63 - s));
            if (follows(bits, n, b * 64 + s)) found.push_back(b * 64 + s);
        }
    }
    return found;
}

// Found at the first of its two sync words, reported at its mark.
inline bool fm_mark_follows(const std::uint64_t* bits, std::size_t n, std::size_t j) {
    return j + 32 < n && fm_sync_at(bits, n, j + 32);
}

// An index mark's three C2h syncs in a row. A lone C2h pattern occurs in ordinary data one
// cell off the grid, but three 16 cells apart are no MFM any data gives at any offset: so the
// index mark sets the grid too, which before the first A1h sync is only as good as the index
// pulse's phase against the cells (a capture's index falls anywhere in a cell).
inline bool mfm_index_sync_at(const std::uint64_t* bits, std::size_t n, std::size_t i) {
    return i + 32 < n && window_at(bits, i + 16) == MFM_C2_SYNC && window_at(bits, i + 32) == MFM_C2_SYNC;
}

// Every cell where a sync is found (mfm_sync_at, fm_sync_at), the rarer word looked for first.
std::vector<std::size_t> find_mfm_syncs(const Windows& win) {
    std::vector<std::size_t> syncs = find_words<mfm_sync_at>(win, MFM_A1_SYNC);
    // An index mark sets the grid only where no A1h sync has set it yet: looked for up to the
    // first one.
    Windows before;
    before.bits = win.bits;
    before.words = win.words;
    before.n = syncs.empty() ? win.n : std::min(win.n, syncs.front());
    const std::vector<std::size_t> index = find_words<mfm_index_sync_at>(before, MFM_C2_SYNC);
    if (index.empty()) return syncs;
    std::vector<std::size_t> all(syncs.size() + index.size());
    std::merge(syncs.begin(), syncs.end(), index.begin(), index.end(), all.begin());
    return all;
}

std::vector<std::size_t> find_fm_syncs(const Windows& win) {
    std::vector<std::size_t> syncs = find_words<fm_mark_follows>(win, FM_SYNC_WORD);
    for (std::size_t& s : syncs) s += 32;
    return syncs;
}

// Decodes 16-cell words (MFM cells, or FM cells taken one per FM cell) from the index,
// moving to a sync found off the grid. `end` is one past the last cell that holds flux:
// words starting at or after it are padding. The words go to `out`, the count is returned.
std::size_t read_words(const Windows& win, const std::vector<std::size_t>& sync_list, std::size_t end,
                       std::uint16_t* out) {
    const std::size_t* syncs = sync_list.data();
    const std::size_t count = sync_list.size();
    const std::uint64_t* bits = win.bits;
    std::size_t next = 0, p = 0, k = 0;
    const std::size_t stop = std::min(end, win.n);
    while (p < stop) {
        while (next < count && syncs[next] <= p) ++next;
        // Words at p, p + 16, ... up to the next sync (a word that would reach it is broken)
        // or the end; four at a time from the 64 cells at p.
        const std::size_t limit = next < count ? std::min(stop, syncs[next] > 15 ? syncs[next] - 15 : 0) : stop;
        for (; p + 48 < limit; p += 64) {
            const std::size_t b = p >> 6;
            const unsigned s = static_cast<unsigned>(p & 63);
            const std::uint64_t v = s ? (bits[b] << s) | (bits[b + 1] >> (64 - s)) : bits[b];
            if constexpr (std::endian::native == std::endian::little) {  // the four words in one store
                std::uint64_t x = v >> 32 | v << 32;
                x = (x & 0xFFFF0000FFFF0000ULL) >> 16 | (x & 0x0000FFFF0000FFFFULL) << 16;
                std::memcpy(out + k, &x, 8);
            } else {
                out[k] = static_cast<std::uint16_t>(v >> 48);
                out[k + 1] = static_cast<std::uint16_t>(v >> 32);
                out[k + 2] = static_cast<std::uint16_t>(v >> 16);
                out[k + 3] = static_cast<std::uint16_t>(v);
            }
            k += 4;
        }
        for (; p < limit; p += 16) out[k++] = window_at(bits, p);
        if (p >= stop) break;
        p = syncs[next];  // a sync off the byte grid: the byte being read is broken
    }
    return k;
}

// Left uninitialised until filled, as the windows are.
// The thread's own buffer (kept_buffer.h), valid until its next decoding.
struct Words {
    const std::uint16_t* w = nullptr;
    std::size_t n = 0;
};

// Where read_words moves its grid, as (word, position) pairs: the same walk without the
// reading. `out` gets word 0 at position 0, then one pair per jump.
void grid_jumps(const std::vector<std::size_t>& syncs, std::size_t end, std::size_t windows,
                std::vector<GridMark>* out) {
    out->assign(1, GridMark{0, 0});
    const std::size_t stop = std::min(end, windows);
    std::size_t next = 0, p = 0, k = 0;
    while (p < stop) {
        while (next < syncs.size() && syncs[next] <= p) ++next;
        const std::size_t limit =
            next < syncs.size() ? std::min(stop, syncs[next] > 15 ? syncs[next] - 15 : 0) : stop;
        if (limit > p) {
            const std::size_t w = (limit - p + 15) / 16;
            p += 16 * w;
            k += w;
        }
        if (p >= stop) break;
        p = syncs[next];
        out->push_back({k, p});
    }
}

template <std::vector<std::size_t> (*find_syncs)(const Windows&)>
Words decode_words(const Windows& win, std::size_t end, std::vector<GridMark>* grid) {
    const std::vector<std::size_t> syncs = find_syncs(win);
    if (grid) grid_jumps(syncs, end, win.n, grid);
    // Each word moves the reading on by 16 cells or more (a sync jumps forward only).
    thread_local KeptBuffer<std::uint16_t> kept;
    std::uint16_t* const w = kept.get(win.n / 16 + 1);
    return Words{w, read_words(win, syncs, end, w)};
}

std::size_t flux_end(const Cells& c) {
    const std::uint8_t* p = c.data();
    for (std::size_t i = c.size(); i > 0; --i)
        if (p[i - 1]) return i;
    return 0;
}

// Bit counts in plain arithmetic: the build targets every x86-64, where the compiler's
// popcount is a library call per word.
// The sum of the four 16-bit lanes of `x` (each small enough that the sum fits one lane).
static inline std::size_t lane_sum16(std::uint64_t x) {
    return static_cast<std::size_t>((x * 0x0001000100010001ull) >> 48);
}
// The number of set bits of `x`, whose bits are all in the low bit of a pair.
static inline std::size_t ones_in_bit_pairs(std::uint64_t x) {
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<std::size_t>((x * 0x0101010101010101ull) >> 56);
}

// Flux cells at even and at odd positions.
void count_ones_by_phase(const Cells& cells, std::size_t ones[2]) {
    const std::uint8_t* p = cells.data();
    const std::size_t n = cells.size();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {  // eight cells at once: bit 0 of bytes 0, 2, 4, 6 and of 1, 3, 5, 7
        std::uint64_t x;
        std::memcpy(&x, p + i, 8);
        if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
        ones[0] += lane_sum16(x & 0x0001000100010001ull);
        ones[1] += lane_sum16((x >> 8) & 0x0001000100010001ull);
    }
    for (; i < n; ++i) ones[i & 1] += p[i] & 1;
}

// One past the last FM cell (every other grid cell from `phase`) that holds flux, or 0.
std::size_t half_flux_end(const Cells& cells, std::size_t phase) {
    const std::uint8_t* p = cells.data();
    for (std::size_t i = cells.size(); i > phase; --i)
        if (((i - 1 - phase) & 1) == 0 && p[i - 1]) return (i - 1 - phase) / 2 + 1;
    return 0;
}

// The bits at even positions of a 16-cell word, as a byte (bit 14 the top one): the data
// bits of an MFM word, or of an FM one (its clock bits are the odd ones). Shifts and masks,
// not a loop per bit: this runs once per decoded byte.
inline std::uint8_t even_bits(std::uint16_t w) {
    unsigned x = w & 0x5555u;
    x = (x | x >> 1) & 0x3333u;
    x = (x | x >> 2) & 0x0F0Fu;
    x = (x | x >> 4) & 0x00FFu;
    return static_cast<std::uint8_t>(x);
}

// MFM words to bytes, and where the marks are: A1h and C2h with a missing clock.
void mfm_bytes(const std::uint16_t* w, std::size_t n, std::uint8_t* bytes, std::uint8_t* marks) {
    std::size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // Four words at once, word j of them in bits 16j to 16j + 15.
        constexpr std::uint64_t LOW15 = 0x7FFF7FFF7FFF7FFFULL;
        constexpr std::uint64_t A1 = 0x0001000100010001ULL * MFM_A1_SYNC, C2 = 0x0001000100010001ULL * MFM_C2_SYNC;
        auto zero_words = [](std::uint64_t x) {  // top bit of each word that is 0
            return ~(((x & LOW15) + LOW15) | x | LOW15);
        };
        for (; i + 4 <= n; i += 4) {
            std::uint64_t v;
            std::memcpy(&v, w + i, 8);
            std::uint64_t x = v & 0x5555555555555555ULL;  // the data bits, as even_bits takes them
            x = (x | x >> 1) & 0x3333333333333333ULL;
            x = (x | x >> 2) & 0x0F0F0F0F0F0F0F0FULL;
            x = (x | x >> 4) & 0x00FF00FF00FF00FFULL;
            x = (x | x >> 8) & 0x0000FFFF0000FFFFULL;
            x = (x | x >> 16) & 0x00000000FFFFFFFFULL;
            const std::uint32_t four = static_cast<std::uint32_t>(x);
            std::memcpy(bytes + i, &four, 4);
            const std::uint64_t m = (zero_words(v ^ A1) | zero_words(v ^ C2)) >> 15;  // bit 0 of each word
            const std::uint32_t flags = static_cast<std::uint32_t>((m & 1) | (m >> 8 & 0x100) | (m >> 16 & 0x10000) |
                                                                   (m >> 24 & 0x1000000));
            std::memcpy(marks + i, &flags, 4);
        }
    }
    for (; i < n; ++i) {
        bytes[i] = even_bits(w[i]);
        marks[i] = w[i] == MFM_A1_SYNC || w[i] == MFM_C2_SYNC ? 1 : 0;
    }
}

// FM words to bytes, and where the marks are: the mark clocks.
void fm_bytes(const std::uint16_t* w, std::size_t n, std::uint8_t* bytes, std::uint8_t* marks) {
    std::size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // Four words at once, as mfm_bytes takes them; the clocks are the odd bits.
        constexpr std::uint32_t LOW7 = 0x7F7F7F7FU;
        constexpr std::uint32_t MARK = 0x01010101U * FM_MARK_CLOCK, INDEX = 0x01010101U * FM_INDEX_CLOCK;
        auto even4 = [](std::uint64_t x) {  // even_bits of four words, a byte each
            x &= 0x5555555555555555ULL;
            x = (x | x >> 1) & 0x3333333333333333ULL;
            x = (x | x >> 2) & 0x0F0F0F0F0F0F0F0FULL;
            x = (x | x >> 4) & 0x00FF00FF00FF00FFULL;
            x = (x | x >> 8) & 0x0000FFFF0000FFFFULL;
            return static_cast<std::uint32_t>((x | x >> 16) & 0xFFFFFFFFULL);
        };
        auto zero_bytes = [](std::uint32_t x) {  // top bit of each byte that is 0
            return ~(((x & LOW7) + LOW7) | x | LOW7);
        };
        for (; i + 4 <= n; i += 4) {
            std::uint64_t v;
            std::memcpy(&v, w + i, 8);
            const std::uint32_t data = even4(v), clock = even4(v >> 1);
            std::memcpy(bytes + i, &data, 4);
            const std::uint32_t flags = (zero_bytes(clock ^ MARK) | zero_bytes(clock ^ INDEX)) >> 7;
            std::memcpy(marks + i, &flags, 4);
        }
    }
    for (; i < n; ++i) {
        bytes[i] = even_bits(w[i]);
        const std::uint8_t clock = even_bits(static_cast<std::uint16_t>(w[i] >> 1));
        marks[i] = clock == FM_MARK_CLOCK || clock == FM_INDEX_CLOCK ? 1 : 0;
    }
}

// The track of the windows of the cells, `end` one past the last one with flux: the words
// read between the syncs `find_syncs` finds, and their bytes and marks.
template <std::vector<std::size_t> (*find_syncs)(const Windows&),
          void (*to_bytes)(const std::uint16_t*, std::size_t, std::uint8_t*, std::uint8_t*)>
Track words_track(const Windows& win, std::size_t end, Track t, std::vector<GridMark>* grid = nullptr) {
    const Words words = decode_words<find_syncs>(win, end, grid);
    t.bytes.resize(words.n);
    t.marks.resize(words.n);
    if (words.n) to_bytes(words.w, words.n, t.bytes.data(), t.marks.data());
    return t;
}

// The MFM track. Two A1h syncs in a row realign, and so do three C2h syncs (an index mark);
// a lone C2h counts only where the grid puts it.
Track mfm_track(const Windows& win, std::size_t end, Track t, std::vector<GridMark>* grid = nullptr) {
    return words_track<find_mfm_syncs, mfm_bytes>(win, end, std::move(t), grid);
}

// The FM track, from the windows of the FM cells.
Track fm_track(const Windows& half, std::size_t end, Track t, std::vector<GridMark>* grid = nullptr) {
    return words_track<find_fm_syncs, fm_bytes>(half, end, std::move(t), grid);
}

Track decode_mfm(const Cells& cells, Track t) { return mfm_track(windows(cells), flux_end(cells), std::move(t)); }

// `ones`: the flux cells at even and odd positions (count_ones_by_phase), or null.
Track decode_fm(const Cells& cells, Track t, const std::size_t* counted = nullptr) {
    // Every FM cell is two grid cells; take the half that holds the flux.
    std::size_t ones[2] = {0, 0};
    if (counted) {
        ones[0] = counted[0];
        ones[1] = counted[1];
    } else {
        count_ones_by_phase(cells, ones);
    }
    const std::size_t phase = ones[0] > ones[1] ? 0 : 1;
    return fm_track(windows_half(cells, phase), half_flux_end(cells, phase), std::move(t));
}

// The first byte from `from` that carries a mark flag, or `n`: eight flags read at once.
std::size_t next_flagged(const std::uint8_t* m, std::size_t from, std::size_t n) {
    std::size_t i = from;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t x;
        std::memcpy(&x, m + i, 8);
        if (x) break;
    }
    for (; i < n; ++i)
        if (m[i]) return i;
    return n;
}

bool has_marks(const Track& t) {
    const std::size_t n = std::min(t.size(), t.marks.size());
    for (std::size_t p = next_flagged(t.marks.data(), 0, n); p < n; p = next_flagged(t.marks.data(), p + 1, n))
        if (mark_at(t, static_cast<int>(p), nullptr) != MarkKind::NONE) return true;
    return false;
}

// Packed cells (cells.h): the same answers as the functions above give for the cells one
// byte each, on 64 cells a word.

// One past the last cell of `cells` with flux, or 0.
std::size_t packed_flux_end(const std::uint64_t* bits, std::size_t cells) {
    for (std::size_t w = (cells + 63) / 64; w > 0; --w)
        if (bits[w - 1]) return (w - 1) * 64 + 64 - static_cast<std::size_t>(__builtin_ctzll(bits[w - 1]));
    return 0;
}

// Flux cells at even and at odd positions (the first cell of a word is its top bit).
void packed_ones_by_phase(const std::uint64_t* bits, std::size_t cells, std::size_t ones[2]) {
    for (std::size_t w = 0; w < (cells + 63) / 64; ++w) {
        ones[0] += ones_in_bit_pairs((bits[w] >> 1) & 0x5555555555555555ULL);
        ones[1] += ones_in_bit_pairs(bits[w] & 0x5555555555555555ULL);
    }
}

// The windows of packed cells, read where they are.
Windows packed_windows(const std::uint64_t* bits, std::size_t cells) {
    Windows win;
    win.bits = bits;
    win.n = cells >= 16 ? cells - 15 : 0;
    win.words = cells / 64 + 2;
    return win;
}

// The cells at odd bit positions of `w` (every other cell from its first), top-first in 32 bits.
inline std::uint64_t odd_bits(std::uint64_t w) {
    std::uint64_t x = (w >> 1) & 0x5555555555555555ULL;
    x = (x | x >> 1) & 0x3333333333333333ULL;
    x = (x | x >> 2) & 0x0F0F0F0F0F0F0F0FULL;
    x = (x | x >> 4) & 0x00FF00FF00FF00FFULL;
    x = (x | x >> 8) & 0x0000FFFF0000FFFFULL;
    x = (x | x >> 16) & 0x00000000FFFFFFFFULL;
    return x;
}

// windows_half of packed cells: every other cell from `phase`, 64 grid cells read at once.
Windows packed_half(const std::uint64_t* bits, std::size_t grid, std::size_t phase) {
    const std::size_t n = grid > phase ? (grid - phase + 1) / 2 : 0;
    Windows win;
    if (n < 16) return win;
    win.n = n - 15;
    win.words = n / 64 + 2;
    thread_local KeptBuffer<std::uint64_t> kept;  // valid until the thread's next call
    std::uint64_t* const out = kept.get(win.words);
    win.bits = out;
    const std::size_t have = grid / 64 + 2;  // words of the packed cells
    for (std::size_t k = 0; k < win.words; ++k) {
        std::uint64_t two[2];
        for (std::size_t h = 0; h < 2; ++h) {  // 64 grid cells from phase + 64 x (2k + h)
            const std::size_t i = 2 * k + h;
            const std::uint64_t a = i < have ? bits[i] : 0, b = i + 1 < have ? bits[i + 1] : 0;
            two[h] = odd_bits(phase ? (a << 1) | (b >> 63) : a);
        }
        out[k] = two[0] << 32 | two[1];
    }
    return win;
}

}  // namespace

Track decode_packed_any(const std::uint64_t* bits, std::size_t cells, Encoding hint, int rate_kbps, int rpm,
                        const std::size_t* counted, std::vector<GridMark>* grid) {
    const std::size_t end = packed_flux_end(bits, cells);
    if (end == 0) return Track{};
    std::size_t ones[2] = {0, 0};
    if (counted) {
        ones[0] = counted[0];
        ones[1] = counted[1];
    } else {
        packed_ones_by_phase(bits, cells, ones);
    }
    const bool fm_like = std::min(ones[0], ones[1]) * 50 < std::max(ones[0], ones[1]);
    const Encoding first = fm_like ? Encoding::FM : Encoding::MFM;
    auto decode = [&](Encoding enc, std::vector<GridMark>* grid) {
        Track t;
        t.rate_kbps = rate_kbps;
        t.rpm = rpm;
        t.encoding = enc;
        if (enc == Encoding::MFM) return mfm_track(packed_windows(bits, cells), end, std::move(t), grid);
        const std::size_t phase = ones[0] > ones[1] ? 0 : 1;
        const Windows half = packed_half(bits, cells, phase);
        const std::size_t n = cells > phase ? (cells - phase + 1) / 2 : 0;
        Track f = fm_track(half, half.n ? packed_flux_end(half.bits, n) : 0, std::move(t), grid);
        if (grid)  // FM cells are every other grid cell from the phase
            for (GridMark& m : *grid) m.cell = phase + 2 * m.cell;
        return f;
    };
    std::vector<GridMark> grid_a, grid_b;
    Track a = decode(first, grid ? &grid_a : nullptr);
    auto give = [&](Track t, std::vector<GridMark>& g) {
        if (grid) *grid = std::move(g);
        return t;
    };
    if (has_marks(a)) return give(std::move(a), grid_a);
    Track b = decode(first == Encoding::FM ? Encoding::MFM : Encoding::FM, grid ? &grid_b : nullptr);
    if (has_marks(b)) return give(std::move(b), grid_b);
    return a.encoding == hint ? give(std::move(a), grid_a) : give(std::move(b), grid_b);
}

namespace {

}  // namespace

// High bit set in every byte of `x` that is not zero.
inline std::uint64_t nonzero_bytes(std::uint64_t x) {
    constexpr std::uint64_t LOW7 = 0x7F7F7F7F7F7F7F7FULL;
    return (((x & LOW7) + LOW7) | x) & ~LOW7;
}

bool marks_encodable(const Track& t, int* first_bad) {
    if (t.encoding != Encoding::MFM) return true;
    const std::size_t n = t.size();
    const std::uint8_t* m = t.marks.data();
    const std::uint8_t* b = t.bytes.data();
    // Eight bytes at a time without branches (this runs over every track at every save); the
    // byte itself is looked for only in a word that holds one.
    constexpr std::uint64_t A1 = 0xA1A1A1A1A1A1A1A1ULL, C2 = 0xC2C2C2C2C2C2C2C2ULL;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t mw, bw;
        std::memcpy(&mw, m + i, 8);
        std::memcpy(&bw, b + i, 8);
        if (nonzero_bytes(mw) & nonzero_bytes(bw ^ A1) & nonzero_bytes(bw ^ C2)) break;
    }
    for (; i < n; ++i)
        if (m[i] && b[i] != 0xA1 && b[i] != 0xC2) {
            if (first_bad) *first_bad = static_cast<int>(i);
            return false;
        }
    return true;
}

Cells encode_cells(const Track& t) {
    const std::size_t n = t.size();
    Cells out(n * static_cast<std::size_t>(cells_per_byte(t.encoding)), 0);
    std::uint8_t* c = out.data();
    const std::uint8_t *bytes = t.bytes.data(), *marks = t.marks.data();
    if (t.encoding == Encoding::MFM) {
        int prev = n ? bytes[n - 1] & 1 : 0;  // the track is a circle
        for (std::size_t i = 0; i < n; ++i, c += 16) {
            const std::uint8_t v = bytes[i];
            for (int b = 7, k = 0; b >= 0; --b, k += 2) {
                const int d = (v >> b) & 1;
                c[k] = static_cast<std::uint8_t>(!prev && !d);
                c[k + 1] = static_cast<std::uint8_t>(d);
                prev = d;
            }
            if (marks[i] && v == 0xA1) c[10] = 0;
            if (marks[i] && v == 0xC2) c[8] = 0;
        }
    } else {
        for (std::size_t i = 0; i < n; ++i, c += 32) {
            const std::uint8_t v = bytes[i];
            const std::uint8_t clock = !marks[i] ? 0xFF : (v == MARK_INDEX ? FM_INDEX_CLOCK : FM_MARK_CLOCK);
            for (int b = 7, k = 0; b >= 0; --b, k += 4) {  // each FM cell as 0 then its value
                c[k + 1] = static_cast<std::uint8_t>((clock >> b) & 1);
                c[k + 3] = static_cast<std::uint8_t>((v >> b) & 1);
            }
        }
    }
    return out;
}

Track decode_cells(const Cells& cells, Encoding enc, int rate_kbps, int rpm) {
    Track t;
    t.rate_kbps = rate_kbps;
    t.rpm = rpm;
    t.encoding = enc;
    return enc == Encoding::MFM ? decode_mfm(cells, std::move(t)) : decode_fm(cells, std::move(t));
}

Track decode_cells_any(const Cells& cells, Encoding hint, int rate_kbps, int rpm) {
    if (flux_end(cells) == 0) return Track{};
    // FM stored on the MFM grid has every other cell empty; MFM with address marks never does
    // (its syncs and gaps put flux on both). So one decoding is nearly always enough.
    std::size_t ones[2] = {0, 0};
    count_ones_by_phase(cells, ones);
    const bool fm_like = std::min(ones[0], ones[1]) * 50 < std::max(ones[0], ones[1]);
    const Encoding first = fm_like ? Encoding::FM : Encoding::MFM;
    // The phase count serves the FM decoding too, whichever comes first.
    auto decode = [&](Encoding enc) {
        Track t;
        t.rate_kbps = rate_kbps;
        t.rpm = rpm;
        t.encoding = enc;
        return enc == Encoding::MFM ? decode_mfm(cells, std::move(t)) : decode_fm(cells, std::move(t), ones);
    };
    Track a = decode(first);
    if (has_marks(a)) return a;
    Track b = decode(first == Encoding::FM ? Encoding::MFM : Encoding::FM);
    if (has_marks(b)) return b;
    return a.encoding == hint ? a : b;
}

}  // namespace pc
