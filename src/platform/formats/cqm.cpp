// CopyQM reading; see cqm.h.
#include "platform/formats/cqm.h"

#include <algorithm>
#include <array>
#include <vector>

#include "platform/formats/sector_tracks.h"
#include "platform/formats/capacity.h"
#include "platform/formats/registry.h"
#include "platform/media/standard_layouts.h"
#include "platform/media/track_codec.h"

namespace pc {

namespace {

// The header's fixed length: the shortest file is_cqm accepts, the span the checksum covers, and
// the offset where the comment text begins.
constexpr std::size_t HEADER = 133;
constexpr std::size_t MAX_DATA = 4u << 20;  // past the largest PC geometry
constexpr std::uint8_t FORMAT_FILL = 0xF6;

// Builds the table for the reflected CRC-32 polynomial at compile time, shifting each index right
// eight times and folding the polynomial in whenever a 1 bit drops out.
constexpr std::array<std::uint32_t, 256> make_table() {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int b = 0; b < 8; ++b) c = c & 1 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[i] = c;
    }
    return t;
}
constexpr std::array<std::uint32_t, 256> TABLE = make_table();

// Little-endian, low byte first: the bytes 00 02 read as 512. There is no bounds check, so the
// caller must know that at + 1 lies within the file.
std::uint16_t u16(const std::string& f, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(f[at]) | static_cast<std::uint8_t>(f[at + 1]) << 8);
}
std::uint32_t u32(const std::string& f, std::size_t at) {
    return static_cast<std::uint32_t>(u16(f, at)) | static_cast<std::uint32_t>(u16(f, at + 2)) << 16;
}

}  // namespace

// The index is masked to six bits, so only the first 64 table entries are ever used and the result
// differs from an ordinary CRC-32. Widening the mask to 0xFF would change the sums that cqm_load
// compares with the header.
std::uint32_t cqm_crc(const std::uint8_t* p, std::size_t n, std::uint32_t crc) {
    for (std::size_t i = 0; i < n; ++i) crc = TABLE[(p[i] ^ crc) & 0x3F] ^ (crc >> 8);
    return crc;
}

// Asking for the whole header, not just the three signature bytes, is what lets cqm_load read its
// header fields without checking the size each time.
bool is_cqm(const std::string& f) {
    return f.size() >= HEADER && f[0] == 'C' && f[1] == 'Q' && f[2] == '\x14';
}

