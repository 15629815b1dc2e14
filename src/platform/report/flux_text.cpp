// The per-revolution report of a flux disk; see flux_text.h.
#include "platform/report/flux_text.h"

#include <algorithm>

#include "platform/flux/flux.h"
#include "platform/media/text_format.h"

namespace pc {

namespace {

std::string id_list(const RevolutionInfo& rev) {
    if (rev.fields.empty()) return "no sector IDs";
    std::string out = fmt("%zu ID%s:", rev.fields.size(), rev.fields.size() == 1 ? "" : "s");
    for (const FieldInfo& f : rev.fields) {
        out += fmt(" %d.%d.%d.%d", f.c, f.h, f.r, f.n);
        if (!f.id_crc_ok) out += "!id";
        else if (f.mark == DataMark::NONE) out += "-nodata";
        else if (!f.data_crc_ok) out += "!data";
        if (f.mark == DataMark::DELETED) out += "(del)";
    }
    return out;
}

std::string track_text(const TrackAnalysis& t) {
    if (t.not_captured || t.revolutions.empty())
        return fmt("cylinder %d head %d: not captured\n", t.cylinder, t.head) + anomaly_lines(t);
    // In the capture's order, whichever the drive presents now.
    std::vector<const RevolutionInfo*> revs;
    for (const RevolutionInfo& r : t.revolutions) revs.push_back(&r);
    std::sort(revs.begin(), revs.end(), [](const RevolutionInfo* a, const RevolutionInfo* b) { return a->number < b->number; });
    const RevolutionInfo& first = *revs[0];
    std::string out = fmt("cylinder %d head %d: %zu revolution%s", t.cylinder, t.head, revs.size(), revs.size() == 1 ? "" : "s");
    if (!first.formatted)
        out += ", no data found\n";
    else
        out += fmt(", %s at %d kbit/s, %d rpm\n", first.encoding == Encoding::MFM ? "MFM" : "FM", first.rate_kbps,
                   first.drive_rpm);
    for (const RevolutionInfo* r : revs) {
        out += fmt("  revolution %d: ", r->number + 1);
        out += r->timed ? fmt("%.2f rpm", r->rpm) : std::string("no index time");
        out += fmt(", %ld flux transitions", r->flux_transitions);
        if (!r->formatted)
            out += ", unformatted\n";
        else
            out += (r->number > 0 && r->rate_kbps != first.rate_kbps ? fmt(", %d kbit/s", r->rate_kbps) : "") + ", " +
                   id_list(*r) + "\n";
    }
    return out + anomaly_lines(t);
}

}  // namespace

std::string flux_disk_text(const Disk& d, const DiskAnalysis& a) {
    const FluxDisk& f = *d.flux;
    std::string out = fmt("flux sampled at %.4f MHz, %s, %s capture drive at %d rpm%s%s%s\n",
                          f.sample_hz / 1e6, f.index_aligned ? "index-aligned" : "not index-aligned",
                          f.tpi96 ? "96 tpi" : "48 tpi", f.rpm360 ? 360 : 300,
                          f.normalised ? ", normalised" : "", f.step == 2 ? ", every other track read" : "",
                          f.checksum_ok ? "" : ", header checksum wrong");
    if (!f.notes.empty()) out += "notes: " + f.notes.substr(0, f.notes.size() - 2) + "\n";
    out += "IDs are C.H.R.N; !id: ID CRC error, !data: data CRC error, -nodata: no data field\n";
    for (const TrackAnalysis& t : a.tracks)
        if (t.cylinder < d.cylinders && t.head < d.heads) out += track_text(t);
    return out;
}

std::string describe_flux_disk(const Disk& d) { return flux_disk_text(d, analyse_disk(d)); }

}  // namespace pc
