// D88 reading and writing; see d88.h.
#include "platform/formats/d88.h"

#include <algorithm>
#include <cstdint>

#include "platform/formats/sector_tracks.h"
#include "platform/formats/capacity.h"
#include "platform/formats/registry.h"
#include "platform/media/standard_layouts.h"
#include "platform/media/track_codec.h"

namespace pc {

namespace {

// A D88 disk starts with a header whose table at 20h holds little-endian 32-bit offsets from the
// start of the file, one per track at index cylinder * 2 + head. A zero entry means no track. Each
// track is a chain of 16-byte sector headers, each followed directly by its data, so a sector can
// be found only by walking the ones before it.
constexpr std::size_t TABLE_AT = 0x20;
constexpr std::size_t ENTRIES = 164;                       // the usual table: 82 cylinders, two sides
constexpr std::size_t HEADER = TABLE_AT + 4 * ENTRIES;     // 688
constexpr std::size_t SHORT_HEADER = TABLE_AT + 4 * 160;   // 672, older files
constexpr std::size_t SECTOR_HEADER = 16;
constexpr std::uint8_t WRITE_PROTECTED = 0x10;
enum Media : std::uint8_t { M2D = 0x00, M2DD = 0x10, M2HD = 0x20, M1D = 0x30, M1DD = 0x40 };
// These are bits of two different sector header bytes: DENSITY_FM belongs to byte 6, DELETED to
// byte 7. DELETED has the same value as the status OK_DELETED, which sits in byte 8.
constexpr std::uint8_t DENSITY_FM = 0x40, DELETED = 0x10;
// The status byte: the disk BIOS's result of reading the sector.
enum Status : std::uint8_t { OK = 0x00, OK_DELETED = 0x10, ID_CRC = 0xA0, DATA_CRC = 0xB0, NO_ID_MARK = 0xE0,
                             NO_DATA_MARK = 0xF0 };

// Little-endian. The cast to an unsigned byte comes before the OR because a negative char would
// set the higher bits. There is no bounds check, so the caller must know that four bytes exist at
// `at`.
std::uint32_t u32(const std::string& f, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(f[at + static_cast<std::size_t>(i)]);
    return v;
}
std::uint16_t u16(const std::string& f, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(f[at]) | static_cast<std::uint8_t>(f[at + 1]) << 8);
}
// Overwrites bytes in place, low byte first, so the string must already be long enough: 688 in 4
// bytes becomes B0 02 00 00.
void put(std::string& s, std::size_t at, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A 300 kbit/s track counts as low here and loads back at 250, as the media byte has no value for
// it.
bool is_high(const Track& t) { return t.rate_kbps == 500; }

// One byte can tell one fault, so the order decides: a sector with both a bad ID CRC and a bad
// data CRC is reported as ID_CRC. A fault also displaces OK_DELETED, which is why the writer sets
// the deleted flag in byte 7 as well.
std::uint8_t status_of(const TrackRecord& r) {
    if (!r.id_crc_ok) return ID_CRC;
    if (!r.has_data) return NO_DATA_MARK;
    if (!r.data_crc_ok) return DATA_CRC;
    return r.deleted ? OK_DELETED : OK;
}

}  // namespace

bool is_d88(const std::string& f) {
    // No signature: a header whose disk size is the file's (or less, for a set of disks), a
    // known media byte, and a first track where the table ends.
    if (f.size() < HEADER) return false;
    const std::uint8_t media = static_cast<std::uint8_t>(f[0x1B]);
    if (media != M2D && media != M2DD && media != M2HD && media != M1D && media != M1DD) return false;
    const std::uint8_t wp = static_cast<std::uint8_t>(f[0x1A]);
    if (wp != 0 && wp != WRITE_PROTECTED) return false;
    // Refusing a size beyond the end of the file lets the loader check its offsets against this
    // size alone.
    const std::uint32_t size = u32(f, 0x1C);
    if (size < SHORT_HEADER || size > f.size()) return false;
    std::uint32_t first = 0;
    for (std::size_t i = 0; i < ENTRIES; ++i) {
        const std::uint32_t off = u32(f, TABLE_AT + 4 * i);
        if (off && (!first || off < first)) first = off;
    }
    return first == 0 || first == HEADER || first == SHORT_HEADER;
}

// Follows each table entry to its track, collects the sectors into a TrackLayout and has
// build_track turn that into a track. The first structural error abandons the whole disk and
// returns null; `error` may be null.
std::unique_ptr<Disk> d88_load(const std::string& f, std::string* error) {
    auto bad = [&](const std::string& reason) {
        if (error) *error = "not a usable D88 image: " + reason;
        return std::unique_ptr<Disk>();
    };
    if (!is_d88(f)) return bad("no D88 header");
    const std::uint8_t media = static_cast<std::uint8_t>(f[0x1B]);
    const std::size_t size = u32(f, 0x1C);
    std::size_t first = 0;
    for (std::size_t i = 0; i < ENTRIES; ++i) {
        const std::size_t off = u32(f, TABLE_AT + 4 * i);
        if (off && (!first || off < first)) first = off;
    }
    const std::size_t entries = first == SHORT_HEADER ? 160 : ENTRIES;
    auto disk = std::make_unique<Disk>();
    // Only a starting value: cylinders grows to the highest track found plus one, and a track on
    // side 1 raises heads to 2 even under a single-sided media byte.
    disk->cylinders = 1;
    disk->heads = (media == M1D || media == M1DD) ? 1 : 2;
    disk->write_protected = static_cast<std::uint8_t>(f[0x1A]) == WRITE_PROTECTED;
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(f[i]); };
    for (std::size_t i = 0; i < entries; ++i) {
        std::size_t p = u32(f, TABLE_AT + 4 * i);
        if (p == 0) continue;
        // Entry 5, for example, is cylinder 2, head 1.
        const int c = static_cast<int>(i / 2), h = static_cast<int>(i % 2);
        const std::string at = track_place(c, h);
        // p < size must hold from here on: the lengths below are checked as size - p, which is
        // unsigned and would wrap to a huge value.
        if (p < entries * 4 + TABLE_AT || p >= size) return bad("the track of " + at + " lies outside the disk");
        TrackLayout l;
        l.rate_kbps = media == M2HD ? 500 : 250;
        // The sector count is known only from the first sector's header, so the loop starts with
        // one pass and sets the real limit during it. Counts in later headers are ignored.
        std::size_t nsec = 1;
        for (std::size_t k = 0; k < nsec; ++k) {
            if (size - p < SECTOR_HEADER) return bad("a sector header of " + at + " is cut short");
            const std::size_t e = p;
            if (k == 0) {
                nsec = u16(f, e + 4);
                // A count of zero leaves the layout empty, and the track is then skipped as
                // unformatted.
                if (nsec == 0) break;
                l.encoding = (byte(e + 6) & DENSITY_FM) ? Encoding::FM : Encoding::MFM;
            }
            if (((byte(e + 6) & DENSITY_FM) != 0) != (l.encoding == Encoding::FM))
                return bad(at + " mixes FM and MFM sectors");
            SectorLayout s;
            s.c = byte(e);
            s.h = byte(e + 1);
            s.r = byte(e + 2);
            s.n = byte(e + 3);
            const std::uint8_t status = byte(e + 8);
            const std::size_t len = u16(f, e + 14);
            p += SECTOR_HEADER;
            if (size - p < len) return bad("the data of sector " + std::to_string(s.r) + " on " + at + " is cut short");
            // Either sign is enough: a deleted sector with a data CRC error has status B0h, so
            // only the flag still tells that it is deleted.
            s.deleted = (byte(e + 7) & DELETED) || status == OK_DELETED;
            // A missing ID mark is kept as an ID with a bad CRC, so status E0h is written back as
            // A0h.
            s.id_crc_ok = status != ID_CRC && status != NO_ID_MARK;
            s.data_crc_ok = status != DATA_CRC;
            s.has_data = status != NO_DATA_MARK && len > 0;
            // Data beyond the size the ID gives is dropped, yet p moves on by the full stored
            // length. With 1024 bytes stored for a 512-byte sector, 512 are kept and 1024 skipped;
            // otherwise the next header would be read from the middle of the data.
            const std::size_t take = std::min(len, static_cast<std::size_t>(sector_bytes(s.n)));
            if (s.has_data) s.data.assign(f.begin() + static_cast<long>(p), f.begin() + static_cast<long>(p + take));
            p += len;
            l.sectors.push_back(std::move(s));
        }
        if (l.sectors.empty()) continue;
        // Must follow the sector loop, since the speed depends on the sector count and size.
        // relaid_gap3 is given the whole layout, so it comes after the speed and the standard gaps
        // are set.
        l.rpm = sector_track_rpm(l.rate_kbps, static_cast<int>(l.sectors.size()), l.sectors[0].n);
        l.gaps = standard_gaps(l.encoding, l.rate_kbps, 0);
        l.gaps.gap3 = relaid_gap3(l);
        disk->track(c, h) = build_track(l);
        disk->cylinders = std::max(disk->cylinders, c + 1);
        if (h) disk->heads = 2;
    }
    disk->wide_tracks = media == M2D || media == M1D;
    return disk;
}

