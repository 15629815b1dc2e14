// Raw sector images; see image_raw.h.
#include "platform/media/image_raw.h"

#include <algorithm>
#include <cstdio>

#include "platform/media/track_codec.h"

namespace pc {

// Turns a plain run of sector bytes into the tracks of a Disk and back. Loading chooses the
// geometry from the byte count alone. The way back goes through raw_layout, which works out the
// formatted extent, looks for a standard geometry with the same counts and rate, has track_fault
// check each track and copies the sectors to their places. The geometry query, the hold test and
// the encoder share that one routine, so they cannot disagree on which disks fit.
bool raw_recognises(const std::string& content) {
    return geometry_for_image_size(static_cast<long>(content.size())) != nullptr;
}

std::unique_ptr<Disk> raw_load(const std::string& content, std::string* error) {
    const StandardGeometry* g = geometry_for_image_size(static_cast<long>(content.size()));
    if (!g) {
        if (error)
            *error = std::to_string(content.size()) +
                     " bytes is not the size of any standard diskette (truncated?)";
        return nullptr;
    }
    // The data goes over as a bare pointer without a length; only the size lookup above ties the
    // buffer to the geometry that says how much is read.
    auto disk = std::make_unique<Disk>(
        standard_disk(*g, reinterpret_cast<const std::uint8_t*>(content.data())));
    return disk;
}

namespace {

std::string track_name(int c, int h) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "cylinder %d head %d", c, h);
    return buf;
}

// Checks one track against the geometry; empty on success, otherwise the reason.
std::string track_fault(const StandardGeometry& g, const Track& t, int c, int h,
                        std::vector<TrackRecord>* out) {
    if (!track_readable(t, g.rate_kbps, Encoding::MFM, g.rpm))
        return track_name(c, h) + " is not a " + g.name + " track (rate or encoding)";
    std::vector<TrackRecord>& recs = *out;
    recs = scan_track(t);
    // Entry 0 stays unused, since sectors are numbered from 1.
    std::vector<bool> seen(static_cast<std::size_t>(g.sectors) + 1, false);
    for (const TrackRecord& r : recs) {
        if (!r.id_crc_ok) return track_name(c, h) + " has an ID with a CRC error";
        // Has to come before the lookup in `seen`, which ends at g.sectors: on an 18-sector track
        // an R of 200 would index past its end.
        if (r.c != c || r.h != h || r.n != g.size_code || r.r < 1 || r.r > g.sectors)
            return track_name(c, h) + " has a sector ID a sector image cannot hold";
        if (seen[r.r]) return track_name(c, h) + " has a sector twice";
        if (!r.has_data || r.deleted || !r.data_crc_ok)
            return track_name(c, h) + " has an unreadable or deleted sector";
        seen[r.r] = true;
    }
    for (int r = 1; r <= g.sectors; ++r)
        if (!seen[static_cast<std::size_t>(r)]) return track_name(c, h) + " misses a sector";
    return {};
}

bool track_has_ids(const Track& t) {
    if (t.empty()) return false;
    const int size = static_cast<int>(t.size());
    for (int p = 0; p < size; ++p) {
        auto next = std::find(t.marks.begin() + p, t.marks.end(), std::uint8_t{1});
        if (next == t.marks.end()) return false;
        // Jumps straight to the mark found; the loop's ++p then moves past it, so the same mark is
        // not looked at twice.
        p = static_cast<int>(next - t.marks.begin());
        if (mark_at(t, p, nullptr) == MarkKind::ID) return true;
    }
    return false;
}

}  // namespace

namespace {

// The geometry of the disk as a sector image sees it; with `image`, also its content.
const StandardGeometry* raw_layout(const Disk& disk, std::string* why, std::string* image) {
    // What is formatted decides the geometry: the highest cylinder and head that hold IDs.
    int cylinders = 0, heads = 1;
    // A gap does not end the count: with cylinders 0-39 and 79 formatted the result is 80, and the
    // empty tracks between are then refused by track_fault.
    for (int c = 0; c < DISK_MAX_CYLINDERS; ++c)
        for (int h = 0; h < 2; ++h)
            if (track_has_ids(disk.track(c, h))) {
                cylinders = c + 1;
                if (h == 1) heads = 2;
            }
    const Track& first = disk.track(0, 0);
    int sectors = static_cast<int>(scan_track(first).size());
    for (const StandardGeometry& g : standard_geometries()) {
        if (g.cylinders != cylinders || g.heads != heads || g.sectors != sectors) continue;
        // Another rate or speed only moves on to the next geometry. Once the first track matches,
        // a fault on any track ends the search.
        if (!track_readable(first, g.rate_kbps, Encoding::MFM, g.rpm)) continue;
        const int bytes = sector_bytes(g.size_code);
        if (image) image->assign(static_cast<std::size_t>(g.image_bytes), '\0');
        for (int c = 0; c < g.cylinders; ++c)
            for (int h = 0; h < g.heads; ++h) {
                std::vector<TrackRecord> recs;
                std::string fault = track_fault(g, disk.track(c, h), c, h, &recs);
                if (!fault.empty()) {
                    if (why) *why = fault;
                    return nullptr;
                }
                if (!image) continue;
                for (const TrackRecord& r : recs) {
                    // Placed by sector number, so the order on the track does not matter. With 2
                    // heads, 18 sectors and 512 bytes, cylinder 1 head 0 sector 3 lands at
                    // ((1*2+0)*18+2)*512 = 19456.
                    std::size_t off = static_cast<std::size_t>(
                        ((c * g.heads + h) * g.sectors + (r.r - 1)) * bytes);
                    image->replace(off, static_cast<std::size_t>(bytes),
                                   reinterpret_cast<const char*>(r.data.data()), r.data.size());
                }
            }
        return &g;
    }
    if (why)
        *why = "the disk (" + std::to_string(cylinders) + " cylinders, " +
               std::to_string(heads) + " heads, " + std::to_string(sectors) +
               " sectors on the first track) is no standard sector image geometry";
    return nullptr;
}

}  // namespace

const StandardGeometry* raw_geometry_of(const Disk& disk, std::string* why) {
    return raw_layout(disk, why, nullptr);
}

bool raw_can_hold(const Disk& disk, std::string* why) { return raw_geometry_of(disk, why) != nullptr; }

// `out` may be partly filled when a later track fails, so it counts only when the result is true.
bool raw_encode(const Disk& disk, std::string* out, std::string* error) {
    return raw_layout(disk, error, out) != nullptr;
}

}  // namespace pc
