// Track bytes to cells and back; see cells.h.
#include "platform/media/cells.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "platform/media/bulk_loop.h"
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

// Left uninitialised until filled: a vector would clear it first, cell by cell.
struct Windows {
    std::unique_ptr<std::uint16_t[]> w;
    std::size_t n = 0;
};

// The 16-cell word starting at every cell (the last 15 cells start none).
BULK_LOOP Windows windows(const Cells& c) {
    const std::size_t n = c.size();
    Windows win;
    if (n < 16) return win;
    win.n = n - 15;
    win.w.reset(new std::uint16_t[win.n]);
    const std::uint8_t* in = c.data();
    std::uint16_t* out = win.w.get();
    unsigned w = 0;
    for (std::size_t i = 0; i < 15; ++i) w = (w << 1) | (in[i] & 1u);
    // Eight cells read at once and four words written at once (one check of the address
    // each, not one per cell), then the rest one by one.
    std::size_t i = 15;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t cells8;
        std::memcpy(&cells8, in + i, 8);
        if constexpr (std::endian::native == std::endian::big) cells8 = __builtin_bswap64(cells8);
        std::uint16_t words[8];
        for (int k = 0; k < 8; ++k) {
            w = (w << 1) | static_cast<unsigned>((cells8 >> (8 * k)) & 1u);
            words[k] = static_cast<std::uint16_t>(w);
        }
        std::memcpy(out + (i - 15), words, sizeof words);
    }
    for (; i < n; ++i) {
        w = (w << 1) | (in[i] & 1u);
        out[i - 15] = static_cast<std::uint16_t>(w);
    }
    return win;
}

// Where a controller hunting for a mark would lock on: in MFM two A1h syncs in a row (a lone
// A1h pattern can straddle a mark and the byte beside it); in FM an address mark behind two
// sync bytes (00h with a full clock). Ordinary data never holds either at any offset.
// The cheap test on the word itself comes first: it fails at nearly every cell.
NO_COVERAGE inline bool mfm_sync_at(const std::uint16_t* w, std::size_t n, std::size_t i) {
    return w[i] == MFM_A1_SYNC && i + 16 < n && w[i + 16] == MFM_A1_SYNC;
}

NO_COVERAGE inline bool fm_sync_at(const std::uint16_t* w, std::size_t, std::size_t i) {
    static constexpr std::uint16_t marks[] = {
        fm_word(0xFE, FM_MARK_CLOCK), fm_word(0xFB, FM_MARK_CLOCK), fm_word(0xF8, FM_MARK_CLOCK),
        fm_word(0xF9, FM_MARK_CLOCK), fm_word(0xFA, FM_MARK_CLOCK), fm_word(0xFC, FM_INDEX_CLOCK)};
    static constexpr std::uint16_t sync = fm_word(0x00, 0xFF);
    if (i < 32 || w[i - 16] != sync || w[i - 32] != sync) return false;
    for (std::uint16_t m : marks)
        if (w[i] == m) return true;
    return false;
}

// Every cell where `sync_at` finds a sync.
template <bool (*sync_at)(const std::uint16_t*, std::size_t, std::size_t)>
BULK_LOOP std::vector<std::size_t> find_syncs(const Windows& win) {
    std::vector<std::size_t> syncs;
    const std::uint16_t* w = win.w.get();
    const std::size_t n = win.n;
    for (std::size_t i = 0; i < n; ++i)
        if (sync_at(w, n, i)) syncs.push_back(i);
    return syncs;
}

// Decodes 16-cell words (MFM cells, or FM cells taken one per FM cell) from the index,
// moving to a sync found off the grid. `end` is one past the last cell that holds flux:
// words starting at or after it are padding. The words go to `out`, the count is returned.
// Once per decoded byte, so out of the instrumentation too: what the words hold is judged
// by the instrumented code that scans the track.
BULK_LOOP std::size_t read_words(const Windows& win, const std::vector<std::size_t>& sync_list, std::size_t end,
                                 std::uint16_t* out) {
    const std::size_t* syncs = sync_list.data();
    const std::size_t count = sync_list.size();
    const std::uint16_t* w = win.w.get();
    std::size_t next = 0, p = 0, k = 0;
    while (p < end && p < win.n) {
        while (next < count && syncs[next] <= p) ++next;
        if (next < count && syncs[next] < p + 16) {
            p = syncs[next];  // a sync off the byte grid: the byte being read is broken
            continue;
        }
        out[k++] = w[p];
        p += 16;
    }
    return k;
}

template <bool (*sync_at)(const std::uint16_t*, std::size_t, std::size_t)>
std::vector<std::uint16_t> decode_words(const Cells& c, std::size_t end) {
    const Windows win = windows(c);
    const std::vector<std::size_t> syncs = find_syncs<sync_at>(win);
    // Each word moves the reading on by 16 cells or more (a sync jumps forward only).
    std::vector<std::uint16_t> words(win.n / 16 + 1);
    words.resize(read_words(win, syncs, end, words.data()));
    return words;
}