// Checks the header, unpacks the body into one flat run of sectors, then lays each track out from
// it. Any failure returns null, with the reason in `error` when that is given.
std::unique_ptr<Disk> cqm_load(const std::string& f, std::string* error) {
    auto bad = [&](const std::string& reason) {
        if (error) *error = "not a usable CopyQM image: " + reason;
        return std::unique_ptr<Disk>();
    };
    if (!is_cqm(f)) return bad(f.size() < HEADER && f.compare(0, 3, "CQ\x14") == 0 ? "the header is cut short"
                                                                                   : "no CopyQM header");
    // All 133 header bytes, added modulo 256, must come to zero; this is settled before any field
    // is believed.
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < HEADER; ++i) sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(f[i]));
    if (sum != 0) return bad("the header does not match its checksum");
    const int sector_size = u16(f, 0x03), sectors = u16(f, 0x10), heads = u16(f, 0x12);
    const int density = static_cast<std::uint8_t>(f[0x59]), cylinders = static_cast<std::uint8_t>(f[0x5A]);
    const std::uint32_t crc = u32(f, 0x5C);
    const std::size_t comment = u16(f, 0x6F);
    // Stored as an offset from 1: a 0 here numbers the sectors from 1.
    const int first_sector = static_cast<std::uint8_t>(f[0x71]) + 1;
    const int interleave = std::max(1, static_cast<int>(static_cast<std::uint8_t>(f[0x74])));
    // Signed: 0xFF is a skew of -1.
    const int skew = static_cast<std::int8_t>(f[0x75]);
    // Stops at the first size code that reaches sector_size, or at 7; the equality test below then
    // refuses sizes that fall between two codes.
    int n = 0;
    while (n < 7 && sector_bytes(n) < sector_size) ++n;
    if (sector_bytes(n) != sector_size) return bad("sector size " + std::to_string(sector_size));
    if (heads < 1 || heads > 2) return bad(std::to_string(heads) + " heads");
    if (sectors < 1 || sectors > 255) return bad(std::to_string(sectors) + " sectors a track");
    if (cylinders < 1 || cylinders > DISK_MAX_CYLINDERS) return bad(std::to_string(cylinders) + " cylinders");
    if (density > 2) return bad("unknown density " + std::to_string(density));
    const std::size_t total = static_cast<std::size_t>(sector_size) * static_cast<std::size_t>(sectors * heads * cylinders);
    if (total > MAX_DATA) return bad("a disk of " + std::to_string(total) + " bytes is larger than any diskette");
    if (f.size() - HEADER < comment) return bad("the comment is cut short");

    // The body: a signed length, then as many bytes as it says, or one byte repeated as
    // many times as its negation says.
    std::vector<std::uint8_t> data;
    data.reserve(total);
    std::size_t p = HEADER + comment;
    // p never passes the end, so the unsigned subtraction cannot wrap. A single byte left over at
    // the end is ignored.
    while (f.size() - p >= 2) {
        const std::int16_t len = static_cast<std::int16_t>(u16(f, p));
        p += 2;
        if (len < 0) {
            if (p >= f.size()) return bad("a run is cut short");
            data.insert(data.end(), static_cast<std::size_t>(-len), static_cast<std::uint8_t>(f[p]));
            ++p;
        } else {
            if (f.size() - p < static_cast<std::size_t>(len)) return bad("a block of data is cut short");
            data.insert(data.end(), f.begin() + static_cast<long>(p), f.begin() + static_cast<long>(p) + len);
            p += static_cast<std::size_t>(len);
        }
        // Tested after every block, so a small file of long runs cannot grow the data far beyond
        // the disk's size.
        if (data.size() > total) return bad("the data is longer than the disk");
    }
    // The CRC covers only the bytes the file supplied, so it must be checked before the padding
    // below is added.
    if (cqm_crc(data.data(), data.size()) != crc) return bad("the data does not match its CRC");
    // A body that ends early is accepted: the remaining sectors are filled with 0xF6.
    data.resize(total, FORMAT_FILL);

    const int rate = density == 2 ? 1000 : density == 1 ? 500 : 250;
    auto disk = std::make_unique<Disk>();
    disk->cylinders = cylinders;
    disk->heads = heads;
    const std::size_t bytes = static_cast<std::size_t>(sector_size);
    for (int c = 0; c < cylinders; ++c)
        for (int h = 0; h < heads; ++h) {
            TrackLayout l;
            l.rate_kbps = rate;
            l.rpm = sector_track_rpm(rate, sectors, n);
            l.encoding = Encoding::MFM;
            // Sectors in the order they lie after the index: every `interleave` slots, moved
            // on by `skew` slots per track.
            std::vector<int> slot(static_cast<std::size_t>(sectors), -1);
            // The second addition keeps a negative skew in range: track 1 with skew -1 and 9
            // sectors starts at slot 8.
            int pos = ((c * heads + h) * skew % sectors + sectors) % sectors;
            // With 8 sectors and interleave 2, sectors 0-3 take slots 0, 2, 4 and 6; the next step
            // lands on slot 0 again, so sector 4 moves on to slot 1. A free slot always exists, as
            // there are as many slots as sectors.
            for (int r = 0; r < sectors; ++r) {
                while (slot[static_cast<std::size_t>(pos)] >= 0) pos = (pos + 1) % sectors;
                slot[static_cast<std::size_t>(pos)] = r;
                pos = (pos + interleave) % sectors;
            }
            // The data lies by cylinder, head and sector number, whatever the interleave: cylinder
            // 1 head 0 of a two-headed disk with 9 sectors of 512 bytes starts at 9216.
            const std::size_t base = static_cast<std::size_t>((c * heads + h) * sectors) * bytes;
            for (int r : slot) {
                SectorLayout s;
                s.c = static_cast<std::uint8_t>(c);
                s.h = static_cast<std::uint8_t>(h);
                s.r = static_cast<std::uint8_t>(first_sector + r);
                s.n = static_cast<std::uint8_t>(n);
                const std::size_t at = base + static_cast<std::size_t>(r) * bytes;
                s.data.assign(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + bytes));
                l.sectors.push_back(std::move(s));
            }
            l.gaps = standard_gaps(Encoding::MFM, rate, 0);
            // Worked out last, from a layout that already has its sectors and other gaps.
            l.gaps.gap3 = relaid_gap3(l);
            disk->track(c, h) = build_track(l);
        }
    disk->wide_tracks = pitch_is_48tpi(cylinders);
    return disk;
}


const Format CQM_FORMAT = {
    .id = ImageFormat::CQM,
    .name = "CopyQM",
    .kind = "CopyQM",
    .extensions = ".cqm",
    .recovery_extension = ".hfe",
    .identify_by = IdentifyBy::HEADER,
    .identify = is_cqm,
    .size_cap = 8 * MIB,
    .load = cqm_load,
    .save = nullptr,
    .capacity = {},  // holds nothing: never written
};

}  // namespace pc
