// IMD reading and writing, and the IMD format object; see imd.h.
#include "platform/formats/imd.h"

#include <algorithm>
#include <cstdint>

#include "platform/formats/capacity.h"
#include "platform/formats/registry.h"
#include "platform/media/standard_layouts.h"
#include "platform/media/track_codec.h"

namespace pc {

namespace {

constexpr int MAX_SIZE_CODE = 6;       // 8192 bytes; larger sizes need the size table
constexpr std::uint8_t SIZE_TABLE = 0xFF;
constexpr std::uint8_t HEAD_CYL_MAP = 0x80, HEAD_HEAD_MAP = 0x40;

// Modes: the controller's rate setting and the encoding.
struct Mode {
    int rate_kbps;
    Encoding encoding;
};
constexpr Mode MODES[] = {{500, Encoding::FM},  {300, Encoding::FM},  {250, Encoding::FM},
                          {500, Encoding::MFM}, {300, Encoding::MFM}, {250, Encoding::MFM}};

int mode_of(const Track& t) {
    for (int m = 0; m < 6; ++m)
        if (MODES[m].rate_kbps == t.rate_kbps && MODES[m].encoding == t.encoding) return m;
    return -1;
}

// The drive speed a track of this mode and these sectors was written at (see the header).
int rpm_for(int rate_kbps, int sectors, int size_code) {
    if (rate_kbps == 300) return 360;
    // The 1.2M format (15 x 512) and the 1.25M of Japanese machines (8 x 1024) are written
    // by 360 rpm drives.
    if (rate_kbps == 500 && ((sectors == 15 && size_code == 2) || (sectors == 8 && size_code == 3)))
        return 360;
    return 300;
}

// The sectors IMD keeps of a track: every ID read with a good CRC.
std::vector<TrackRecord> kept_records(const Track& t) {
    std::vector<TrackRecord> out;
    for (TrackRecord& r : scan_track(t))
        if (r.id_crc_ok) out.push_back(std::move(r));
    return out;
}

int common_size(const std::vector<TrackRecord>& recs) {
    if (recs.empty()) return 2;
    for (const TrackRecord& r : recs)
        if (r.n != recs[0].n) return -1;
    return recs[0].n;
}

// Gap 3 for a track laid out again: the standard one when the track is a standard format,
// else the widest (up to the usual 84) that fits every sector in before the index.
int gap3_for(const TrackLayout& l) {
    const int n = static_cast<int>(l.sectors.size());
    if (n == 0) return 84;
    for (const StandardGeometry& g : standard_geometries())
        if (l.encoding == Encoding::MFM && g.rate_kbps == l.rate_kbps && g.rpm == l.rpm &&
            g.sectors == n && g.size_code == l.sectors[0].n)
            return g.gap3_format;
    const TrackGaps gaps = standard_gaps(l.encoding, l.rate_kbps, 0);
    const int mark = l.encoding == Encoding::MFM ? 4 : 1;
    long used = gaps.gap4a + gaps.sync + mark + gaps.gap1;
    for (const SectorLayout& s : l.sectors) {
        used += gaps.sync + mark + 4 + 2 + gaps.gap2;
        if (s.has_data) used += gaps.sync + mark + sector_bytes(s.n) + 2;
    }
    const long room = track_length_bytes(l.rate_kbps, l.encoding, l.rpm) - used;
    return static_cast<int>(std::clamp(room / n, 1L, 84L));
}

// A file may hold more sectors than one revolution takes (36 of 512 bytes at 500 kbit/s, a
// 2.88M disk in the fastest mode IMD can name): such a track is laid out whole, longer than
// a revolution (as the track analysis then reports it), up to this many revolutions.
constexpr long LONG_TRACK_REVOLUTIONS = 4;

// The track of a layout: the builder's, which ends at one revolution, or the whole layout
// when it runs past that.
Track lay_out(const TrackLayout& l) {
    const TrackGaps& g = l.gaps;
    const int mark = l.encoding == Encoding::MFM ? 4 : 1;
    long need = g.gap4a + (g.index_mark ? g.sync + mark + g.gap1 : 0);
    for (const SectorLayout& s : l.sectors) {
        need += g.sync + mark + 4 + 2 + g.gap2 + g.gap3;
        if (s.has_data) need += g.sync + mark + sector_bytes(s.n) + 2;
    }
    const long revolution = track_length_bytes(l.rate_kbps, l.encoding, l.rpm);
    if (need <= revolution) return build_track(l);
    need = std::min(need, revolution * LONG_TRACK_REVOLUTIONS);
    // The builder fills one revolution of its layout's drive: a slow enough one holds all.
    TrackLayout wide = l;
    wide.rpm = static_cast<int>(std::max(1L, l.rpm * revolution / need));
    while (wide.rpm > 1 && track_length_bytes(l.rate_kbps, l.encoding, wide.rpm) < need) --wide.rpm;
    Track t = build_track(wide);
    t.rpm = l.rpm;
    t.bytes.resize(static_cast<std::size_t>(need));
    t.marks.resize(static_cast<std::size_t>(need));
    return t;
}

// True when all `n` bytes are the same (a sector IMD stores as one byte).
bool all_alike(const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 1; i < n; ++i)
        if (p[i] != p[0]) return false;
    return true;
}

// What IMD cannot hold of track (c, h) as sectors; empty when it holds them.
std::string track_fault_at(const Disk& d, int c, int h) {
    const Track& t = d.track(c, h);
    std::vector<TrackRecord> all = scan_track(t);
    if (all.empty()) return {};
    if (mode_of(t) < 0)
        return "IMD has no mode for " + std::to_string(t.rate_kbps) + " kbit/s " +
               (t.encoding == Encoding::FM ? "FM" : "MFM");
    if (all.size() > 255) return "IMD holds at most 255 sectors a track";
    for (const TrackRecord& r : all) {
        if (!r.id_crc_ok)
            return "IMD cannot keep an ID with a CRC error (sector " + std::to_string(r.r) + ")";
        if (r.n > 7) return "IMD cannot keep size code " + std::to_string(r.n);
    }
    Track probe;
    probe.rate_kbps = t.rate_kbps;
    probe.rpm = rpm_for(t.rate_kbps, static_cast<int>(all.size()), common_size(all));
    if (probe.bits_per_revolution() != t.bits_per_revolution())
        return "IMD does not keep the drive speed: this track was written at " + std::to_string(t.rpm) +
               " rpm, it reads back as " + std::to_string(probe.rpm) + " rpm";
    return {};
}

// The cylinders loading the file of `d` finds (what it takes the pitch from).
int file_cylinders(const Disk& d) {
    for (int c = DISK_MAX_CYLINDERS - 1; c > 0; --c)
        for (int h = 0; h < 2; ++h)
            if (mode_of(d.track(c, h)) >= 0 && !kept_records(d.track(c, h)).empty()) return c + 1;
    return 1;
}

std::string disk_fault(const Disk& d) { return pitch_by_cylinders(d, file_cylinders(d), "IMD"); }

}  // namespace

