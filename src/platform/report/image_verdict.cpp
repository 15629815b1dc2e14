// Verdicts and standard geometries; see image_verdict.h.
#include "platform/report/image_verdict.h"

#include <vector>

namespace pc {

namespace {

// Tests one track against `g` using its first revolution only; the other revolutions count through
// the anomaly list, where a weak area is enough to fail the track. A track without bytes fails as
// well, because its analysis always carries an anomaly.
bool track_is_standard(const TrackAnalysis& t, const StandardGeometry& g) {
    if (!t.anomalies.empty() || t.revolutions.empty() || t.rate_kbps != g.rate_kbps || t.rpm != g.rpm ||
        t.encoding != Encoding::MFM)
        return false;
    const std::vector<FieldInfo>& fs = t.revolutions[0].fields;
    if (static_cast<int>(fs.size()) != g.sectors) return false;
    // Slot 0 stays unused so that sector numbers index directly. The field count equals g.sectors,
    // so numbers within 1..S without a repeat leave no gap: nine fields must be exactly 1 to 9.
    // The range test on f.r has to come before seen[] is read.
    std::vector<bool> seen(static_cast<std::size_t>(g.sectors) + 1, false);
    for (const FieldInfo& f : fs) {
        if (f.c != t.cylinder || f.h != t.head || f.n != g.size_code || f.r < 1 || f.r > g.sectors ||
            seen[static_cast<std::size_t>(f.r)])
            return false;
        seen[static_cast<std::size_t>(f.r)] = true;
    }
    return true;
}

}  // namespace

const char* verdict_name(Verdict v) {
    return v == Verdict::STANDARD ? "standard" : v == Verdict::UNUSUAL ? "unusual" : "unreadable";
}

const StandardGeometry* standard_layout_of(const Disk& d, const DiskAnalysis& a) {
    for (const StandardGeometry& g : standard_geometries()) {
        // a.cylinders exceeds d.cylinders when tracks past the disk's stated end hold bytes, and
        // then no geometry matches.
        if (g.cylinders != d.cylinders || g.heads != d.heads || a.cylinders != g.cylinders) continue;
        // A one-sided disk with bytes on head 1 fails here, since its analysis lists those tracks
        // too.
        bool all = static_cast<int>(a.tracks.size()) == g.cylinders * g.heads;
        for (std::size_t i = 0; all && i < a.tracks.size(); ++i) all = track_is_standard(a.tracks[i], g);
        if (all) return &g;
    }
    return nullptr;
}

const StandardGeometry* nearest_geometry(const Disk& d, const DiskAnalysis& a) {
    const TrackAnalysis* first = a.tracks.empty() ? nullptr : &a.tracks[0];
    auto first_track_fits = [&](const StandardGeometry& g) {
        return first && first->rate_kbps == g.rate_kbps && first->rpm == g.rpm && !first->revolutions.empty() &&
               static_cast<int>(first->revolutions[0].fields.size()) == g.sectors;
    };
    const StandardGeometry* same_shape = nullptr;
    for (const StandardGeometry& g : standard_geometries()) {
        if (g.cylinders != d.cylinders || g.heads != d.heads) continue;
        // The first geometry of the right shape is kept as the fallback in case no first track
        // fits.
        if (!same_shape) same_shape = &g;
        if (first_track_fits(g)) return &g;
    }
    if (same_shape) return same_shape;
    // Files of track images often carry a few spare cylinders past the format's last.
    for (const StandardGeometry& g : standard_geometries())
        if (g.heads == d.heads && d.cylinders > g.cylinders && d.cylinders <= g.cylinders + 6 && first_track_fits(g))
            return &g;
    return nullptr;
}

Verdict verdict_of(const Disk& d, const DiskAnalysis& a) {
    if (standard_layout_of(d, a)) return Verdict::STANDARD;
    // One readable sector on any revolution of any track is enough for UNUSUAL.
    for (const TrackAnalysis& t : a.tracks)
        for (const RevolutionInfo& r : t.revolutions)
            for (const FieldInfo& f : r.fields)
                if (f.id_crc_ok && f.mark != DataMark::NONE && f.data_crc_ok) return Verdict::UNUSUAL;
    return Verdict::UNREADABLE;
}

}  // namespace pc
