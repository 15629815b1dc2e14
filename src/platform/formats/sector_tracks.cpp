// Helpers of the sector-image formats; see sector_tracks.h.
#include "platform/formats/sector_tracks.h"

#include <algorithm>

#include "platform/flux/flux.h"
#include "platform/media/cells.h"
#include "platform/media/standard_layouts.h"

namespace pc {

int sector_track_rpm(int rate_kbps, int sectors, int size_code) {
    if (rate_kbps == 300) return 360;
    if (rate_kbps == 500 && ((sectors == 15 && size_code == 2) || (sectors == 8 && size_code == 3))) return 360;
    return 300;
}

std::string sector_speed_fault(const char* format, const Track& t, const std::vector<TrackRecord>& recs) {
    if (recs.empty()) return {};
    bool same_size = true;
    for (const TrackRecord& r : recs) same_size = same_size && r.n == recs[0].n;
    Track probe;
    probe.rate_kbps = t.rate_kbps;
    probe.rpm = sector_track_rpm(t.rate_kbps, static_cast<int>(recs.size()), same_size ? recs[0].n : -1);
    if (probe.bits_per_revolution() == t.bits_per_revolution()) return {};
    return std::string(format) + " does not keep the drive speed: this track was written at " +
           std::to_string(t.rpm) + " rpm, it reads back as " + std::to_string(probe.rpm) + " rpm";
}

int fitting_gap3(const TrackLayout& l, int wanted) {
    const int n = static_cast<int>(l.sectors.size());
    if (n == 0) return std::max(wanted, 1);
    const int mark = l.encoding == Encoding::MFM ? 4 : 1;
    long used = l.gaps.gap4a + (l.gaps.index_mark ? l.gaps.sync + mark + l.gaps.gap1 : 0);
    for (const SectorLayout& s : l.sectors) {
        used += l.gaps.sync + mark + 4 + 2 + l.gaps.gap2;
        if (s.has_data) used += l.gaps.sync + mark + sector_bytes(s.n) + 2;
    }
    const long room = track_length_bytes(l.rate_kbps, l.encoding, l.rpm) - used;
    const long widest = room / n;
    return static_cast<int>(std::clamp<long>(std::min<long>(wanted, widest), 1, 255));
}

int relaid_gap3(const TrackLayout& l) {
    const int n = static_cast<int>(l.sectors.size());
    for (const StandardGeometry& g : standard_geometries())
        if (l.encoding == Encoding::MFM && g.rate_kbps == l.rate_kbps && g.rpm == l.rpm && g.sectors == n &&
            n > 0 && g.size_code == l.sectors[0].n)
            return g.gap3_format;
    return fitting_gap3(l, 84);
}

int track_gap3(const Track& t, const std::vector<TrackRecord>& recs, int fallback) {
    const int sync = t.encoding == Encoding::MFM ? 12 : 6;
    for (std::size_t i = 0; i + 1 < recs.size(); ++i) {
        const TrackRecord& a = recs[i];
        if (!a.has_data) continue;
        const long end = a.data_pos + static_cast<long>(a.data.size()) + 2;
        const long gap = recs[i + 1].id_pos - sync - end;
        if (gap >= 0) return static_cast<int>(std::min<long>(gap, 255));
    }
    return fallback;
}

namespace {

constexpr double SECTOR_FLUX_HZ = 40e6;  // the sample clock of the flux made from bytes (below)

// The flux of `n` cells at `rate_kbps` (a grid cell lasts 20000 / rate sample clocks at
// 40 MHz), rounded to whole clocks from the index so that no error builds up, into `out`
// (room for n entries and one per 65536 clocks); the entries written. A loop per cell: out
// of the coverage instrumentation.
std::size_t cells_to_flux(const std::uint8_t* cells, std::size_t n, long long rate_kbps, std::uint16_t* out) {
    std::uint16_t* o = out;
    long long last = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!cells[i]) continue;
        const long long now = (static_cast<long long>(i + 1) * 40000 + rate_kbps) / (2 * rate_kbps);
        long long v = now - last;
        last = now;
        for (; v > 0xFFFF; v -= 0x10000) *o++ = 0;
        *o++ = static_cast<std::uint16_t>(v ? v : 1);
    }
    return static_cast<std::size_t>(o - out);
}

// Flux of a track's bytes: one transition for every cell that holds one.
FluxRevolution flux_of(const Track& t) {
    FluxRevolution r;
    if (t.empty() || t.rate_kbps <= 0) return r;
    const Cells cells = encode_cells(t);
    const long long clocks = (static_cast<long long>(cells.size()) * 40000 + t.rate_kbps) / (2LL * t.rate_kbps);
    r.cells.resize(cells.size() + static_cast<std::size_t>(clocks / 0x10000) + 1);
    r.cells.resize(cells_to_flux(cells.data(), cells.size(), t.rate_kbps, r.cells.data()));
    r.index_ticks = static_cast<std::uint64_t>(clocks);
    return r;
}

}  // namespace

void attach_sector_revolutions(Disk* disk, std::vector<SectorRevolutions> varying) {
    auto flux = std::make_shared<FluxDisk>();
    flux->source = FluxSource::SECTORS;
    flux->sample_hz = SECTOR_FLUX_HZ;
    flux->notes = "sectors stored as several copies: one copy presented on each revolution, ";
    // Only the tracks that vary join the flux: the others stay as they are, and an SCP
    // save lays them out from their bytes.
    for (SectorRevolutions& v : varying) {
        if (v.revs.empty() || v.c < 0 || v.c >= DISK_MAX_CYLINDERS) continue;
        FluxTrack& ft = flux->tracks[static_cast<std::size_t>(v.c * 2 + (v.h & 1))];
        ft.revs.clear();
        ft.decoded.clear();
        for (Track& t : v.revs) {
            ft.revs.push_back(flux_of(t));
            ft.decoded.emplace_back(std::move(t));
        }
    }
    const int cylinders = disk->cylinders, heads = disk->heads;
    const bool wide = disk->wide_tracks;
    flux_attach(disk, std::move(flux));
    // The file's own shape, not the one the tracks alone suggest.
    disk->cylinders = std::max(disk->cylinders, cylinders);
    disk->heads = std::max(disk->heads, heads);
    disk->wide_tracks = wide;
}

std::vector<const Track*> track_revolutions(const Disk& disk, int c, int h) {
    std::vector<const Track*> out;
    const int n = flux_revolution_count(disk, c, h);
    if (n <= 1) {
        out.push_back(&disk.track(c, h));
        return out;
    }
    for (int r = 0; r < n; ++r) out.push_back(&flux_revolution(disk, c, h, r));
    return out;
}

}  // namespace pc