bool imd_identify(const std::string& content) { return content.compare(0, 4, "IMD ") == 0; }

std::unique_ptr<Disk> imd_load(const std::string& f, std::string* error) {
    auto bad = [&](const std::string& reason) {
        if (error) *error = "not a usable IMD image: " + reason;
        return std::unique_ptr<Disk>();
    };
    if (!imd_identify(f)) return bad("no IMD header");
    std::size_t p = f.find('\x1A');
    if (p == std::string::npos) return bad("the comment never ends");
    ++p;
    auto disk = std::make_unique<Disk>();
    disk->cylinders = 0;
    disk->heads = 1;
    std::vector<bool> seen(DISK_MAX_CYLINDERS * 2, false);
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(f[i]); };
    while (p < f.size()) {
        if (f.size() - p < 5) return bad("a track record is cut short");
        const int mode = byte(p), cyl = byte(p + 1), head_byte = byte(p + 2), nsec = byte(p + 3),
                  size = byte(p + 4);
        p += 5;
        const std::string at = track_place(cyl, head_byte & 1);
        if (mode > 5) return bad("unknown mode " + std::to_string(mode) + " on " + at);
        if (head_byte & ~(HEAD_CYL_MAP | HEAD_HEAD_MAP | 1)) return bad("bad head byte on " + at);
        if (cyl >= DISK_MAX_CYLINDERS) return bad("cylinder " + std::to_string(cyl) + " is past any drive");
        if (size > MAX_SIZE_CODE && size != SIZE_TABLE) return bad("unknown sector size on " + at);
        const int head = head_byte & 1;
        if (seen[static_cast<std::size_t>(cyl * 2 + head)]) return bad(at + " appears twice");
        seen[static_cast<std::size_t>(cyl * 2 + head)] = true;
        const std::size_t maps = static_cast<std::size_t>(nsec) *
                                 (1 + ((head_byte & HEAD_CYL_MAP) ? 1 : 0) + ((head_byte & HEAD_HEAD_MAP) ? 1 : 0) +
                                  (size == SIZE_TABLE ? 2 : 0));
        if (f.size() - p < maps) return bad("the sector maps of " + at + " are cut short");
        const std::size_t rmap = p;
        std::size_t q = p + static_cast<std::size_t>(nsec);
        const std::size_t cmap = (head_byte & HEAD_CYL_MAP) ? q : 0;
        if (cmap) q += static_cast<std::size_t>(nsec);
        const std::size_t hmap = (head_byte & HEAD_HEAD_MAP) ? q : 0;
        if (hmap) q += static_cast<std::size_t>(nsec);
        const std::size_t smap = size == SIZE_TABLE ? q : 0;
        if (smap) q += 2 * static_cast<std::size_t>(nsec);
        p = q;

        TrackLayout l;
        l.rate_kbps = MODES[mode].rate_kbps;
        l.encoding = MODES[mode].encoding;
        for (int i = 0; i < nsec; ++i) {
            SectorLayout s;
            s.c = cmap ? byte(cmap + static_cast<std::size_t>(i)) : static_cast<std::uint8_t>(cyl);
            s.h = hmap ? byte(hmap + static_cast<std::size_t>(i)) : static_cast<std::uint8_t>(head);
            s.r = byte(rmap + static_cast<std::size_t>(i));
            int bytes = 128 << (size == SIZE_TABLE ? 0 : size);
            if (smap) {
                bytes = byte(smap + 2 * static_cast<std::size_t>(i)) | byte(smap + 2 * static_cast<std::size_t>(i) + 1) << 8;
                int n = 0;
                while (n < 7 && (128 << n) < bytes) ++n;
                if (bytes == 0 || bytes > 16384) return bad("sector length " + std::to_string(bytes) + " on " + at);
                s.n = static_cast<std::uint8_t>(n);
            } else {
                s.n = static_cast<std::uint8_t>(size);
            }
            if (p >= f.size()) return bad("the data of " + at + " is cut short");
            const int code = byte(p++);
            if (code > 8) return bad("unknown data record " + std::to_string(code) + " on " + at);
            if (code == 0) {
                s.has_data = false;
            } else {
                const int k = code - 1;
                s.deleted = k & 2;
                s.data_crc_ok = !(k & 4);
                if (k & 1) {
                    if (p >= f.size()) return bad("the data of " + at + " is cut short");
                    s.data.assign(static_cast<std::size_t>(bytes), byte(p++));
                } else {
                    if (f.size() - p < static_cast<std::size_t>(bytes)) return bad("the data of " + at + " is cut short");
                    s.data.assign(f.begin() + static_cast<long>(p), f.begin() + static_cast<long>(p) + bytes);
                    p += static_cast<std::size_t>(bytes);
                }
            }
            l.sectors.push_back(std::move(s));
        }
        if (nsec == 0) continue;  // an unformatted track
        l.rpm = rpm_for(l.rate_kbps, nsec, l.sectors[0].n);
        l.gaps = standard_gaps(l.encoding, l.rate_kbps, 0);
        l.gaps.gap3 = gap3_for(l);
        disk->track(cyl, head) = lay_out(l);
        disk->cylinders = std::max(disk->cylinders, cyl + 1);
        if (head) disk->heads = 2;
    }
    if (disk->cylinders == 0) disk->cylinders = 1;
    disk->wide_tracks = pitch_is_48tpi(disk->cylinders);
    return disk;
}

