// Raw sector images, and the raw format object; see raw.h.
#include "platform/formats/raw.h"

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <map>
#include <set>

#include "platform/formats/capacity.h"
#include "platform/formats/registry.h"
#include "platform/media/builtin_media.h"
#include "platform/media/track_codec.h"
#include "platform/util/text_format.h"

namespace pc {

bool raw_identify(const std::string& content) {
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
    // Tracks laid out when first read: a look at the image that reads them one at a time
    // holds one track, not the whole disk laid out.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(content.data());
    auto disk = std::make_unique<Disk>(lazy_standard_disk(*g, std::vector<std::uint8_t>(bytes, bytes + content.size())));
    return disk;
}

namespace {

// ID marks on a track (without reading their fields); the marks are found by a byte search,
// as a judgement counts them on every track at every save.
int count_ids(const Track& t) {
    int n = 0;
    const std::uint8_t* m = t.marks.data();
    const std::size_t size = t.marks.size();
    for (std::size_t p = 0; p < size; ++p) {
        const void* next = std::memchr(m + p, 1, size - p);
        if (!next) break;
        p = static_cast<std::size_t>(static_cast<const std::uint8_t*>(next) - m);
        int length = 1;
        const MarkKind kind = mark_at(t, static_cast<int>(p), &length);
        if (kind == MarkKind::ID) ++n;
        // No mark starts inside a whole one (its last byte has its clocks).
        if (kind != MarkKind::NONE && length > 1) p += static_cast<std::size_t>(length - 1);
    }
    return n;
}

// The ID marks of every track (c * 2 + h), and the cylinders and heads that hold IDs: what a
// raw image of the disk would have to cover.
std::vector<int> formatted_extent(const Disk& d, int* cylinders, int* heads) {
    std::vector<int> ids(DISK_MAX_CYLINDERS * 2, 0);
    *cylinders = 0;
    *heads = 1;
    for (int c = 0; c < DISK_MAX_CYLINDERS; ++c)
        for (int h = 0; h < 2; ++h) {
            const Track& t = d.track(c, h);
            int& n = ids[static_cast<std::size_t>(c * 2 + h)];
            n = t.empty() ? 0 : count_ids(t);
            if (n > 0) {
                *cylinders = c + 1;
                if (h == 1) *heads = 2;
            }
        }
    return ids;
}

std::string kbps(int rate) { return std::to_string(rate) + " kbit/s"; }

// What a track lacks to be track (c, h) of geometry g; empty when it is one.
std::string track_fault(const StandardGeometry& g, const Track& t, const std::vector<TrackRecord>& recs, int c,
                        int h) {
    if (t.empty() || recs.empty()) return "unformatted: a raw image holds every sector of its geometry";
    if (t.encoding != Encoding::MFM) return std::string("FM: the tracks of a ") + g.name + " raw image are MFM";
    if (!track_readable(t, g.rate_kbps, Encoding::MFM, g.rpm))
        return "at " + kbps(t.rate_kbps) + " (" + std::to_string(t.rpm) + " rpm): the tracks of a " + g.name +
               " raw image are at " + kbps(g.rate_kbps);
    std::vector<bool> seen(static_cast<std::size_t>(g.sectors) + 1, false);
    std::vector<int> order;
    for (const TrackRecord& r : recs) {
        if (!r.id_crc_ok) return "an ID with a CRC error (sector " + std::to_string(r.r) + ")";
        if (r.c != c || r.h != h)
            return "sector " + std::to_string(r.r) + "'s ID names cylinder " + std::to_string(r.c) + " head " +
                   std::to_string(r.h);
        if (r.n != g.size_code)
            return "sector " + std::to_string(r.r) + " of " + std::to_string(sector_bytes(r.n)) +
                   " bytes: raw images hold " + std::to_string(sector_bytes(g.size_code));
        if (r.r < 1 || r.r > g.sectors)
            return "sector " + std::to_string(r.r) + ": a " + g.name + " raw image holds sectors 1-" +
                   std::to_string(g.sectors);
        if (seen[r.r]) return "sector " + std::to_string(r.r) + " twice";
        if (!r.has_data) return "sector " + std::to_string(r.r) + " has no data field";
        if (r.deleted) return "sector " + std::to_string(r.r) + " has a deleted data mark";
        if (!r.data_crc_ok) return "sector " + std::to_string(r.r) + " has a data CRC error";
        seen[r.r] = true;
        order.push_back(r.r);
    }
    for (int r = 1; r <= g.sectors; ++r)
        if (!seen[static_cast<std::size_t>(r)]) return "sector " + std::to_string(r) + " is missing";
    // The order after the index is the geometry's, wherever the first sector lies.
    std::vector<int> want = sector_order(g, c);
    auto at = std::find(want.begin(), want.end(), order[0]);
    std::rotate(want.begin(), at, want.end());
    if (want != order) return std::string("sectors in another order than a ") + g.name + " raw image lays out";
    return {};
}

}  // namespace

const StandardGeometry* raw_geometry_of(const Disk& disk, std::string* why) {
    int cylinders = 0, heads = 1;
    const std::vector<int> ids = formatted_extent(disk, &cylinders, &heads);
    // Of the geometries that cover exactly what is formatted, the one most tracks match.
    const StandardGeometry* best = nullptr;
    int best_score = -1;
    std::vector<const StandardGeometry*> order;
    if (preferred_raw_geometry()) order.push_back(preferred_raw_geometry());
    for (const StandardGeometry& g : standard_geometries()) order.push_back(&g);
    for (const StandardGeometry* g : order) {
        if (g->cylinders != cylinders || g->heads != heads) continue;
        int score = 0;
        for (int c = 0; c < cylinders; ++c)
            for (int h = 0; h < heads; ++h) {
                const Track& t = disk.track(c, h);
                if (!track_readable(t, g->rate_kbps, Encoding::MFM, g->rpm)) continue;
                if (ids[static_cast<std::size_t>(c * 2 + h)] == g->sectors) ++score;
            }
        if (score > best_score) {
            best = g;
            best_score = score;
        }
    }
    if (!best && why)
        *why = "the disk (" + std::to_string(cylinders) + " cylinders, " + std::to_string(heads) +
               " heads formatted) has no raw image geometry";
    return best;
}

namespace {

// What a raw image cannot hold of each track (c * 2 + h) / of the disk; empty where it
// holds it.
std::vector<std::string> track_faults(const Disk& d) {
    std::vector<std::string> out(DISK_MAX_CYLINDERS * 2);
    const StandardGeometry* g = raw_geometry_of(d, nullptr);
    if (!g) return out;  // said once for the disk
    // A track found whole is kept so beside the disk (for this geometry) while it stays as it
    // is; a fault is worked out again, to be said.
    static const char asker = 0;
    for (int c = 0; c < g->cylinders; ++c)
        for (int h = 0; h < g->heads; ++h) {
            const Track& t = d.track(c, h);
            const std::size_t i = static_cast<std::size_t>(c * 2 + h);
            if (d.judged.find(&asker, g, i, t)) continue;
            out[i] = track_fault(*g, t, scan_track(t), c, h);
            if (out[i].empty()) d.judged.keep(&asker, g, i, t, 0);
        }
    return out;
}

std::string disk_fault(const Disk& d) {
    std::string why;
    const StandardGeometry* g = raw_geometry_of(d, &why);
    if (!g) return why;
    const bool wide = g->cylinders == 40;  // as loading lays a raw image out
    if (wide != d.wide_tracks)
        return std::string("track pitch: a ") + g->name + " raw image is a " + (wide ? "48" : "96 or 135") +
               " tpi disk, this one has " + (d.wide_tracks ? "48" : "96") + " tpi tracks";
    return {};
}

// The geometry a track's round trip lays it out by.
const void* trip_layout(const Disk& d) { return raw_geometry_of(d, nullptr); }

// Track (c, h) as a raw image of geometry `layout` gives it back: its sectors by number, laid
// out as the geometry's track (unchanged outside the geometry, or without one).
Track trip(const Disk& d, int c, int h, const void* layout) {
    const Track& t = d.track(c, h);
    const StandardGeometry* g = static_cast<const StandardGeometry*>(layout);
    if (!g || c >= g->cylinders || h >= g->heads) return t;
    std::vector<std::uint8_t> data(static_cast<std::size_t>(g->sectors * sector_bytes(g->size_code)), 0);
    for (const TrackRecord& r : scan_track(t))
        if (r.r >= 1 && r.r <= g->sectors && r.data.size() == static_cast<std::size_t>(sector_bytes(g->size_code)))
            std::copy(r.data.begin(), r.data.end(), data.begin() + (r.r - 1) * sector_bytes(g->size_code));
    return standard_track(*g, c, h, data.data());
}

// "a raw sector image of N bytes; it reads back as ..." for --convert.
std::string written_as(const std::string& content) {
    std::string out = fmt("a raw sector image of %zu bytes; ", content.size());
    const StandardGeometry* g = geometry_for_image_size(static_cast<long>(content.size()));
    if (g)
        out += fmt("it reads back as a %s PC disk (%d x %d x %d sectors of %d bytes)", g->name, g->cylinders,
                   g->heads, g->sectors, sector_bytes(g->size_code));
    return out;
}

}  // namespace

namespace {

// Track (c, h)'s part of a raw image of geometry g: its sectors by number (block size 1), or
// why it has none (size 0).
TrackBlock sector_block(const StandardGeometry& g, const Track& t, int c, int h) {
    TrackBlock b;
    const int bytes = sector_bytes(g.size_code);
    const std::vector<TrackRecord> recs = scan_track(t);
    const std::string fault = track_fault(g, t, recs, c, h);
    if (!fault.empty() && fault.rfind("sectors in another order", 0) != 0) {
        b.bytes = track_place(c, h) + ": " + fault;
        return b;
    }
    b.bytes.assign(static_cast<std::size_t>(g.sectors * bytes), '\0');
    for (const TrackRecord& r : recs)
        b.bytes.replace(static_cast<std::size_t>((r.r - 1) * bytes), static_cast<std::size_t>(bytes),
                        reinterpret_cast<const char*>(r.data.data()), r.data.size());
    b.size = 1;
    return b;
}

}  // namespace

bool raw_save(const Disk& disk, std::string* out, std::string* error) {
    std::string why;
    const StandardGeometry* g = raw_geometry_of(disk, &why);
    if (!g) {
        if (error) *error = why;
        return false;
    }
    // The parts kept from the last save stand for one geometry: another starts afresh.
    if (disk.saved.tag(BlockKind::RAW_SECTORS) != g) {
        disk.saved.clear(BlockKind::RAW_SECTORS);
        disk.saved.set_tag(BlockKind::RAW_SECTORS, g);
    }
    std::vector<TrackCache::Job> jobs;
    for (int c = 0; c < g->cylinders; ++c)
        for (int h = 0; h < g->heads; ++h) jobs.push_back({static_cast<std::size_t>(c * 2 + h), &disk.track(c, h)});
    disk.saved.refresh(BlockKind::RAW_SECTORS, jobs, [g](const Track& t, std::size_t index) {
        return sector_block(*g, t, static_cast<int>(index / 2), static_cast<int>(index % 2));
    });
    out->clear();
    out->reserve(static_cast<std::size_t>(g->image_bytes));
    for (const TrackCache::Job& j : jobs) {
        const TrackBlock& b = disk.saved.kept(BlockKind::RAW_SECTORS, j.index);
        if (b.size == 0) {
            if (error) *error = b.bytes;
            out->clear();
            return false;
        }
        *out += b.bytes;
    }
    return true;
}

bool raw_save_sectors(const Disk& disk, std::string* out, std::string* why) {
    int cylinders = 0, heads = 1;
    formatted_extent(disk, &cylinders, &heads);
    if (cylinders == 0) {
        if (why) *why = "no track is formatted";
        return false;
    }
    // One sequence of sector numbers and one size on every track up to the last formatted
    // cylinder; the sectors go in the file by number. What most tracks hold is the disk's
    // layout, and every track unlike it is named (not the tracks that merely differ from the
    // first one).
    struct Held {
        std::vector<int> numbers;
        int size = -1;
        bool mixed = false;  // sectors of two sizes
        int other = -1;
    };
    std::vector<Held> held;
    std::map<std::pair<std::vector<int>, int>, int> votes;
    for (int c = 0; c < cylinders; ++c)
        for (int h = 0; h < heads; ++h) {
            Held k;
            std::set<int> these;
            for (const TrackRecord& r : scan_track(disk.track(c, h))) {
                if (!r.id_crc_ok) continue;
                if (k.size < 0) k.size = r.n;
                if (r.n != k.size && !k.mixed) {
                    k.mixed = true;
                    k.other = r.n;
                }
                these.insert(r.r);
            }
            k.numbers.assign(these.begin(), these.end());
            if (!k.mixed && !k.numbers.empty()) ++votes[{k.numbers, k.size}];
            held.push_back(std::move(k));
        }
    std::vector<int> numbers;
    int size = -1, most = 0;
    for (const auto& [layout, count] : votes)
        if (count > most) {
            most = count;
            numbers = layout.first;
            size = layout.second;
        }
    auto sectors_text = [](const std::vector<int>& list, int n) {
        std::string t = std::to_string(list.size()) + " sector" + (list.size() == 1 ? "" : "s") + " of " +
                        std::to_string(sector_bytes(n)) + " bytes";
        // The numbers as runs: "(1-4, 6-9)".
        for (std::size_t i = 0; i < list.size();) {
            std::size_t j = i;
            while (j + 1 < list.size() && list[j + 1] == list[j] + 1) ++j;
            t += (i ? ", " : " (") + std::to_string(list[i]) + (j > i ? "-" + std::to_string(list[j]) : "");
            i = j + 1;
        }
        return list.empty() ? t : t + ")";
    };
    std::vector<std::string> unlike;
    for (int c = 0; c < cylinders; ++c)
        for (int h = 0; h < heads; ++h) {
            const Held& k = held[static_cast<std::size_t>(c * heads + h)];
            if (!k.mixed && k.numbers == numbers && k.size == size) continue;
            std::string what = track_place(c, h);
            if (k.mixed)
                what += " holds sectors of " + std::to_string(sector_bytes(k.size)) + " and " +
                        std::to_string(sector_bytes(k.other)) + " bytes";
            else if (k.numbers.empty())
                what += " holds no sectors";
            else
                what += " holds " + sectors_text(k.numbers, k.size);
            unlike.push_back(what);
        }
    if (!unlike.empty()) {
        if (why) {
            *why = unlike[0];
            for (std::size_t i = 1; i < unlike.size() && i < 3; ++i) *why += "; " + unlike[i];
            if (unlike.size() > 3) *why += "; and " + std::to_string(unlike.size() - 3) + " more tracks";
            *why += size < 0 ? "; no two tracks hold the same sectors"
                             : ", where the other tracks hold " + sectors_text(numbers, size);
        }
        return false;
    }
    const std::size_t bytes = static_cast<std::size_t>(sector_bytes(size));
    out->clear();
    out->reserve(static_cast<std::size_t>(cylinders * heads) * numbers.size() * bytes);
    for (int c = 0; c < cylinders; ++c)
        for (int h = 0; h < heads; ++h) {
            const std::vector<TrackRecord> recs = scan_track(disk.track(c, h));
            for (int r : numbers) {
                std::string data(bytes, '\0');
                for (const TrackRecord& rec : recs)
                    if (rec.id_crc_ok && rec.r == r) {
                        data.replace(0, std::min(bytes, rec.data.size()),
                                     reinterpret_cast<const char*>(rec.data.data()), std::min(bytes, rec.data.size()));
                        break;
                    }
                *out += data;
            }
        }
    return true;
}

const Format RAW_FORMAT = {
    .id = ImageFormat::RAW,
    .name = "raw sector image",
    .kind = "raw sector",
    .extensions = ".img .ima .dsk .flp",
    .recovery_extension = ".img",
    .identify_by = IdentifyBy::SIZE,
    .identify = raw_identify,
    .size_cap = 4 * MIB,  // the largest PC geometry is 2.88 MB
    .load = raw_load,
    .save = raw_save,
    .save_lossy = raw_save_sectors,
    .written_as = written_as,
    .capacity = {
        .holder = "raw",
        .sectors_only = true,
        .rates = {250, 300, 500, 1000},
        .fm = false,
        .max_size_code = 7,
        .id_crc_errors = false,
        .track_faults = track_faults,
        .disk_fault = disk_fault,
        .round_trip = true,
        .trip_layout = trip_layout,
        .trip = trip,
        .table = {
            .rates = "the geometry's",
            .encodings = "MFM",
            .rpm = "the geometry's",
            .cells = "no",
            .gaps = "not kept: sectors only",
            .sizes = "512 bytes",
            .ids = "not held",
            .crc = "not held",
            .deleted = "not held",
            .pitch = "40 cylinders: 48 tpi",
            .revolutions = "one",
        },
    },
};

}  // namespace pc
