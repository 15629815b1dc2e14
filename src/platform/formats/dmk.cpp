// DMK reading and writing, and the DMK format object; see dmk.h.
#include "platform/formats/dmk.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <cstdint>

#include "platform/formats/capacity.h"
#include "platform/formats/registry.h"
#include "platform/media/track_codec.h"

namespace pc {

namespace {

constexpr std::size_t HEADER = 16;
constexpr int TABLE = 128;                // 64 ID pointers
constexpr int MAX_IDS = 64;
constexpr int MAX_TRACK_FIELD = 0x3FFF;   // pointers have 14 bits
constexpr std::uint8_t FLAG_SINGLE_SIDED = 0x10, FLAG_SINGLE_DENSITY = 0x40, FLAG_IGNORE_DENSITY = 0x80;
constexpr std::uint16_t PTR_DOUBLE_DENSITY = 0x8000, PTR_OFFSET = 0x3FFF;

// Byte positions of the ID mark bytes (FEh) on a track.
std::vector<int> id_marks(const Track& t) {
    std::vector<int> out;
    const std::uint8_t* marks = t.marks.data();
    const int size = static_cast<int>(t.size());
    for (int p = 0; p < size; ++p) {
        // A mark starts only on a byte written as one: jump to the next of them.
        const void* next = std::memchr(marks + p, 1, static_cast<std::size_t>(size - p));
        if (!next) break;
        p = static_cast<int>(static_cast<const std::uint8_t*>(next) - marks);
        int len = 0;
        // An ID whose mark byte would lie past the index cannot be pointed at.
        if (mark_at(t, p, &len) == MarkKind::ID && p + len - 1 < static_cast<int>(t.size()))
            out.push_back(p + len - 1);
    }
    return out;
}

// The marks a reader puts back on DMK bytes `b` (`n` of them) into `m` (cleared), given the
// `count` ID mark positions.
void mark_bytes(const std::uint8_t* b, int n, Encoding enc, const int* ids, std::size_t count,
                int window, std::uint8_t* m) {
    auto is_dam = [](std::uint8_t v) { return v >= 0xF8 && v <= 0xFB; };
    const int first_id = count == 0 ? n : ids[0];
    if (enc == Encoding::MFM) {
        for (int i = 0; i + 3 < first_id; ++i)  // the index mark
            if (b[i] == 0xC2 && b[i + 1] == 0xC2 && b[i + 2] == 0xC2 && b[i + 3] == MARK_INDEX) {
                m[i] = m[i + 1] = m[i + 2] = 1;
                break;
            }
        for (std::size_t k = 0; k < count; ++k) {
            const int q = ids[k];
            for (int i = q - 3 > 0 ? q - 3 : 0; i < q; ++i)
                if (b[i] == 0xA1) m[i] = 1;
            const int next = k + 1 < count ? ids[k + 1] - 3 : n;
            const int from = q + 7;  // after C H R N and the CRC
            for (int i = from; i <= from + window && i + 3 < next; ++i)
                if (b[i] == 0xA1 && b[i + 1] == 0xA1 && b[i + 2] == 0xA1 && is_dam(b[i + 3])) {
                    m[i] = m[i + 1] = m[i + 2] = 1;
                    break;
                }
        }
    } else {
        for (int i = 1; i < first_id; ++i)
            if (b[i] == MARK_INDEX && b[i - 1] == 0x00) {
                m[i] = 1;
                break;
            }
        for (std::size_t k = 0; k < count; ++k) {
            const int q = ids[k];
            m[q] = 1;
            const int next = k + 1 < count ? ids[k + 1] : n;
            const int from = q + 7;
            for (int i = from; i <= from + window && i < next; ++i)
                if (is_dam(b[i]) && b[i - 1] == 0x00) {
                    m[i] = 1;
                    break;
                }
        }
    }
}

std::vector<std::uint8_t> implied_marks(const std::vector<std::uint8_t>& b, Encoding enc,
                                        const std::vector<int>& ids) {
    std::vector<std::uint8_t> m(b.size(), 0);
    if (!b.empty())
        mark_bytes(b.data(), static_cast<int>(b.size()), enc, ids.data(), ids.size(), data_mark_window(enc),
                   m.data());
    return m;
}

// Every other byte of `from`, `n` of them.
void every_other(const std::uint8_t* from, std::size_t n, std::uint8_t* out) {
    for (std::size_t i = 0; i < n; ++i) out[i] = from[2 * i];
}

// The track's bytes as the file stores them (each twice when `twice`); the bytes written.
std::size_t stored_bytes(const std::uint8_t* b, std::size_t n, bool twice, char* out) {
    if (!twice) {
        std::memcpy(out, b, n);
        return n;
    }
    for (std::size_t i = 0; i < n; ++i) out[2 * i] = out[2 * i + 1] = static_cast<char>(b[i]);
    return 2 * n;
}

// Bytes a track takes in the file: FM twice unless the file is single density.
int stored_length(const Track& t, bool single_density) {
    return static_cast<int>(t.size()) * (t.encoding == Encoding::FM && !single_density ? 2 : 1);
}

struct Layout {
    int cylinders = 1, sides = 1, length = 0;  // length: stored bytes after the table
    bool single_density = false;
};

Layout layout_of(const Disk& d) {
    Layout l;
    l.cylinders = std::max(1, std::min(d.cylinders, DISK_MAX_CYLINDERS));
    l.sides = d.heads >= 2 ? 2 : 1;
    bool any = false, all_fm = true;
    for (int c = 0; c < DISK_MAX_CYLINDERS; ++c)
        for (int h = 0; h < 2; ++h) {
            const Track& t = d.track(c, h);
            if (t.empty()) continue;
            any = true;
            all_fm = all_fm && t.encoding == Encoding::FM;
            l.cylinders = std::max(l.cylinders, c + 1);
            if (h) l.sides = 2;
        }
    l.single_density = any && all_fm;
    d.make_all();
    // The header's one track length is that of most tracks the file can hold: one odd
    // track (a 1 Mbit/s one, say) must not stretch every other track of the disk.
    std::vector<std::pair<int, int>> lengths;  // length, tracks
    for (const Track& t : d.tracks) {
        const int n = t.empty() ? 0 : stored_length(t, l.single_density);
        if (n == 0 || n > MAX_TRACK_FIELD - TABLE) continue;
        auto it = std::find_if(lengths.begin(), lengths.end(), [&](const auto& p) { return p.first == n; });
        if (it == lengths.end()) lengths.push_back({n, 1});
        else ++it->second;
    }
    int most = 0;
    for (const auto& [n, count] : lengths)
        if (count > most || (count == most && n > l.length)) {
            most = count;
            l.length = n;
        }
    if (l.length == 0) l.length = 6250;  // an unformatted double-density disk
    return l;
}

// Rate and rpm from the length a revolution takes (in MFM bytes).
void rate_of_length(int mfm_bytes, int* rate, int* rpm) {
    struct Speed {
        int rate, rpm;
    };
    const Speed speeds[] = {{250, 360}, {250, 300}, {500, 360}, {500, 300}};
    double best = 1e9;
    for (const Speed& s : speeds) {
        const double err = std::fabs(std::log(static_cast<double>(mfm_bytes) /
                                              track_length_bytes(s.rate, Encoding::MFM, s.rpm)));
        if (err < best) {
            best = err;
            *rate = s.rate;
            *rpm = s.rpm;
        }
    }
}

}  // namespace

bool dmk_identify(const std::string& f) {
    if (f.size() < HEADER) return false;
    auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(f[i]); };
    if (b(0) != 0x00 && b(0) != 0xFF) return false;
    const int tracks = b(1), len = b(2) | b(3) << 8;
    if (tracks < 1 || len <= TABLE || len > MAX_TRACK_FIELD) return false;
    if (b(4) & ~(FLAG_SINGLE_SIDED | FLAG_SINGLE_DENSITY | FLAG_IGNORE_DENSITY | 0x20)) return false;
    for (std::size_t i = 12; i < 16; ++i)
        if (b(i)) return false;  // a real-drive description, not an image
    const std::size_t sides = (b(4) & FLAG_SINGLE_SIDED) ? 1 : 2;
    // The size must be exact: that is what tells DMK from headerless data.
    return f.size() == HEADER + static_cast<std::size_t>(tracks) * sides * static_cast<std::size_t>(len);
}