std::string imd_save_at(const Disk& d, const std::string& when) {
    std::string f = "IMD 1.18: " + when + "\r\nwritten by disklens\r\n\x1A";
    for (int c = 0; c < DISK_MAX_CYLINDERS; ++c)
        for (int h = 0; h < 2; ++h) {
            const Track& t = d.track(c, h);
            const int mode = mode_of(t);
            std::vector<TrackRecord> recs = kept_records(t);
            if (mode < 0 || recs.empty()) continue;
            if (recs.size() > 255) recs.resize(255);
            const int size = common_size(recs);
            const bool table = size < 0 || size > MAX_SIZE_CODE;
            std::uint8_t head_byte = static_cast<std::uint8_t>(h);
            for (const TrackRecord& r : recs) {
                if (r.c != c) head_byte |= HEAD_CYL_MAP;
                if (r.h != h) head_byte |= HEAD_HEAD_MAP;
            }
            f += static_cast<char>(mode);
            f += static_cast<char>(c);
            f += static_cast<char>(head_byte);
            f += static_cast<char>(recs.size());
            f += static_cast<char>(table ? SIZE_TABLE : size);
            for (const TrackRecord& r : recs) f += static_cast<char>(r.r);
            if (head_byte & HEAD_CYL_MAP)
                for (const TrackRecord& r : recs) f += static_cast<char>(r.c);
            if (head_byte & HEAD_HEAD_MAP)
                for (const TrackRecord& r : recs) f += static_cast<char>(r.h);
            if (table)
                for (const TrackRecord& r : recs) {
                    const int bytes = sector_bytes(r.n);
                    f += static_cast<char>(bytes & 0xFF);
                    f += static_cast<char>(bytes >> 8);
                }
            for (const TrackRecord& r : recs) {
                if (!r.has_data) {
                    f += '\0';
                    continue;
                }
                const bool same = all_alike(r.data.data(), r.data.size());
                const int code = 1 + (same ? 1 : 0) + (r.deleted ? 2 : 0) + (r.data_crc_ok ? 0 : 4);
                f += static_cast<char>(code);
                if (same) f += static_cast<char>(r.data[0]);
                else f.append(r.data.begin(), r.data.end());
            }
        }
    return f;
}

