// TD0 reading; see td0.h.
#include "platform/formats/td0.h"

#include <algorithm>
#include <cstdint>

#include "platform/formats/sector_tracks.h"
#include "platform/formats/td0_lzhuf.h"
#include "platform/formats/capacity.h"
#include "platform/formats/registry.h"
#include "platform/media/standard_layouts.h"
#include "platform/media/track_codec.h"

namespace pc {

namespace {

// Both sizes include their CRC: the file header is ten bytes and a 16-bit CRC, the comment header
// a CRC, a 16-bit length and six date bytes.
constexpr std::size_t HEADER = 12, COMMENT_HEADER = 10;
constexpr std::size_t UNPACKED_CAP = 32u << 20;  // far past any disk: what a bad stream may not pass
// Stands where a track header has its sector count, so a track lists at most 254 sectors.
constexpr std::uint8_t END_OF_IMAGE = 0xFF;
// One bit value in three different bytes: header byte 5, header byte 7 and the head byte of a
// track header.
constexpr std::uint8_t RATE_FM = 0x80, HAS_COMMENT = 0x80, HEAD_FM = 0x80;
// Sector flags; a duplicate (01h, the same ID twice on the track) is laid out as listed.
enum : std::uint8_t { F_DUPLICATE = 0x01, F_CRC_ERROR = 0x02, F_DELETED = 0x04, F_SKIPPED = 0x10,
                      F_NO_DATA = 0x20, F_NO_ID = 0x40 };
enum : std::uint8_t { RAW = 0, REPEATED = 1, RUN_LENGTH = 2 };
constexpr std::uint8_t SKIPPED_FILL = 0xF6;
constexpr int DRIVE_525_HD = 2;  // drive types: 0 and 1 5.25" 48 tpi, 2 5.25" 96 tpi HD, 3 3.5" DD, 4 3.5" HD

// Little-endian: bytes 34h 12h give 1234h. The caller must have checked that at + 1 lies inside
// `f`.
std::uint16_t u16(const std::string& f, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(f[at]) | static_cast<std::uint8_t>(f[at + 1]) << 8);
}
const std::uint8_t* bytes_at(const std::string& f, std::size_t at) {
    return reinterpret_cast<const std::uint8_t*>(f.data()) + at;
}

// The file with its body unpacked when it is compressed; false with the reason.
bool plain_body(const std::string& f, std::string* out, std::string* why) {
    // Only the case of the signature tells the two forms apart, so callers check the signature
    // first.
    if (f[0] == 'T') {
        *out = f;
        return true;
    }
    std::string body;
    if (!lzhuf_unpack(f, HEADER, UNPACKED_CAP, &body)) {
        *why = "the compressed body unpacks to more than any disk holds";
        return false;
    }
    *out = f.substr(0, HEADER) + body;
    return true;
}

// The data of a sector from its data block [p, p + len); false with the reason.
bool sector_data(const std::string& f, std::size_t p, std::size_t len, std::size_t size, std::vector<std::uint8_t>* out,
                 std::string* why) {
    // `len` counts the method byte too, so an empty block has not even a method to read.
    if (len == 0) {
        *why = "its data block is empty";
        return false;
    }
    const std::uint8_t method = static_cast<std::uint8_t>(f[p]);
    const std::uint8_t* b = bytes_at(f, p + 1);
    const std::size_t n = len - 1;
    out->clear();
    out->reserve(size);
    if (method == RAW) {
        // Bytes past `size` are dropped; a block that is too short is caught by the length check
        // at the end.
        out->assign(b, b + std::min(n, size));
    } else if (method == REPEATED) {
        // Entries of four bytes, a 16-bit count and a two-byte pattern: 00 01 E5 E5 is 256 pairs,
        // which fills a 512-byte sector.
        for (std::size_t i = 0; i + 4 <= n && out->size() < size; i += 4) {
            const std::size_t count = static_cast<std::size_t>(b[i] | b[i + 1] << 8);
            for (std::size_t k = 0; k < count && out->size() < size; ++k) {
                out->push_back(b[i + 2]);
                out->push_back(b[i + 3]);
            }
        }
    } else if (method == RUN_LENGTH) {
        for (std::size_t i = 0; i + 2 <= n && out->size() < size;) {
            const std::size_t kind = b[i], count = b[i + 1];
            i += 2;
            if (kind == 0) {  // `count` bytes as they are
                // A run reaching past the block ends the decoding, and the sector is then refused
                // as too short unless it was already full. As i never passes n, the subtraction
                // cannot wrap.
                if (n - i < count) break;
                out->insert(out->end(), b + i, b + i + count);
                i += count;
            } else {  // 2 * kind bytes repeated `count` times
                // For example kind 1, count 4 and the bytes AA 55 give eight bytes, AA 55 four
                // times over.
                const std::size_t run = 2 * kind;
                if (n - i < run) break;
                for (std::size_t k = 0; k < count && out->size() < size; ++k) out->insert(out->end(), b + i, b + i + run);
                i += run;
            }
        }
    } else {
        *why = "unknown data encoding " + std::to_string(method);
        return false;
    }
    if (out->size() < size) {
        *why = "its data decodes to " + std::to_string(out->size()) + " of " + std::to_string(size) + " bytes";
        return false;
    }
    // The last run or literal block may have gone past the sector's end; the excess is cut here.
    out->resize(size);
    return true;
}

}  // namespace