namespace {

std::string track_fault(const Track& t, const Layout& l) {
    if (t.empty()) return {};
    if (stored_length(t, l.single_density) > MAX_TRACK_FIELD - TABLE)
        return "DMK holds no track of " + std::to_string(t.size()) + " bytes (at most " +
               std::to_string(MAX_TRACK_FIELD - TABLE) + ")";
    if (stored_length(t, l.single_density) != l.length)
        return "DMK holds one track length per disk: this track takes " +
               std::to_string(stored_length(t, l.single_density)) + " file bytes, most take " +
               std::to_string(l.length);
    int rate = 0, rpm = 0;
    rate_of_length(l.single_density ? 2 * l.length : l.length, &rate, &rpm);
    Track probe;
    probe.rate_kbps = rate;
    probe.rpm = rpm;
    if (probe.bits_per_revolution() != t.bits_per_revolution())
        return "DMK does not keep the data rate of this track (" + std::to_string(t.rate_kbps) +
               " kbit/s at " + std::to_string(t.rpm) + " rpm): its length reads back as " +
               std::to_string(rate) + " kbit/s at " + std::to_string(rpm) + " rpm";
    const std::vector<int> ids = id_marks(t);
    if (ids.size() > MAX_IDS) return "DMK holds at most 64 IDs a track";
    if (implied_marks(t.bytes, t.encoding, ids) != t.marks)
        return "DMK cannot tell the address marks of this track apart from data (no clock bits are kept)";
    return {};
}

// What DMK cannot hold of each track, by index c * 2 + h (the disk's layout worked out
// once).
std::vector<std::string> track_faults(const Disk& d) {
    const Layout l = layout_of(d);  // once for the disk, not once a track
    std::vector<std::string> out(DISK_MAX_CYLINDERS * 2);
    for (int c = 0; c < DISK_MAX_CYLINDERS; ++c)
        for (int h = 0; h < 2; ++h) out[static_cast<std::size_t>(c * 2 + h)] = track_fault(d.track(c, h), l);
    return out;
}

// The pitch: a DMK file takes it from the cylinders its header names.
std::string disk_fault(const Disk& d) { return pitch_by_cylinders(d, layout_of(d).cylinders, "DMK"); }

}  // namespace