// An empty string means the track fits. Tracks without sectors get no fault, and d88_write leaves
// out the tracks that have one.
std::vector<std::string> d88_track_faults(const Disk& d) {
    std::vector<std::string> out(DISK_MAX_CYLINDERS * 2);
    for (int c = 0; c < DISK_MAX_CYLINDERS; ++c)
        for (int h = 0; h < 2; ++h) {
            const Track& t = d.track(c, h);
            if (t.empty()) continue;
            const std::vector<TrackRecord> recs = scan_track(t);
            if (recs.empty()) continue;
            std::string& why = out[static_cast<std::size_t>(c * 2 + h)];
            if (static_cast<std::size_t>(c * 2 + h) >= ENTRIES) why = "D88 holds no cylinder past 81";
            else why = sector_speed_fault("D88", t, recs);
        }
    return out;
}

std::string d88_disk_fault(const Disk& d) {
    bool high = false, low = false;
    for (int c = 0; c < DISK_MAX_CYLINDERS; ++c)
        for (int h = 0; h < 2; ++h) {
            // Tracks without a record do not count, as they are not written and so cannot conflict
            // over the media type.
            const Track& t = d.track(c, h);
            if (t.empty() || scan_track(t).empty()) continue;
            (is_high(t) ? high : low) = true;
        }
    if (high && low) return "D88 keeps one media type a disk: this one mixes high- and double-density tracks";
    // 2D (48 tpi) is told from 2DD by the media byte.
    return {};
}