// CRC-16 with polynomial A097h, high bit first, with `crc` as the start value. From 0, the byte
// 01h gives 0100h, seven shifts make that 8000h, and the eighth shifts the top bit out and leaves
// A097h.
std::uint16_t td0_crc(const std::uint8_t* p, std::size_t n, std::uint16_t crc) {
    for (std::size_t i = 0; i < n; ++i) {
        crc = static_cast<std::uint16_t>(crc ^ p[i] << 8);
        for (int b = 0; b < 8; ++b) crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0xA097 : crc << 1);
    }
    return crc;
}

// The length test comes first because the rest reads bytes 0 to 11. Both letters must share one
// case, and the CRC must match, since two letters alone could begin other files.
bool is_td0(const std::string& f) {
    if (f.size() < HEADER || !((f[0] == 'T' && f[1] == 'D') || (f[0] == 't' && f[1] == 'd'))) return false;
    return td0_crc(bytes_at(f, 0), 10) == u16(f, 10);
}

// Gives the date and then the text, or an empty string when there is no comment or it cannot be
// reached. The flag sits in the header, so a file without a comment is never unpacked.
std::string td0_comment(const std::string& content) {
    std::string f, why;
    if (!is_td0(content) || !(static_cast<std::uint8_t>(content[7]) & HAS_COMMENT) || !plain_body(content, &f, &why))
        return {};
    if (f.size() < HEADER + COMMENT_HEADER) return {};
    const std::size_t len = u16(f, HEADER + 2);
    if (f.size() - HEADER - COMMENT_HEADER < len) return {};
    auto b = [&](std::size_t i) { return static_cast<int>(static_cast<std::uint8_t>(f[HEADER + 4 + i])); };
    char when[40];
    // The year counts from 1900 and the month from 0: 95, 0, 5 prints as 1995-01-05. Even with
    // every byte at 255 the result is 24 characters, within the buffer.
    std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d", 1900 + b(0), b(1) + 1, b(2), b(3), b(4), b(5));
    std::string text = f.substr(HEADER + COMMENT_HEADER, len);
    // Lines of the text end in NUL; those at the end are then trimmed away.
    std::replace(text.begin(), text.end(), '\0', '\n');
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return std::string(when) + (text.empty() ? "" : "\n" + text);
}