BULK_LOOP std::size_t flux_end(const Cells& c) {
    const std::uint8_t* p = c.data();
    for (std::size_t i = c.size(); i > 0; --i)
        if (p[i - 1]) return i;
    return 0;
}

// Flux cells at even and at odd positions.
BULK_LOOP void count_ones_by_phase(const Cells& cells, std::size_t ones[2]) {
    const std::uint8_t* p = cells.data();
    const std::size_t n = cells.size();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {  // eight cells at once: bit 0 of bytes 0, 2, 4, 6 and of 1, 3, 5, 7
        std::uint64_t x;
        std::memcpy(&x, p + i, 8);
        if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
        ones[0] += static_cast<std::size_t>(__builtin_popcountll(x & 0x0001000100010001ull));
        ones[1] += static_cast<std::size_t>(__builtin_popcountll(x & 0x0100010001000100ull));
    }
    for (; i < n; ++i) ones[i & 1] += p[i] & 1;
}

BULK_LOOP Cells take_every_other(const Cells& cells, std::size_t phase) {
    const std::uint8_t* p = cells.data();
    const std::size_t n = cells.size();
    Cells out(n > phase ? (n - phase + 1) / 2 : 0);
    std::uint8_t* o = out.data();
    for (std::size_t i = phase; i < n; i += 2) *o++ = p[i];
    return out;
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
BULK_LOOP void mfm_bytes(const std::uint16_t* w, std::size_t n, std::uint8_t* bytes, std::uint8_t* marks) {
    for (std::size_t i = 0; i < n; ++i) {
        bytes[i] = even_bits(w[i]);
        marks[i] = w[i] == MFM_A1_SYNC || w[i] == MFM_C2_SYNC ? 1 : 0;
    }
}

// FM words to bytes, and where the marks are: the mark clocks.
BULK_LOOP void fm_bytes(const std::uint16_t* w, std::size_t n, std::uint8_t* bytes, std::uint8_t* marks) {
    for (std::size_t i = 0; i < n; ++i) {
        bytes[i] = even_bits(w[i]);
        const std::uint8_t clock = even_bits(static_cast<std::uint16_t>(w[i] >> 1));
        marks[i] = clock == FM_MARK_CLOCK || clock == FM_INDEX_CLOCK ? 1 : 0;
    }
}

Track decode_mfm(const Cells& cells, Track t) {
    // Only A1h realigns: C2h's pattern occurs in ordinary data one cell off the grid, so
    // C2h counts only where the grid puts it.
    const std::vector<std::uint16_t> words = decode_words<mfm_sync_at>(cells, flux_end(cells));
    t.bytes.resize(words.size());
    t.marks.resize(words.size());
    if (!words.empty()) mfm_bytes(words.data(), words.size(), t.bytes.data(), t.marks.data());
    return t;
}

Track decode_fm(const Cells& cells, Track t) {
    // Every FM cell is two grid cells; take the half that holds the flux.
    std::size_t ones[2] = {0, 0};
    count_ones_by_phase(cells, ones);
    const std::size_t phase = ones[0] > ones[1] ? 0 : 1;
    const Cells fm = take_every_other(cells, phase);
    const std::vector<std::uint16_t> words = decode_words<fm_sync_at>(fm, flux_end(fm));
    t.bytes.resize(words.size());
    t.marks.resize(words.size());
    if (!words.empty()) fm_bytes(words.data(), words.size(), t.bytes.data(), t.marks.data());
    return t;
}

int count_marks(const Track& t) {
    if (t.empty()) return 0;
    int marks = 0;
    for (std::size_t p = 0; p < t.size(); ++p) {
        if (!t.marks[p]) continue;
        MarkKind k = mark_at(t, static_cast<int>(p), nullptr);
        if (k != MarkKind::NONE) ++marks;
    }
    return marks;
}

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
    if (t.encoding == Encoding::MFM) {
        int prev = n ? t.bytes[n - 1] & 1 : 0;  // the track is a circle
        for (std::size_t i = 0; i < n; ++i, c += 16) {
            const std::uint8_t v = t.bytes[i];
            for (int b = 7, k = 0; b >= 0; --b, k += 2) {
                const int d = (v >> b) & 1;
                c[k] = static_cast<std::uint8_t>(!prev && !d);
                c[k + 1] = static_cast<std::uint8_t>(d);
                prev = d;
            }
            if (t.marks[i] && v == 0xA1) c[10] = 0;
            if (t.marks[i] && v == 0xC2) c[8] = 0;
        }
    } else {
        for (std::size_t i = 0; i < n; ++i, c += 32) {
            const std::uint8_t v = t.bytes[i];
            const std::uint8_t clock = !t.marks[i] ? 0xFF : (v == MARK_INDEX ? FM_INDEX_CLOCK : FM_MARK_CLOCK);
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
    Track a = decode_cells(cells, first, rate_kbps, rpm);
    if (count_marks(a) > 0) return a;
    Track b = decode_cells(cells, first == Encoding::FM ? Encoding::MFM : Encoding::FM, rate_kbps, rpm);
    if (count_marks(b) > 0) return b;
    return a.encoding == hint ? a : b;
}

}  // namespace pc