std::unique_ptr<Disk> dmk_load(const std::string& f, std::string* error) {
    auto bad = [&](const std::string& reason) {
        if (error) *error = "not a usable DMK image: " + reason;
        return std::unique_ptr<Disk>();
    };
    if (!dmk_identify(f)) return bad("header or size does not match");
    auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(f[i]); };
    const int cylinders = b(1), len = b(2) | b(3) << 8;
    const bool single_sided = b(4) & FLAG_SINGLE_SIDED;
    const bool single_density = b(4) & (FLAG_SINGLE_DENSITY | FLAG_IGNORE_DENSITY);
    if (cylinders > DISK_MAX_CYLINDERS) return bad(std::to_string(cylinders) + " cylinders");
    auto disk = std::make_unique<Disk>();
    disk->cylinders = cylinders;
    disk->heads = single_sided ? 1 : 2;
    disk->write_protected = b(0) == 0xFF;
    disk->wide_tracks = pitch_is_48tpi(cylinders);
    const int data_len = len - TABLE;
    int rate = 0, rpm = 0;
    rate_of_length(single_density ? 2 * data_len : data_len, &rate, &rpm);
    for (int c = 0; c < cylinders; ++c)
        for (int h = 0; h < disk->heads; ++h) {
            const std::size_t base = HEADER + static_cast<std::size_t>((c * disk->heads + h) * len);
            std::vector<int> ptrs;
            int mfm_ids = 0;
            for (int i = 0; i < MAX_IDS; ++i) {
                const std::uint16_t p = static_cast<std::uint16_t>(b(base + 2 * i) | b(base + 2 * i + 1) << 8);
                if (p == 0) break;
                // Some converters fill unused entries with junk: the list ends at the first
                // entry that is not past the one before it or points outside the track.
                const int off = (p & PTR_OFFSET) - TABLE;
                if (off < 0 || off >= data_len || (!ptrs.empty() && off <= ptrs.back())) break;
                ptrs.push_back(off);
                mfm_ids += (p & PTR_DOUBLE_DENSITY) ? 1 : 0;
            }
            const std::uint8_t* data = reinterpret_cast<const std::uint8_t*>(f.data()) + base + TABLE;
            Track t;
            t.rate_kbps = rate;
            t.rpm = rpm;
            // One encoding a track: most of its IDs decide, MFM when it has none.
            t.encoding = ptrs.empty() || 2 * mfm_ids >= static_cast<int>(ptrs.size()) ? Encoding::MFM : Encoding::FM;
            std::vector<int> ids;
            if (t.encoding == Encoding::FM && !single_density) {
                // Every byte twice: take one of each pair, on the pairs the first ID starts.
                const int phase = ptrs.empty() ? 0 : ptrs[0] & 1;
                t.bytes.resize(static_cast<std::size_t>((data_len - phase + 1) / 2));
                every_other(data + phase, t.bytes.size(), t.bytes.data());
                for (int p : ptrs)
                    if ((p - phase) % 2 == 0) ids.push_back((p - phase) / 2);
            } else {
                t.bytes.assign(data, data + data_len);
                ids = ptrs;
            }
            t.marks = implied_marks(t.bytes, t.encoding, ids);
            disk->track(c, h) = std::move(t);
        }
    return disk;
}