// Walks the unpacked image with one offset `p`: the optional comment, then track headers each
// followed by their sectors, up to the end mark. Each size is checked before the bytes are read,
// and any fault refuses the whole image, so no partly filled disk is returned.
std::unique_ptr<Disk> td0_load(const std::string& content, std::string* error) {
    auto bad = [&](const std::string& reason) {
        if (error) *error = "not a usable TD0 image: " + reason;
        return std::unique_ptr<Disk>();
    };
    if (content.size() < HEADER || !((content[0] == 'T' && content[1] == 'D') || (content[0] == 't' && content[1] == 'd')))
        return bad("no TD0 header");
    if (td0_crc(bytes_at(content, 0), 10) != u16(content, 10)) return bad("the header does not match its CRC");
    std::string f, why;
    if (!plain_body(content, &f, &why)) return bad(why);
    const std::uint8_t rate_byte = static_cast<std::uint8_t>(f[5]);
    const int drive = static_cast<std::uint8_t>(f[6]);
    const std::uint8_t stepping = static_cast<std::uint8_t>(f[7]);
    // The low seven bits choose the rate; the top bit marks FM for the whole disk.
    if ((rate_byte & 0x7F) > 2) return bad("unknown data rate " + std::to_string(rate_byte & 0x7F));
    const int rate = (rate_byte & 0x7F) == 0 ? 250 : (rate_byte & 0x7F) == 1 ? 300 : 500;
    std::size_t p = HEADER;
    if (stepping & HAS_COMMENT) {
        if (f.size() - p < COMMENT_HEADER) return bad("the comment block is cut short");
        const std::size_t len = u16(f, p + 2);
        if (f.size() - p - COMMENT_HEADER < len) return bad("the comment block is cut short");
        // The CRC covers what follows it: two length bytes, six date bytes and the text, hence 8 +
        // len.
        if (td0_crc(bytes_at(f, p + 2), 8 + len) != u16(f, p)) return bad("the comment block does not match its CRC");
        p += COMMENT_HEADER + len;
    }
    auto disk = std::make_unique<Disk>();
    disk->cylinders = 1;
    disk->heads = static_cast<std::uint8_t>(f[9]) == 1 ? 1 : 2;
    std::vector<bool> seen(DISK_MAX_CYLINDERS * 2, false);
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(f[i]); };
    for (;;) {
        if (p >= f.size()) return bad("the image ends without its end mark");
        const std::size_t nsec = byte(p);
        if (nsec == END_OF_IMAGE) break;
        if (f.size() - p < 4) return bad("a track header is cut short");
        const int c = byte(p + 1), head_byte = byte(p + 2);
        const int h = head_byte & 1;
        const std::string at = track_place(c, h);
        // Track headers keep only the low byte of the CRC of their first three bytes.
        if ((td0_crc(bytes_at(f, p), 3) & 0xFF) != byte(p + 3)) return bad("the track header of " + at + " does not match its CRC");
        // Bit 0 is the side and bit 7 marks FM, so 81h is side 1 in FM; other bits are refused.
        // The cylinder must be checked before it indexes `seen`.
        if (c >= DISK_MAX_CYLINDERS || (head_byte & 0x7E)) return bad("a track header names cylinder " + std::to_string(c) +
                                                                      " head " + std::to_string(head_byte));
        p += 4;
        if (seen[static_cast<std::size_t>(c * 2 + h)]) return bad(at + " appears twice");
        seen[static_cast<std::size_t>(c * 2 + h)] = true;
        TrackLayout l;
        l.rate_kbps = rate;
        l.encoding = (rate_byte & RATE_FM) || (head_byte & HEAD_FM) ? Encoding::FM : Encoding::MFM;
        for (std::size_t k = 0; k < nsec; ++k) {
            if (f.size() - p < 6) return bad("a sector header of " + at + " is cut short");
            SectorLayout s;
            s.c = byte(p);
            s.h = byte(p + 1);
            s.r = byte(p + 2);
            s.n = byte(p + 3);
            const std::uint8_t flags = byte(p + 4), crc = byte(p + 5);
            p += 6;
            const std::string sector = "sector " + std::to_string(s.r) + " of " + at;
            const std::size_t size = static_cast<std::size_t>(sector_bytes(s.n));
            // With either flag no data block follows the sector header, so `p` must stay where it
            // is.
            if (!(flags & (F_SKIPPED | F_NO_DATA))) {
                if (s.n > 6) return bad(sector + " has size code " + std::to_string(s.n));
                if (f.size() - p < 2) return bad("the data of " + sector + " is cut short");
                const std::size_t len = u16(f, p);
                p += 2;
                if (f.size() - p < len) return bad("the data of " + sector + " is cut short");
                if (!sector_data(f, p, len, size, &s.data, &why)) return bad(sector + ": " + why);
                p += len;
                // Taken over the decoded sector, not the packed block, and again only its low byte
                // is stored.
                if ((td0_crc(s.data.data(), s.data.size()) & 0xFF) != crc)
                    return bad("the data of " + sector + " does not match its CRC");
            } else {
                s.has_data = !(flags & F_NO_DATA);
                // Skipped: the copy kept nothing of it, and restoring the disk formats the
                // track without writing it, so it holds the format's filler.
                if (s.has_data) s.data.assign(size, SKIPPED_FILL);
            }
            // This is the state of the sector on the original disk, apart from the image's own CRC
            // checked above: such a sector is kept, not refused.
            s.data_crc_ok = !(flags & F_CRC_ERROR);
            s.deleted = flags & F_DELETED;
            // Dropped only now, after `p` has passed its data block, so that the next header is
            // read from the right place.
            if (flags & F_NO_ID) continue;
            l.sectors.push_back(std::move(s));
        }
        // A track without sectors stays unbuilt and does not raise the cylinder count.
        if (l.sectors.empty()) continue;
        const int n0 = l.sectors[0].n;
        // At 500 kbit/s an HD 5.25" drive means 360 rpm whatever the sectors are; for other drives
        // the sector count and first size decide, so 18 x 512 gives 300.
        l.rpm = rate == 300 || (rate == 500 && drive == DRIVE_525_HD)
                    ? 360
                    : sector_track_rpm(rate, static_cast<int>(l.sectors.size()), n0);
        l.gaps = standard_gaps(l.encoding, l.rate_kbps, 0);
        // Needs the rate, rpm, sectors and other gaps already set, as it works out from them how
        // much room a revolution leaves.
        l.gaps.gap3 = relaid_gap3(l);
        disk->track(c, h) = build_track(l);
        disk->cylinders = std::max(disk->cylinders, c + 1);
        if (h) disk->heads = 2;
    }
    // Stepping 1: a 48 tpi disk read by double steps in a 96 tpi drive.
    disk->wide_tracks = (stepping & 0x7F) == 1 || pitch_is_48tpi(disk->cylinders);
    return disk;
}


const Format TD0_FORMAT = {
    .id = ImageFormat::TD0,
    .name = "TD0",
    .kind = "TD0",
    .extensions = ".td0",
    .recovery_extension = ".hfe",
    .identify_by = IdentifyBy::SIGNATURE,
    .identify = is_td0,
    .size_cap = 8 * MIB,  // sectors of 86 cylinders, two sides, uncompressed
    .load = td0_load,
    .save = nullptr,
    .capacity = {},  // holds nothing: never written
};

}  // namespace pc
