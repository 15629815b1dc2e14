// Verdicts and standard geometries; see image_verdict.h.
#include "platform/report/image_verdict.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace pc {

namespace {

// Only the first revolution's fields are looked at. The order of the sectors on the track is free,
// so an interleaved track passes: the field count equals the geometry's sectors, each number lies
// in 1 to that count and none repeats, so each number is there exactly once.
bool track_is_standard(const TrackAnalysis& t, const StandardGeometry& g) {
    if (!t.anomalies.empty() || t.revolutions.empty() || t.rate_kbps != g.rate_kbps || t.rpm != g.rpm ||
        t.encoding != Encoding::MFM)
        return false;
    const std::vector<FieldInfo>& fs = t.revolutions[0].fields;
    if (static_cast<int>(fs.size()) != g.sectors) return false;
    // One slot more than there are sectors, because sector numbers start at 1 and index the vector
    // directly; slot 0 stays unused.
    std::vector<bool> seen(static_cast<std::size_t>(g.sectors) + 1, false);
    for (const FieldInfo& f : fs) {
        // The range test on the sector number has to come before the lookup in `seen`: it keeps an
        // ID numbered 0 or past the last sector from indexing outside the vector.
        if (f.c != t.cylinder || f.h != t.head || f.n != g.size_code || f.r < 1 || f.r > g.sectors ||
            seen[static_cast<std::size_t>(f.r)])
            return false;
        seen[static_cast<std::size_t>(f.r)] = true;
    }
    return true;
}

}  // namespace

// The JSON reports write these words as the value of "verdict", so changing one changes their
// output.
const char* verdict_name(Verdict v) {
    return v == Verdict::STANDARD ? "standard" : v == Verdict::UNUSUAL ? "unusual" : "unreadable";
}