bool dmk_save(const Disk& d, std::string* out, std::string*) {
    const Layout l = layout_of(d);
    const int len = l.length + TABLE;
    std::string f(HEADER, '\0');
    f[0] = d.write_protected ? '\xFF' : '\0';
    f[1] = static_cast<char>(l.cylinders);
    f[2] = static_cast<char>(len & 0xFF);
    f[3] = static_cast<char>(len >> 8);
    f[4] = static_cast<char>((l.sides == 1 ? FLAG_SINGLE_SIDED : 0) | (l.single_density ? FLAG_SINGLE_DENSITY : 0));
    for (int c = 0; c < l.cylinders; ++c)
        for (int h = 0; h < l.sides; ++h) {
            const Track& t = d.track(c, h);
            std::string rec(static_cast<std::size_t>(len), '\0');
            const bool twice = t.encoding == Encoding::FM && !l.single_density;
            const int step = twice ? 2 : 1;
            if (t.empty() || stored_length(t, l.single_density) > l.length) {
                // Unformatted, or too long for the file: gap bytes and no IDs.
                std::fill(rec.begin() + TABLE, rec.end(), '\x4E');
                f += rec;
                continue;
            }
            std::vector<int> ids = id_marks(t);
            if (ids.size() > MAX_IDS) ids.resize(MAX_IDS);
            for (std::size_t i = 0; i < ids.size(); ++i) {
                const int p = (TABLE + ids[i] * step) | (t.encoding == Encoding::MFM ? PTR_DOUBLE_DENSITY : 0);
                rec[2 * i] = static_cast<char>(p & 0xFF);
                rec[2 * i + 1] = static_cast<char>(p >> 8);
            }
            const std::size_t o = TABLE + stored_bytes(t.bytes.data(), t.size(), twice, rec.data() + TABLE);
            const char gap = t.encoding == Encoding::MFM ? '\x4E' : '\xFF';
            std::fill(rec.begin() + static_cast<long>(o), rec.end(), gap);
            f += rec;
        }
    *out = std::move(f);
    return true;
}

const Format DMK_FORMAT = {
    .id = ImageFormat::DMK,
    .name = "DMK",
    .kind = "DMK",
    .extensions = ".dmk",
    .recovery_extension = ".dmk",
    .identify_by = IdentifyBy::HEADER,
    .identify = dmk_identify,
    .size_cap = 40 * MIB,  // 255 tracks of 64 KiB, two sides
    .load = dmk_load,
    .save = dmk_save,
    .capacity = {
        .holder = "DMK",
        .rates = {250, 300, 500},
        .fm = true,
        .max_size_code = 255,
        .id_crc_errors = true,
        .track_faults = track_faults,
        .disk_fault = disk_fault,
        .round_trip = true,
        .table = {
            .rates = "250, 300, 500 kbit/s; one per disk (the track length)",
            .encodings = "FM, MFM per track (marks by rule)",
            .rpm = "one per disk (the track length)",
            .cells = "bytes, not cells",
            .gaps = "kept (64 IDs a track)",
            .sizes = "any",
            .ids = "kept",
            .crc = "kept",
            .deleted = "kept",
            .pitch = "40-42 cylinders: 48 tpi",
            .revolutions = "one",
        },
    },
};

}  // namespace pc
