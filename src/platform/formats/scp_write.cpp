// SCP writing; see scp.h.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "platform/formats/scp.h"
#include "platform/formats/scp_checksum.h"
#include "platform/media/cells.h"

namespace pc {

namespace {

constexpr std::uint64_t SCP_FOOTER_TIME = 315532800;  // 1980-01-01 00:00:00 UTC, in Unix seconds

constexpr double SCP_HZ = 40e6;  // 25 ns ticks
constexpr int TABLE_ENTRIES = 168;
constexpr std::size_t DATA_START = 0x10 + 4 * TABLE_ENTRIES;
enum : std::uint8_t { F_INDEX = 0x01, F_TPI96 = 0x02, F_RPM360 = 0x04, F_READWRITE = 0x10,
                      F_FOOTER = 0x20, F_OTHER_MAKER = 0x80 };

void put32(std::string& s, std::size_t off, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[off + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
void append32(std::string& s, std::uint32_t v) {
    s.resize(s.size() + 4);
    put32(s, s.size() - 4, v);
}

// A revolution as transition times in SCP ticks from its index, and its length. A captured
// revolution without edits at the SCP clock keeps its own cells instead (`same`): laid out
// again from their times they would come out as they are.
struct Times {
    double length = 0;
    std::vector<double> at;
    const FluxRevolution* same = nullptr;
    std::size_t used = 0;  // entries of `same` up to its last transition
};

// Transition times in SCP ticks of `n` cells at `k` ticks a sample clock, to `at`; `end`
// gets the last. The number of transitions.
std::size_t transition_times(const std::uint16_t* cells, std::size_t n, double k, double* at, double* end) {
    double now = 0, acc = 0;
    std::size_t got = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (cells[i] == 0) {
            acc += 65536;
            continue;
        }
        now += (acc + cells[i]) * k;
        acc = 0;
        at[got++] = now;
    }
    *end = now;
    return got;
}

// The entries of `cells` up to the last transition.
std::size_t used_cells(const std::uint16_t* cells, std::size_t n) {
    while (n > 0 && cells[n - 1] == 0) --n;
    return n;
}

// The sum of the first `n` entries, an entry of 0 counting 65536.
std::uint64_t cells_sum(const std::uint16_t* cells, std::size_t n) {
    std::uint64_t t = 0;
    for (std::size_t i = 0; i < n; ++i) t += cells[i] ? cells[i] : 65536u;
    return t;
}

Times times_of(const FluxRevolution& r, double sample_hz, bool edited) {
    Times t;
    const double k = SCP_HZ / sample_hz;
    if (k == 1.0 && !edited) {
        // Times that are whole ticks round to themselves, and an interval of v ticks is laid
        // out as v / 65536 zero entries and the rest, as the capture holds it.
        t.used = used_cells(r.cells.data(), r.cells.size());
        t.length = static_cast<double>(r.index_ticks ? r.index_ticks : cells_sum(r.cells.data(), t.used));
        t.same = &r;
        return t;
    }
    double now = 0;
    t.at.resize(r.cells.size());
    t.at.resize(transition_times(r.cells.data(), r.cells.size(), k, t.at.data(), &now));
    t.length = r.index_ticks ? static_cast<double>(r.index_ticks) * k : now;
    return t;
}

// Transitions of cells [first, last) of `track` laid from `from` at `cell` ticks each.
void lay_cells(const Cells& cells, std::size_t first, std::size_t last, double from, double cell,
               std::vector<double>* out) {
    for (std::size_t i = first; i < last && i < cells.size(); ++i)
        if (cells[i]) out->push_back(from + (static_cast<double>(i - first) + 0.5) * cell);
}

// The revolution with a written span in place of what was captured at the same angle.
void splice(Times* t, const FluxEdit& e) {
    const Track& w = e.after;
    const Cells cells = encode_cells(w);
    if (w.empty() || cells.empty()) {  // erased: no flux where the write gate was
        t->at.clear();
        return;
    }
    const double cell = t->length / static_cast<double>(cells.size());
    const std::size_t per = static_cast<std::size_t>(cells_per_byte(w.encoding));
    const std::size_t first = e.whole ? 0 : static_cast<std::size_t>(e.begin) * per;
    const std::size_t last = e.whole ? cells.size() : static_cast<std::size_t>(e.end) * per;
    const double a = static_cast<double>(first) * cell, b = static_cast<double>(last) * cell;
    std::vector<double> out;
    out.reserve(t->at.size() + (last - first) / 2);
    for (double x : t->at)
        if (x < a) out.push_back(x);
    lay_cells(cells, first, last, a, cell, &out);
    for (double x : t->at)
        if (x >= b) out.push_back(x);
    t->at = std::move(out);
}

Times times_of_track(const Track& t) {
    Times out;
    const Cells cells = encode_cells(t);
    const double cell = SCP_HZ / (2000.0 * t.rate_kbps);
    out.length = cell * static_cast<double>(cells.size());
    lay_cells(cells, 0, cells.size(), 0, cell, &out.at);
    return out;
}

// Big-endian cells of a revolution, rounding each time once so that no error builds up;
// `out` has room for all of them. The number of bytes written.
std::size_t big_endian_cells(const double* at, std::size_t n, char* out, std::uint32_t* count) {
    char* o = out;
    long long prev = 0;
    std::uint32_t cells = 0;
    for (std::size_t i = 0; i < n; ++i) {
        long long now = std::llround(at[i]);
        long long v = now - prev;
        if (v <= 0) continue;
        prev = now;
        while (v > 0xFFFF) {
            *o++ = '\0';
            *o++ = '\0';
            ++cells;
            v -= 0x10000;
        }
        if (v == 0) v = 1;
        *o++ = static_cast<char>(v >> 8);
        *o++ = static_cast<char>(v & 0xFF);
        ++cells;
    }
    *count = cells;
    return static_cast<std::size_t>(o - out);
}

// Room enough for big_endian_cells: an interval v takes 1 + v / 65536 entries, and the
// intervals add up to no more than the latest time.
std::size_t cell_bytes_room(const double* at, std::size_t n) {
    double latest = 0;
    for (std::size_t i = 0; i < n; ++i) latest = at[i] > latest ? at[i] : latest;
    return 2 * (n + static_cast<std::size_t>(std::llround(latest)) / 0x10000 + 1);
}

// `n` cells big-endian to `out`.
void big_endian_copy(const std::uint16_t* cells, std::size_t n, char* out) {
    std::size_t i = 0;
    if constexpr (std::endian::native == std::endian::little)
        for (; i + 4 <= n; i += 4) {  // four cells a load, each one's two bytes swapped
            std::uint64_t x;
            std::memcpy(&x, cells + i, 8);
            x = (x & 0x00FF00FF00FF00FFULL) << 8 | (x >> 8 & 0x00FF00FF00FF00FFULL);
            std::memcpy(out + 2 * i, &x, 8);
        }
    for (; i < n; ++i) {
        out[2 * i] = static_cast<char>(cells[i] >> 8);
        out[2 * i + 1] = static_cast<char>(cells[i] & 0xFF);
    }
}

// Appends the cells of `t` to `s`.
void append_cells(const Times& t, std::string* s, std::uint32_t* count) {
    const std::size_t at = s->size();
    if (t.same) {
        s->resize(at + 2 * t.used);
        big_endian_copy(t.same->cells.data(), t.used, s->data() + at);
        *count = static_cast<std::uint32_t>(t.used);
        return;
    }
    s->resize(at + cell_bytes_room(t.at.data(), t.at.size()));
    s->resize(at + big_endian_cells(t.at.data(), t.at.size(), s->data() + at, count));
}

}  // namespace

bool scp_save(const Disk& d, std::string* out, std::string* error) {
    for (int c = 0; c < DISK_MAX_CYLINDERS; ++c)
        for (int h = 0; h < 2; ++h)
            if (const std::string why = scp_track_fault(d, c, h); !why.empty()) {
                if (error) *error = "cylinder " + std::to_string(c) + " head " + std::to_string(h) + ": " + why;
                return false;
            }
    flux_collect_edits(d);
    FluxDisk* f = flux_of(d);
    // Every track of the file gets as many revolutions as the most any track holds; a
    // track with fewer repeats its own in turn.
    std::vector<std::vector<Times>> tracks(TABLE_ENTRIES);
    std::size_t revs = 1;
    bool rpm360 = false, sides[2] = {false, false};
    int last = -1;
    for (int c = 0; c < DISK_MAX_CYLINDERS && c * 2 + 1 < TABLE_ENTRIES; ++c)
        for (int h = 0; h < 2; ++h) {
            std::vector<Times>& tr = tracks[static_cast<std::size_t>(c * 2 + h)];
            FluxTrack* ft = f ? f->track_of(c, h) : nullptr;
            if (ft) {
                for (const FluxRevolution& r : ft->revs) {
                    Times t = times_of(r, f->sample_hz, !ft->edits.empty());
                    for (const FluxEdit& e : ft->edits) splice(&t, e);
                    tr.push_back(std::move(t));
                }
            } else if (!d.track(c, h).empty()) {
                tr.push_back(times_of_track(d.track(c, h)));
                rpm360 = rpm360 || d.track(c, h).rpm == 360;
            }
            if (tr.empty()) continue;
            revs = std::max(revs, tr.size());
            sides[h] = true;
            last = c * 2 + h;
        }
    if (f) rpm360 = f->rpm360;
    revs = std::min<std::size_t>(revs, 255);

    // Room for what follows, so that the file is not copied as it grows (a revolution laid
    // out from its times may take a few entries more for intervals past 16 bits).
    std::size_t room = DATA_START + 64;
    for (const std::vector<Times>& tr : tracks)
        if (!tr.empty()) {
            room += 4 + 12 * revs;
            for (std::size_t r = 0; r < revs; ++r) {
                const Times& t = tr[r % tr.size()];
                room += 2 * (t.same ? t.used : t.at.size());
            }
        }
    std::string s;
    s.reserve(room);
    s.assign(DATA_START, '\0');
    std::memcpy(&s[0], "SCP", 3);
    s[3] = 0x19;  // the format version this writer follows
    s[4] = static_cast<char>(f ? f->disk_type : 0x80);
    s[5] = static_cast<char>(revs);
    s[6] = 0;
    s[7] = static_cast<char>(std::max(0, last));
    std::uint8_t flags = F_INDEX | F_FOOTER | F_OTHER_MAKER;
    // A disk of 40-42 cylinders made from other media goes one track a cylinder: 48 tpi.
    if ((f && f->tpi96) || d.cylinders > 42) flags |= F_TPI96;
    if (rpm360) flags |= F_RPM360;
    if (!f || !f->read_only) flags |= F_READWRITE;
    s[8] = static_cast<char>(flags);
    s[9] = 0;  // 16-bit cells
    s[10] = static_cast<char>(sides[0] && sides[1] ? 0 : sides[1] ? 2 : 1);
    s[11] = 0;  // 25 ns resolution
    for (int i = 0; i <= last; ++i) {
        const std::vector<Times>& tr = tracks[static_cast<std::size_t>(i)];
        if (tr.empty()) continue;
        const std::size_t off = s.size();
        put32(s, 0x10 + 4 * static_cast<std::size_t>(i), static_cast<std::uint32_t>(off));
        s += "TRK";
        s.push_back(static_cast<char>(i));
        const std::size_t table = s.size();
        s.resize(table + 12 * revs);
        for (std::size_t r = 0; r < revs; ++r) {
            const Times& t = tr[r % tr.size()];
            std::uint32_t count = 0;
            const std::size_t data = s.size();
            append_cells(t, &s, &count);
            put32(s, table + 12 * r, static_cast<std::uint32_t>(std::llround(t.length)));
            put32(s, table + 12 * r + 4, count);
            put32(s, table + 12 * r + 8, static_cast<std::uint32_t>(data - off));
        }
    }
    // Footer: the making program's name, then offsets, times, versions and its signature.
    const std::size_t name_at = s.size();
    const std::string app = "DISKLENS";
    s.push_back(static_cast<char>(app.size() & 0xFF));
    s.push_back(0);
    s += app;
    s.push_back('\0');
    for (std::uint32_t v : {0u, 0u, 0u, 0u, static_cast<std::uint32_t>(name_at), 0u}) append32(s, v);
    // Made and changed at a fixed time (as an IMD header's date), not the wall clock's: the
    // same disk gives the same bytes on every machine and in every run.
    for (int k = 0; k < 2; ++k) {
        append32(s, static_cast<std::uint32_t>(SCP_FOOTER_TIME));
        append32(s, static_cast<std::uint32_t>(SCP_FOOTER_TIME >> 32));
    }
    s.append("\0\0\0\x24", 4);  // application, hardware, firmware version; format version 2.4
    s += "FPCS";
    put32(s, 0x0C, scp_byte_sum(s, 0x10));
    *out = std::move(s);
    return true;
}

}  // namespace pc