bool imd_save(const Disk& disk, std::string* out, std::string*) {
    // The header's date is fixed (the first day DOS dates count from), not the wall clock's:
    // the same disk gives the same bytes on every machine and in every run.
    *out = imd_save_at(disk, IMD_HEADER_DATE);
    return true;
}

const Format IMD_FORMAT = {
    .id = ImageFormat::IMD,
    .name = "IMD",
    .kind = "IMD",
    .extensions = ".imd",
    .recovery_extension = ".imd",
    .identify_by = IdentifyBy::SIGNATURE,
    .identify = imd_identify,
    .size_cap = 16 * MIB,  // sectors of 86 cylinders, two sides, with headers
    .load = imd_load,
    .save = imd_save,
    .capacity = {
        .holder = "IMD",
        .sectors_only = true,
        .rates = {250, 300, 500},
        .fm = true,
        .max_size_code = 7,
        .id_crc_errors = false,
        .track_faults = each_track<track_fault_at>,
        .disk_fault = disk_fault,
        .round_trip = true,
        .table = {
            .rates = "250, 300, 500 kbit/s; per track",
            .encodings = "FM, MFM per track",
            .rpm = "from rate and sectors",
            .cells = "no",
            .gaps = "not kept: sectors only",
            .sizes = "128-16384 bytes",
            .ids = "kept",
            .crc = "data: kept; ID: not held",
            .deleted = "kept",
            .pitch = "40-42 cylinders: 48 tpi",
            .revolutions = "one",
        },
    },
};

}  // namespace pc
