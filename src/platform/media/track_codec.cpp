// Track building and scanning; see track_codec.h.
#include "platform/media/track_codec.h"

#include <algorithm>
#include <cstring>

#include "platform/media/crc.h"

namespace pc {

// MFM keeps the defaults of TrackGaps and FM replaces them; gap 3 comes from the caller in both,
// as it depends on the format.
TrackGaps controller_gaps(Encoding enc, int /*rate_kbps: the same at every rate*/, int gap3) {
    TrackGaps g;
    if (enc == Encoding::FM) {
        g.gap4a = 40;
        g.sync = 6;
        g.gap1 = 26;
        g.gap2 = 11;
        g.gap_byte = 0xFF;
    }
    g.gap3 = gap3;
    return g;
}

void TrackWriter::put(std::uint8_t v, int count) {
    // A negative count would turn into a huge size in the casts below.
    if (count <= 0) return;
    bytes.insert(bytes.end(), static_cast<std::size_t>(count), v);
    marks.insert(marks.end(), static_cast<std::size_t>(count), 0);
}

void TrackWriter::address_mark(std::uint8_t mark) {
    if (enc_ == Encoding::MFM) {
        // The sync byte depends on the mark: C2h goes before the index mark, A1h before all
        // others. mark_at() accepts no other pairing.
        std::uint8_t sync = mark == MARK_INDEX ? MFM_SYNC_C2 : MFM_SYNC_A1;
        // The CRC restarts at each address mark and takes in the three sync bytes, just as
        // crc_of_mark() does when the track is read back.
        crc_ = CRC_PRESET;
        for (int i = 0; i < 3; ++i) {
            bytes.push_back(sync);
            marks.push_back(1);
            crc_ = crc_ccitt_byte(crc_, sync);
        }
        bytes.push_back(mark);
        marks.push_back(0);
    } else {
        crc_ = CRC_PRESET;
        bytes.push_back(mark);
        // In FM the mark byte itself has the missing clocks and no sync bytes come with it, so the
        // CRC covers this one byte before the field.
        marks.push_back(1);
    }
    crc_ = crc_ccitt_byte(crc_, mark);
}

void TrackWriter::field(const std::uint8_t* p, int n) {
    if (n <= 0) return;
    bytes.insert(bytes.end(), p, p + n);
    marks.insert(marks.end(), static_cast<std::size_t>(n), 0);
    crc_ = crc_ccitt(p, static_cast<std::size_t>(n), crc_);  // eight bytes at a time
}

void TrackWriter::crc(bool good) {
    // Inverting all 16 bits makes sure the stored value differs from the computed one. The high
    // byte goes first, which lets a reader run the CRC over the field and these two bytes and get
    // 0.
    std::uint16_t v = good ? crc_ : static_cast<std::uint16_t>(crc_ ^ 0xFFFF);
    put(static_cast<std::uint8_t>(v >> 8));
    put(static_cast<std::uint8_t>(v));
}

Track build_track(const TrackLayout& layout) {
    const TrackGaps& g = layout.gaps;
    TrackWriter w(layout.encoding);
    // Room for the whole revolution at once: a standard layout fills it (or nearly).
    const std::size_t room = static_cast<std::size_t>(
        track_length_bytes(layout.rate_kbps, layout.encoding, layout.rpm));
    w.bytes.reserve(room);
    w.marks.reserve(room);
    w.put(g.gap_byte, g.gap4a);
    if (g.index_mark) {
        w.put(0x00, g.sync);
        w.address_mark(MARK_INDEX);
        w.put(g.gap_byte, g.gap1);
    }
    std::vector<std::uint8_t> data;
    for (const SectorLayout& s : layout.sectors) {
        w.put(0x00, g.sync);
        w.address_mark(MARK_ID);
        const std::uint8_t id[4] = {s.c, s.h, s.r, s.n};
        w.field(id, 4);
        w.crc(s.id_crc_ok);
        w.put(g.gap_byte, g.gap2);
        if (s.has_data) {
            w.put(0x00, g.sync);
            w.address_mark(s.deleted ? MARK_DELETED : MARK_DATA);
            // The size code decides the length, not the data supplied: with n = 2, 100 bytes of
            // data are followed by 412 fill bytes, and anything past 512 is dropped.
            int size = sector_bytes(s.n);
            data.assign(static_cast<std::size_t>(size), layout.fill);
            std::copy_n(s.data.begin(), std::min<std::size_t>(s.data.size(), data.size()),
                        data.begin());
            w.field(data.data(), size);
            w.crc(s.data_crc_ok);
        }
        w.put(g.gap_byte, g.gap3);
    }
    Track t;
    t.rate_kbps = layout.rate_kbps;
    t.rpm = layout.rpm;
    t.encoding = layout.encoding;
    std::size_t len = static_cast<std::size_t>(
        track_length_bytes(layout.rate_kbps, layout.encoding, layout.rpm));
    t.bytes = std::move(w.bytes);
    t.marks = std::move(w.marks);
    // With the default MFM gaps and 512-byte sectors, the lead-in takes 146 bytes and each sector
    // 658. At 500 kbit/s and 300 rpm, 18 sectors end at 11990 and 510 gap bytes fill up to 12500;
    // a 19th would end at 12648 and lose its last 148 bytes.
    t.bytes.resize(len, g.gap_byte);  // gap 4b, or the cut at the index
    t.marks.resize(len, 0);
    return t;
}

// `pos` may run past the end of the track but must not be negative. `length` can be set even when
// the result is NONE, so it means something only with a real mark.
MarkKind mark_at(const Track& t, int pos, int* length) {
    const int size = static_cast<int>(t.size());
    if (size == 0) return MarkKind::NONE;
    auto at = [&](int i) {
        const int q = pos + i;
        return q >= 0 && q < size ? q : q % size;  // a division only where the mark wraps
    };
    std::uint8_t mark;
    if (t.encoding == Encoding::MFM) {
        const std::size_t p0 = static_cast<std::size_t>(at(0));
        if (!t.marks[p0]) return MarkKind::NONE;
        std::uint8_t sync = t.bytes[p0];
        if (sync != MFM_SYNC_A1 && sync != MFM_SYNC_C2) return MarkKind::NONE;
        // All three sync bytes must match, so a start at the second of them fails: its third byte
        // would be the mark, which has normal clocks. Each mark is thus found at one position
        // only.
        for (int i = 1; i < 3; ++i) {
            std::size_t p = static_cast<std::size_t>(at(i));
            if (!t.marks[p] || t.bytes[p] != sync) return MarkKind::NONE;
        }
        mark = t.bytes[static_cast<std::size_t>(at(3))];
        if (t.marks[static_cast<std::size_t>(at(3))]) return MarkKind::NONE;
        if (length) *length = 4;
        // C2h leads only to an index mark; an FCh after A1h falls through to NONE in the switch
        // below.
        if (sync == MFM_SYNC_C2) return mark == MARK_INDEX ? MarkKind::INDEX : MarkKind::NONE;
    } else {
        const std::size_t p0 = static_cast<std::size_t>(at(0));
        if (!t.marks[p0]) return MarkKind::NONE;
        mark = t.bytes[p0];
        if (length) *length = 1;
        if (mark == MARK_INDEX) return MarkKind::INDEX;
    }
    switch (mark) {
    case MARK_ID: return MarkKind::ID;
    case MARK_DATA: return MarkKind::DATA;
    case MARK_DELETED: return MarkKind::DELETED;
    default: return MarkKind::NONE;
    }
}

// Wide enough for gap 2 and sync together: 22 + 12 = 34 bytes in conventional MFM, 41 + 12 = 53
// with the longer gap, 11 + 6 = 17 in FM.
int data_mark_window(Encoding enc) { return enc == Encoding::MFM ? 64 : 32; }

namespace {

// Reads `n` bytes from `pos` (wrapping) into the CRC and optionally into `out`. A run per
// byte of the field, whose only branches are its wrap at the end of the track.
std::uint16_t read_field(const Track& t, int pos, int n, std::uint16_t crc,
                         std::vector<std::uint8_t>* out) {
    const int size = static_cast<int>(t.size());
    const std::uint8_t* b = t.bytes.data();
    // The track must not be empty here, or this divides by zero; callers get here only after
    // finding a mark.
    pos %= size;
    if (out) out->reserve(out->size() + static_cast<std::size_t>(n));
    while (n > 0) {
        // On a 6250-byte track, 512 bytes from position 6000 are read as 250 and then 262 from
        // byte 0. A field longer than the track simply goes round again.
        int run = std::min(n, size - pos);  // up to the end of the track, then from byte 0
        crc = crc_ccitt(b + pos, static_cast<std::size_t>(run), crc);
        if (out) out->insert(out->end(), b + pos, b + pos + run);
        n -= run;
        pos = 0;
    }
    return crc;
}

std::uint16_t crc_of_mark(const Track& t, int pos, int len) {
    return read_field(t, pos, len, CRC_PRESET, nullptr);
}

}  // namespace

std::vector<TrackRecord> scan_track(const Track& t) {
    std::vector<TrackRecord> out;
    const int size = static_cast<int>(t.size());
    const std::uint8_t* marks = t.marks.data();
    for (int p = 0; p < size; ++p) {
        // Only bytes written as marks can start one: jump to the next of them.
        const void* hit = std::memchr(marks + p, 1, static_cast<std::size_t>(size - p));
        if (!hit) break;
        const std::uint8_t* next = static_cast<const std::uint8_t*>(hit);
        p = static_cast<int>(next - marks);
        int len = 0;
        if (mark_at(t, p, &len) != MarkKind::ID) continue;
        TrackRecord rec;
        rec.id_pos = p;
        std::vector<std::uint8_t> id;
        std::uint16_t crc = read_field(t, p + len, 4, crc_of_mark(t, p, len), &id);
        // Running the CRC on over its own two stored bytes leaves 0 when they match.
        crc = read_field(t, p + len + 4, 2, crc, nullptr);
        rec.c = id[0];
        rec.h = id[1];
        rec.r = id[2];
        rec.n = id[3];
        rec.id_crc_ok = crc == 0;
        int after_id = p + len + 6;
        // `q` may pass the end of the track, since an ID near the index can have its data after
        // it; mark_at() wraps it.
        for (int q = after_id; q <= after_id + data_mark_window(t.encoding); ++q) {
            int dlen = 0;
            MarkKind k = mark_at(t, q, &dlen);
            // Another ID or the index mark ends the search, so this ID is listed without data
            // rather than being given the next sector's.
            if (k == MarkKind::ID || k == MarkKind::INDEX) break;
            if (k != MarkKind::DATA && k != MarkKind::DELETED) continue;
            rec.has_data = true;
            rec.deleted = k == MarkKind::DELETED;
            rec.data_pos = (q + dlen) % size;
            // The length comes from the ID even when its CRC is bad. A sector cut at the index is
            // read on into the start of the track, which normally shows as a bad data CRC.
            int n = sector_bytes(rec.n);
            std::uint16_t dcrc = read_field(t, q + dlen, n, crc_of_mark(t, q, dlen), &rec.data);
            dcrc = read_field(t, q + dlen + n, 2, dcrc, nullptr);
            rec.data_crc_ok = dcrc == 0;
            break;
        }
        out.push_back(std::move(rec));
        // With the loop's own step this lands just after the ID's CRC: 4 + 5 + 1 = 10 bytes in
        // MFM. The data field is not skipped, so an ID mark written inside it is listed too.
        p += len + 5;
    }
    return out;
}

}  // namespace pc