// Returns true in every case and ignores the error argument; what is left out is told by
// d88_track_faults and d88_disk_fault.
bool d88_write(const Disk& d, std::string* out, std::string*) {
    const std::vector<std::string> faults = d88_track_faults(d);
    // The media byte covers the whole disk, so the rate is settled before a track is written: one
    // 500 kbit/s track with sectors makes the disk 2HD, and the slower tracks are then left out.
    bool high = false;
    for (int c = 0; c < DISK_MAX_CYLINDERS; ++c)
        for (int h = 0; h < 2; ++h)
            if (is_high(d.track(c, h)) && !scan_track(d.track(c, h)).empty()) high = true;
    // Zero-filled, so a track skipped below keeps a zero entry, which the loader reads as no
    // track.
    std::string f(HEADER, '\0');
    f[0x1A] = static_cast<char>(d.write_protected ? WRITE_PROTECTED : 0);
    f[0x1B] = static_cast<char>(high ? M2HD : d.wide_tracks ? M2D : M2DD);
    for (int c = 0; c < DISK_MAX_CYLINDERS; ++c)
        for (int h = 0; h < 2; ++h) {
            const std::size_t i = static_cast<std::size_t>(c * 2 + h);
            if (i >= ENTRIES || !faults[i].empty()) continue;
            const Track& t = d.track(c, h);
            if (t.empty() || is_high(t) != high) continue;
            const std::vector<TrackRecord> recs = scan_track(t);
            if (recs.empty()) continue;
            // The end of the file so far is where this track starts, so the entry is set before
            // its sectors are added. The first track lands at 688; if it has 16 sectors of 256
            // bytes it takes 16 * (16 + 256) = 4352 bytes, and the next starts at 5040.
            put(f, TABLE_AT + 4 * i, static_cast<std::uint32_t>(f.size()), 4);
            for (const TrackRecord& r : recs) {
                std::string s(SECTOR_HEADER, '\0');
                s[0] = static_cast<char>(r.c);
                s[1] = static_cast<char>(r.h);
                s[2] = static_cast<char>(r.r);
                s[3] = static_cast<char>(r.n);
                put(s, 4, static_cast<std::uint32_t>(recs.size()), 2);
                s[6] = static_cast<char>(t.encoding == Encoding::FM ? DENSITY_FM : 0);
                s[7] = static_cast<char>(r.has_data && r.deleted ? DELETED : 0);
                s[8] = static_cast<char>(status_of(r));
                // A sector without a data field gets length 0, which the loader takes as no data.
                const std::size_t len = r.has_data ? r.data.size() : 0;
                put(s, 14, static_cast<std::uint32_t>(len), 2);
                f += s;
                if (len) f.append(r.data.begin(), r.data.end());
            }
        }
    // The size includes all tracks, so it can be filled in only at the end.
    put(f, 0x1C, static_cast<std::uint32_t>(f.size()), 4);
    *out = std::move(f);
    return true;
}


const Format D88_FORMAT = {
    .id = ImageFormat::D88,
    .name = "D88",
    .kind = "D88",
    .extensions = ".d88 .d77 .88d",
    .recovery_extension = ".d88",
    .identify_by = IdentifyBy::HEADER,
    .identify = is_d88,
    .size_cap = 16 * MIB,  // 164 tracks of sectors with headers (and more disks after)
    .load = d88_load,
    .save = d88_write,
    .capacity = {
        .holder = "D88",
        .sectors_only = true,
        .rates = {250, 300, 500},
        .fm = true,
        .max_size_code = 8,
        .id_crc_errors = true,
        .every_revolution = false,
        .track_faults = d88_track_faults,
        .disk_fault = d88_disk_fault,
        .round_trip = true,
        .table = {
            .rates = "250 (300) or 500 kbit/s; one per disk (media type)",
            .encodings = "FM, MFM per sector",
            .rpm = "from rate and sectors",
            .cells = "no",
            .gaps = "not kept: sectors only",
            .sizes = "128-32768 bytes",
            .ids = "kept",
            .crc = "kept (status byte)",
            .deleted = "kept",
            .pitch = "media type (2D: 48 tpi)",
            .revolutions = "one",
        },
    },
};

}  // namespace pc
