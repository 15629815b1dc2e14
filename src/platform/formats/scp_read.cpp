// SCP reading; see scp.h.
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/formats/scp.h"
#include "platform/formats/scp_checksum.h"

namespace pc {

namespace {

constexpr std::size_t HEADER = 0x10;
constexpr int TABLE_ENTRIES = 168;
enum : std::uint8_t {
    F_INDEX = 0x01, F_TPI96 = 0x02, F_RPM360 = 0x04, F_NORMALISED = 0x08, F_READWRITE = 0x10,
    F_FOOTER = 0x20, F_EXTENDED = 0x40,
};

std::uint32_t le32(const std::string& s, std::size_t off) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[off])) |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[off + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[off + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[off + 3])) << 24;
}
std::uint8_t u8(const std::string& s, std::size_t off) { return static_cast<std::uint8_t>(s[off]); }

// `count` cells from `p`: 16-bit big-endian, or 8-bit where 0 stands for 256.
void read_cells(const unsigned char* p, std::size_t count, std::size_t cell_bytes, std::uint16_t* out) {
    if (cell_bytes == 2) {
        std::size_t k = 0;
        if constexpr (std::endian::native == std::endian::little)
            for (; k + 4 <= count; k += 4) {  // four cells a load, each one's two bytes swapped
                std::uint64_t x;
                std::memcpy(&x, p + 2 * k, 8);
                x = (x & 0x00FF00FF00FF00FFULL) << 8 | (x >> 8 & 0x00FF00FF00FF00FFULL);
                std::memcpy(out + k, &x, 8);
            }
        for (; k < count; ++k) out[k] = static_cast<std::uint16_t>(p[2 * k] << 8 | p[2 * k + 1]);
    } else
        for (std::size_t k = 0; k < count; ++k) out[k] = p[k] ? p[k] : 256;
}

}  // namespace

bool scp_identify(const std::string& c) { return c.size() >= 3 && c.compare(0, 3, "SCP") == 0; }

