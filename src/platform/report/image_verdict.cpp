// Verdicts and standard geometries; see image_verdict.h.
#include "platform/report/image_verdict.h"

#include <vector>

namespace pc {

namespace {

bool track_is_standard(const TrackAnalysis& t, const StandardGeometry& g) {
    if (!t.anomalies.empty() || t.revolutions.empty() || t.rate_kbps != g.rate_kbps || t.rpm != g.rpm ||
        t.encoding != Encoding::MFM)
        return false;
    const std::vector<FieldInfo>& fs = t.revolutions[0].fields;
    if (static_cast<int>(fs.size()) != g.sectors) return false;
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
        if (g.cylinders != d.cylinders || g.heads != d.heads || a.cylinders != g.cylinders) continue;
        bool all = static_cast<int>(a.tracks.size()) == g.cylinders * g.heads;
        for (std::size_t i = 0; all && i < a.tracks.size(); ++i) all = track_is_standard(a.tracks[i], g);
        if (all) return &g;
    }
    return nullptr;
}

const StandardGeometry* nearest_geometry(const Disk& d, const DiskAnalysis& a) {
    // The first track with sector IDs says what the disk was formatted as; a disk with none
    // looks like no format at all.
    const TrackAnalysis* first = nullptr;
    for (const TrackAnalysis& t : a.tracks)
        if (!t.revolutions.empty() && !t.revolutions[0].fields.empty()) {
            first = &t;
            break;
        }
    if (!first) return nullptr;
    const std::vector<FieldInfo>& fs = first->revolutions[0].fields;
    int size_code = -1;  // the one most of its IDs carry
    {
        int counts[256] = {};
        int most = 0;
        for (const FieldInfo& f : fs)
            if (f.n >= 0 && f.n < 256 && ++counts[f.n] > most) most = counts[f.n], size_code = f.n;
    }
    auto same_sectors = [&](const StandardGeometry& g) {
        return static_cast<int>(fs.size()) == g.sectors && size_code == g.size_code;
    };
    auto same_speed = [&](const StandardGeometry& g) { return first->rate_kbps == g.rate_kbps && first->rpm == g.rpm; };
    // Its shape: the geometry's cylinders, or a few spare ones past them, as files of track
    // images often carry.
    auto same_shape = [&](const StandardGeometry& g) {
        return g.heads == d.heads && d.cylinders >= g.cylinders && d.cylinders <= g.cylinders + 6;
    };
    const StandardGeometry* by_sectors = nullptr;
    for (const StandardGeometry& g : standard_geometries()) {
        if (!same_shape(g) || !same_sectors(g)) continue;
        if (same_speed(g) && g.cylinders == d.cylinders) return &g;
        if (!by_sectors || (same_speed(g) && !same_speed(*by_sectors))) by_sectors = &g;
    }
    // Written at another rate (a 2.88M disk in an image format whose fastest rate is
    // 500 kbit/s) or with spare cylinders: what its sectors say.
    return by_sectors;
}

Verdict verdict_of(const Disk& d, const DiskAnalysis& a) {
    if (standard_layout_of(d, a)) return Verdict::STANDARD;
    for (const TrackAnalysis& t : a.tracks)
        for (const RevolutionInfo& r : t.revolutions)
            for (const FieldInfo& f : r.fields)
                if (f.id_crc_ok && f.mark != DataMark::NONE && f.data_crc_ok) return Verdict::UNUSUAL;
    return Verdict::UNREADABLE;
}

}  // namespace pc