// Geometries are tried in table order and the first that fits wins. Both the disk's own cylinder
// count and the one the analysis found must equal the geometry's.
const StandardGeometry* standard_layout_of(const Disk& d, const DiskAnalysis& a) {
    for (const StandardGeometry& g : standard_geometries()) {
        if (g.cylinders != d.cylinders || g.heads != d.heads || a.cylinders != g.cylinders) continue;
        // The track count is compared first, so an analysis that lists too few tracks cannot pass
        // on those it has: 80 cylinders with 2 heads need 160 entries. The loop ends at the first
        // track that fails.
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
    // Tracks without a revolution or without IDs are passed over, which is also what lets the code
    // below read `revolutions[0]` of the track found.
    for (const TrackAnalysis& t : a.tracks)
        if (!t.revolutions.empty() && !t.revolutions[0].fields.empty()) {
            first = &t;
            break;
        }
    if (!first) return nullptr;
    const std::vector<FieldInfo>& fs = first->revolutions[0].fields;
    int size_code = -1;  // the one most of its IDs carry
    {
        // The range test guards the array index. Only a strictly higher count replaces the choice,
        // so on a tie the code that got there first stays: IDs with codes 2, 3, 3, 2 give 3, which
        // reaches two before 2 does.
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
        // For a geometry of 80 cylinders, disks of 80 to 86 fit; 79 or 87 do not.
        return g.heads == d.heads && d.cylinders >= g.cylinders && d.cylinders <= g.cylinders + 6;
    };
    const StandardGeometry* by_sectors = nullptr;
    for (const StandardGeometry& g : standard_geometries()) {
        if (!same_shape(g) || !same_sectors(g)) continue;
        // An exact match of speed and cylinders ends the search at once; anything less is only
        // remembered, as a later entry may still match exactly.
        if (same_speed(g) && g.cylinders == d.cylinders) return &g;
        // The first candidate is kept until one at the track's own rate and rpm turns up. After
        // that nothing replaces it, so among equals the table's order decides.
        if (!by_sectors || (same_speed(g) && !same_speed(*by_sectors))) by_sectors = &g;
    }
    // Written at another rate (a 2.88M disk in an image format whose fastest rate is
    // 500 kbit/s) or with spare cylinders: what its sectors say.
    return by_sectors;
}

// The expected count is set before the early return, so a track without revolutions still reports
// its missing sectors, as 0 of 18 for a geometry of 18.
SectorCount track_sectors(const TrackAnalysis& t, const StandardGeometry* g) {
    SectorCount n;
    if (g) n.expected = g->sectors;
    if (t.revolutions.empty()) return n;
    // A good ID is required in any case. The data may then read in the field itself or, failing
    // that, on any one of the revolutions listed for it.
    auto readable = [](const FieldInfo& f) {
        if (!f.id_crc_ok) return false;
        if (f.mark != DataMark::NONE && f.data_crc_ok) return true;
        for (SectorResult r : f.by_revolution)
            if (r == SectorResult::GOOD) return true;
        return false;
    };
    std::vector<std::uint32_t> seen;
    for (const FieldInfo& f : t.revolutions[0].fields) {
        // Unreadable copies are dropped before they are recorded, so a bad first copy of a sector
        // does not hide a good one later on the track.
        if (!readable(f)) continue;
        // With cylinder, head and size code fixed and the number held to the geometry's range, the
        // good count cannot exceed the expected one.
        if (g && (f.c != t.cylinder || f.h != t.head || f.n != g->size_code || f.r < 1 || f.r > g->sectors)) continue;
        // The four ID bytes packed into one number to compare: cylinder 1, head 0, sector 5, size
        // code 2 give 0x01000502.
        const std::uint32_t id = static_cast<std::uint32_t>(f.c << 24 | f.h << 16 | f.r << 8 | f.n);
        if (std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
        seen.push_back(id);
        ++n.good;
    }
    return n;
}

namespace {

std::string place(const TrackAnalysis& t) { return std::to_string(t.cylinder) + "." + std::to_string(t.head); }

// "on 3 tracks (0.0, 1.1, 5.0)", at most the first eight named.
std::string on_tracks(const std::vector<const TrackAnalysis*>& ts) {
    std::string out = "on " + std::to_string(ts.size()) + (ts.size() == 1 ? " track (" : " tracks (");
    // Nine tracks give the count 9, eight places and then ", ...".
    for (std::size_t i = 0; i < ts.size() && i < 8; ++i) out += (i ? ", " : "") + place(*ts[i]);
    if (ts.size() > 8) out += ", ...";
    return out + ")";
}

// What keeps a track without anomalies from the geometry's layout, or empty.
std::string unlike(const TrackAnalysis& t, const StandardGeometry& g) {
    // The tests run in order and only the first difference is told, so a track with both another
    // rate and another rpm is described by its rate. This one comes first because the later ones
    // read `revolutions[0]`.
    if (!t.formatted || t.revolutions.empty()) return "unformatted";
    if (t.encoding != Encoding::MFM) return "FM";
    if (t.rate_kbps != g.rate_kbps) return std::to_string(t.rate_kbps) + " kbit/s";
    if (t.rpm != g.rpm) return std::to_string(t.rpm) + " rpm";
    const std::vector<FieldInfo>& fs = t.revolutions[0].fields;
    if (static_cast<int>(fs.size()) != g.sectors) return std::to_string(fs.size()) + " sectors";
    for (const FieldInfo& f : fs)
        if (f.n != g.size_code) return "size code " + std::to_string(f.n);
    // The count is known to be right by now, so a repeated or out-of-range number means that
    // another one is missing.
    std::vector<bool> seen(static_cast<std::size_t>(g.sectors) + 1, false);
    for (const FieldInfo& f : fs) {
        if (f.r < 1 || f.r > g.sectors || seen[static_cast<std::size_t>(f.r)]) return "sector numbers other than 1 to " + std::to_string(g.sectors);
        seen[static_cast<std::size_t>(f.r)] = true;
    }
    return {};
}

}  // namespace

// The geometry is settled first, since the sector totals and most reasons are measured against it;
// the reasons are gathered only once the standard verdict is ruled out.
Judgement judge_disk(const Disk& d, const DiskAnalysis& a, const std::vector<std::string>& notes) {
    Judgement j;
    const StandardGeometry* layout = standard_layout_of(d, a);
    j.looks_like = layout ? layout : nearest_geometry(d, a);
    const StandardGeometry* g = j.looks_like;
    for (const TrackAnalysis& t : a.tracks) {
        // Tracks past the geometry are left out so that the good count compares with the expected
        // one; without a geometry all tracks count.
        if (g && (t.cylinder >= g->cylinders || t.head >= g->heads)) continue;
        const SectorCount n = track_sectors(t, g);
        j.sectors.good += n.good;
    }
    // Taken from the geometry, not from the tracks listed, so absent tracks count as missing: 18
    // sectors, 80 cylinders and 2 heads expect 2880.
    if (g) j.sectors.expected = g->sectors * g->cylinders * g->heads;
    bool any_reads = false;
    // Counted without the geometry on purpose: a disk whose sectors read but fit no standard
    // layout is unusual, not unreadable.
    for (const TrackAnalysis& t : a.tracks) any_reads = any_reads || track_sectors(t, nullptr).good > 0;
    // A standard layout in a file with reader notes goes on below: `looks_like` still names the
    // layout, but `standard` stays null.
    if (layout && notes.empty()) {
        j.verdict = Verdict::STANDARD;
        j.standard = layout;
        return j;
    }
    j.verdict = any_reads ? Verdict::UNUSUAL : Verdict::UNREADABLE;
    // Why: the file first, then the disk's shape, the anomalies kind by kind, then tracks
    // that keep to no layout of the geometry though nothing on them is amiss.
    if (!notes.empty())
        j.reasons.push_back("the file is damaged or inconsistent: " + std::to_string(notes.size()) + " reader note" +
                            (notes.size() == 1 ? "" : "s") + " (" + notes[0] + (notes.size() > 1 ? "; ..." : "") + ")");
    if (!g) {
        j.reasons.push_back(a.tracks.empty() || !any_reads ? "no track holds a sector that reads"
                                                           : "no standard geometry has the sectors of its first formatted track");
    } else if (g->cylinders != d.cylinders || g->heads != d.heads) {
        j.reasons.push_back(std::to_string(d.cylinders) + " cylinders and " + std::to_string(d.heads) + " head" +
                            (d.heads == 1 ? "" : "s") + ", where " + g->name + " has " + std::to_string(g->cylinders) +
                            " and " + std::to_string(g->heads));
    }
    // Kinds found on the same tracks are one reason: "bad data CRC and deleted data on ...".
    std::vector<std::pair<std::vector<const TrackAnalysis*>, std::vector<const char*>>> by_tracks;
    // The reasons follow the numeric order of the anomaly kinds, which must run from 0 to
    // ANOMALY_KINDS - 1 for the casts to hold.
    for (int k = 0; k < ANOMALY_KINDS; ++k) {
        std::vector<const TrackAnalysis*> ts;
        for (const TrackAnalysis& t : a.tracks)
            if (t.has(static_cast<AnomalyKind>(k))) ts.push_back(&t);
        if (ts.empty()) continue;
        // Each list is filled in the order of `a.tracks`, so two kinds found on the same tracks
        // have equal pointer lists.
        auto same = std::find_if(by_tracks.begin(), by_tracks.end(), [&](const auto& e) { return e.first == ts; });
        // The iterator is taken again after the push, which may have moved the vector's storage.
        if (same == by_tracks.end()) by_tracks.push_back({ts, {}}), same = by_tracks.end() - 1;
        same->second.push_back(anomaly_text(static_cast<AnomalyKind>(k)));
    }
    for (const auto& [ts, kinds] : by_tracks) {
        std::string what;
        // Joins as "a", "a and b" or "a, b and c".
        for (std::size_t i = 0; i < kinds.size(); ++i)
            what += std::string(i == 0 ? "" : i + 1 == kinds.size() ? " and " : ", ") + kinds[i];
        j.reasons.push_back(what + " " + on_tracks(ts));
    }
    if (g) {
        std::vector<const TrackAnalysis*> ts;
        std::string first;
        for (const TrackAnalysis& t : a.tracks) {
            // Tracks with anomalies were named above, and those past the geometry have no layout
            // to be compared with.
            if (!t.anomalies.empty() || t.cylinder >= g->cylinders || t.head >= g->heads) continue;
            const std::string why = unlike(t, *g);
            if (why.empty()) continue;
            if (ts.empty()) first = why;
            ts.push_back(&t);
        }
        if (!ts.empty())
            j.reasons.push_back(std::string("a layout unlike ") + g->name + "'s " + on_tracks(ts) + " (the first: " + first + ")");
    }
    // Keeps the promise that a verdict other than standard comes with at least one reason.
    if (j.reasons.empty()) j.reasons.push_back("tracks past the geometry's last");
    return j;
}

}  // namespace pc