std::unique_ptr<Disk> scp_load(const std::string& f, std::string* error) {
    auto bad = [&](const std::string& why) -> std::unique_ptr<Disk> {
        if (error) *error = "not a usable SCP image: " + why;
        return nullptr;
    };
    if (!scp_identify(f) || f.size() < HEADER) return bad("no SCP header");
    const int revs = u8(f, 5);
    const std::uint8_t flags = u8(f, 8);
    const int width = u8(f, 9);
    const int sides = u8(f, 10);
    const int resolution = u8(f, 11);
    if (revs == 0) return bad("no revolutions per track");
    if (width != 0 && width != 16 && width != 8) return bad(std::to_string(width) + "-bit flux cells");
    const std::size_t table = flags & F_EXTENDED ? 0x80 : HEADER;
    if (f.size() < table + 4 * TABLE_ENTRIES) return bad("track table cut short");

    // The track table holds as many tracks as the file names (up to the highest entry), not
    // the 336 a capture can hold: building and freeing empty tracks was a good part of the
    // cost of a small file.
    int highest = -1;
    for (int i = 0; i < TABLE_ENTRIES; ++i)
        if (le32(f, table + 4 * static_cast<std::size_t>(i)) != 0) highest = i;
    auto flux = std::make_shared<FluxDisk>(static_cast<std::size_t>(highest + 1));
    FluxDisk& d = *flux;
    d.source = FluxSource::SCP;
    d.sample_hz = 40e6 / (resolution + 1);
    d.disk_type = u8(f, 4);
    d.index_aligned = flags & F_INDEX;
    d.tpi96 = flags & F_TPI96;
    d.rpm360 = flags & F_RPM360;
    d.normalised = flags & F_NORMALISED;
    d.read_only = !(flags & F_READWRITE);
    d.footer = flags & F_FOOTER;
    d.extended = flags & F_EXTENDED;
    const std::uint32_t sum = scp_byte_sum(f, HEADER);
    d.checksum_ok = le32(f, 0x0C) == 0 || sum == le32(f, 0x0C);
    if (!d.checksum_ok) d.notes += "the header checksum does not match the file; ";

    const std::size_t cell_bytes = width == 8 ? 1 : 2;
    // Revolutions may not share flux data: all of them together hold no more cells than the
    // file has room for, so a table of overlapping entries cannot make the disk outgrow it.
    std::size_t budget = f.size() / cell_bytes;
    std::vector<int> present;
    int even = 0, odd = 0;
    // Where each kept revolution's cells lie in the file, read once the table is walked.
    struct Cells {
        std::size_t track = 0, rev = 0, data = 0, count = 0;
    };
    std::vector<Cells> cells;
    for (int i = 0; i < TABLE_ENTRIES; ++i) {
        const std::uint32_t off = le32(f, table + 4 * static_cast<std::size_t>(i));
        if (off == 0) continue;
        const std::string where = "track " + std::to_string(i);
        const std::size_t head_end = static_cast<std::size_t>(off) + 4 + 12 * static_cast<std::size_t>(revs);
        if (off < table + 4 * TABLE_ENTRIES || head_end > f.size()) {
            d.notes += where + " lies outside the file; ";
            continue;
        }
        if (f.compare(off, 3, "TRK") != 0 || u8(f, off + 3) != i) {
            d.notes += where + " has no track header; ";
            continue;
        }
        FluxTrack t;
        t.revs.reserve(static_cast<std::size_t>(revs));
        std::vector<std::size_t> starts;  // of the revolutions so far that hold flux
        for (int r = 0; r < revs; ++r) {
            const std::size_t e = off + 4 + 12 * static_cast<std::size_t>(r);
            FluxRevolution rev;
            rev.index_ticks = le32(f, e);
            std::size_t count = le32(f, e + 4);
            const std::size_t data = static_cast<std::size_t>(off) + le32(f, e + 8);
            // A revolution whose flux starts where an earlier one's does is a copy of it.
            for (std::size_t q = 0; q < starts.size() && count; ++q)
                if (starts[q] == data) {
                    d.notes += where + " revolutions " + std::to_string(q + 1) + " and " + std::to_string(r + 1) +
                               " share one flux data offset; ";
                    break;
                }
            starts.push_back(count ? data : SIZE_MAX);
            if (data > f.size()) count = 0;
            if (count > (f.size() - std::min(data, f.size())) / cell_bytes) {
                d.notes += where + " revolution " + std::to_string(r + 1) + " runs past the end of the file; ";
                count = (f.size() - data) / cell_bytes;
            }
            if (count > budget) {
                d.notes += where + " revolution " + std::to_string(r + 1) + " repeats flux of others; ";
                count = 0;
            }
            budget -= count;
            t.revs.push_back(std::move(rev));
            cells.push_back({0, 0, data, count});
        }
        // Empty revolutions at the end are placeholders; a first revolution not cued at the
        // index is only the way to it.
        while (!t.revs.empty() && (cells.back().count == 0 || t.revs.back().index_ticks == 0) && t.revs.size() > 1) {
            t.revs.pop_back();
            cells.pop_back();
        }
        if (!d.index_aligned && t.revs.size() > 1) {
            t.revs.erase(t.revs.begin());
            cells.erase(cells.begin() + static_cast<std::ptrdiff_t>(cells.size() - t.revs.size() - 1));
        }
        if (t.revs.size() == 1 && cells.back().count == 0) {
            cells.resize(cells.size() - 1);
            continue;
        }
        (i & 1 ? odd : even) += 1;
        for (std::size_t r = 0; r < t.revs.size(); ++r) {
            Cells& c = cells[cells.size() - t.revs.size() + r];
            c.track = static_cast<std::size_t>(i);
            c.rev = r;
        }
        d.tracks[static_cast<std::size_t>(i)] = std::move(t);
        present.push_back(i);
    }
    // A single-sided file that numbers its tracks one after another.
    if ((sides == 1 || sides == 2) && even && odd) {
        std::vector<FluxTrack> moved(2 * d.tracks.size());
        for (int i : present)
            moved[static_cast<std::size_t>(i * 2 + sides - 1)] = std::move(d.tracks[static_cast<std::size_t>(i)]);
        d.tracks = std::move(moved);
        for (Cells& c : cells) c.track = c.track * 2 + static_cast<std::size_t>(sides - 1);
    }
    if (present.empty()) return bad("no track holds flux");
    // The cells of every revolution read on the free cores, each into storage of its own
    // size (a revolution's cells are most of the file).
    std::atomic<std::size_t> next{0};
    flux_parallel(cells.size(), [&] {
        for (std::size_t k; (k = next.fetch_add(1)) < cells.size();) {
            const Cells& c = cells[k];
            FluxCells& out = d.tracks[c.track].revs[c.rev].cells;
            out.resize(c.count);
            read_cells(reinterpret_cast<const unsigned char*>(f.data()) + c.data, c.count, cell_bytes, out.data());
        }
    });
    auto disk = std::make_unique<Disk>();
    flux_attach(disk.get(), flux);
    return disk;
}

}  // namespace pc
