// The standard PC geometries and the tracks a PC format writes for them.
#include "platform/media/standard_layouts.h"

#include <numeric>

namespace pc {

// Maps image sizes and names to disk geometries and builds formatted tracks and whole disks from
// them. A lookup returns a pointer into one constant table, or the preferred geometry when its
// size fits. To build a disk, each track gets its slice of the raw image, the sector numbers are
// put in their physical order, and the finished layout goes to the track encoder. The preferred
// geometry is the only state that changes, and it affects lookups by size alone.
const std::vector<StandardGeometry>& standard_geometries() {
    // Built on first use and never altered, so pointers to its entries stay valid while the
    // program runs. The byte count of a row has to equal cylinders x heads x sectors x sector
    // size, as 80 x 2 x 18 x 512 = 1474560, since lookups by size trust it.
    static const std::vector<StandardGeometry> table = {
        // 5.25" single-sided, 8 sectors (the first PC diskettes)
        {"160K", 163840, 40, 1, 8, 2, 250, 300, 0x50, 0x2A, 1, 0},
        // 5.25" single-sided, 9 sectors
        {"180K", 184320, 40, 1, 9, 2, 250, 300, 0x50, 0x2A, 1, 0},
        // 5.25" double-sided, 8 sectors
        {"320K", 327680, 40, 2, 8, 2, 250, 300, 0x50, 0x2A, 1, 0},
        // 5.25" double-sided double density
        {"360K", 368640, 40, 2, 9, 2, 250, 300, 0x50, 0x2A, 1, 0},
        // 3.5" double density
        {"720K", 737280, 80, 2, 9, 2, 250, 300, 0x50, 0x2A, 1, 0},
        // 5.25" high density, in a 360 rpm drive
        {"1.2M", 1228800, 80, 2, 15, 2, 500, 360, 0x54, 0x1B, 1, 0},
        // 3.5" high density
        {"1.44M", 1474560, 80, 2, 18, 2, 500, 300, 0x6C, 0x1B, 1, 0},
        // 3.5" high density, distribution format: 21 sectors, interleave 2, skew 3
        {"1.68M", 1720320, 80, 2, 21, 2, 500, 300, 0x0C, 0x1C, 2, 3},
        // 3.5" extra density, perpendicular recording at 1 Mbit/s
        {"2.88M", 2949120, 80, 2, 36, 2, 1000, 300, 0x54, 0x1B, 1, 0},
        // Extended formats on double-density media: ten sectors, up to 83 cylinders
        {"800K", 819200, 80, 2, 10, 2, 250, 300, 0x1E, 0x2A, 1, 0},
        {"820K", 839680, 82, 2, 10, 2, 250, 300, 0x1E, 0x2A, 1, 0},
        {"830K", 849920, 83, 2, 10, 2, 250, 300, 0x1E, 0x2A, 1, 0},
        // ... and on high-density 3.5" media
        {"1476K", 1511424, 82, 2, 18, 2, 500, 300, 0x6C, 0x1B, 1, 0},
        {"1494K", 1529856, 83, 2, 18, 2, 500, 300, 0x6C, 0x1B, 1, 0},
        {"1.6M", 1638400, 80, 2, 20, 2, 500, 300, 0x28, 0x1B, 1, 0},
        {"1.72M", 1763328, 82, 2, 21, 2, 500, 300, 0x0C, 0x25, 1, 0},
        {"1.743M", 1784832, 83, 2, 21, 2, 500, 300, 0x0C, 0x25, 1, 0},
    };
    return table;
}

namespace {
// Not owned: what it points to has to stay alive while it is set, as table entries do.
const StandardGeometry* preferred_raw = nullptr;
}  // namespace

void prefer_raw_geometry(const StandardGeometry* g) { preferred_raw = g; }
const StandardGeometry* preferred_raw_geometry() { return preferred_raw; }

const StandardGeometry* geometry_for_image_size(long bytes) {
    if (preferred_raw && preferred_raw->image_bytes == bytes) return preferred_raw;
    for (const StandardGeometry& g : standard_geometries())
        if (g.image_bytes == bytes) return &g;
    return nullptr;
}

// The match is exact and case-sensitive: "1.44M" is found, "1.44m" gives null.
const StandardGeometry* geometry_by_name(const std::string& name) {
    for (const StandardGeometry& g : standard_geometries())
        if (name == g.name) return &g;
    return nullptr;
}

TrackGaps standard_gaps(Encoding enc, int rate_kbps, int gap3) {
    TrackGaps g = controller_gaps(enc, rate_kbps, gap3);
    if (enc == Encoding::MFM && rate_kbps >= 1000) g.gap2 = 41;
    return g;
}

std::vector<int> sector_order(const StandardGeometry& g, int c) {
    const int s = g.sectors;
    // 0 marks a free slot, which works because sector numbers start at 1.
    std::vector<int> slot(static_cast<std::size_t>(s), 0);
    // Place sectors 1..S every `interleave` slots, moving on to the next free slot.
    int pos = (g.skew * c) % s;
    // With 21 sectors, interleave 2 and skew 3, cylinder 1 starts at slot 3: sectors 1 to 9 take
    // slots 3 to 19, sector 10 wraps to slot 0, and sector 21 lands in slot 1. The search for a
    // free slot matters when the steps meet a taken one, as with 10 sectors and interleave 2,
    // where sector 6 comes back to slot 0 and moves to 1. It ends because fewer than S slots are
    // taken at that point.
    for (int r = 1; r <= s; ++r) {
        while (slot[static_cast<std::size_t>(pos)] != 0) pos = (pos + 1) % s;
        slot[static_cast<std::size_t>(pos)] = r;
        pos = (pos + g.interleave) % s;
    }
    return slot;
}

Track standard_track(const StandardGeometry& g, int c, int h, const std::uint8_t* data,
                     std::uint8_t fill) {
    TrackLayout layout;
    layout.rate_kbps = g.rate_kbps;
    layout.rpm = g.rpm;
    layout.encoding = Encoding::MFM;
    layout.gaps = standard_gaps(Encoding::MFM, g.rate_kbps, g.gap3_format);
    layout.fill = fill;
    const int bytes = sector_bytes(g.size_code);
    for (int r : sector_order(g, c)) {
        SectorLayout s;
        s.c = static_cast<std::uint8_t>(c);
        s.h = static_cast<std::uint8_t>(h);
        s.r = static_cast<std::uint8_t>(r);
        s.n = static_cast<std::uint8_t>(g.size_code);
        // The data is picked by sector number, not by slot, so interleave moves a sector on the
        // track but not in the image: sector 3 of 512 bytes is always bytes 1024 to 1535 of
        // `data`.
        if (data) s.data.assign(data + (r - 1) * bytes, data + r * bytes);
        layout.sectors.push_back(std::move(s));
    }
    return build_track(layout);
}

// No length is passed, so a non-null `image` has to hold all the sectors of the geometry.
Disk standard_disk(const StandardGeometry& g, const std::uint8_t* image) {
    Disk d;
    d.heads = g.heads;
    d.cylinders = g.cylinders;
    d.wide_tracks = g.cylinders == 40;
    const long track_bytes = static_cast<long>(g.sectors) * sector_bytes(g.size_code);
    for (int c = 0; c < g.cylinders; ++c)
        for (int h = 0; h < g.heads; ++h) {
            // Tracks follow each other by the geometry's own head count. With two heads and 9216
            // bytes a track, cylinder 1 head 0 is the third track and starts at 18432; with one
            // head, cylinder 1 is the second.
            const std::uint8_t* p = image ? image + (c * g.heads + h) * track_bytes : nullptr;
            d.track(c, h) = standard_track(g, c, h, p);
        }
    return d;
}

}  // namespace pc
