// The per-revolution report of a flux disk; see flux_text.h.
#include "platform/report/flux_text.h"

#include <algorithm>

#include "platform/flux/flux.h"
#include "platform/media/track_codec.h"
#include "platform/util/text_format.h"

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
        // Outside the chain above, because a deleted mark can go with an error: a deleted sector
        // with a bad data CRC ends in "!data(del)".
        if (f.mark == DataMark::DELETED) out += "(del)";
    }
    return out;
}

// The IDs of a track that is no revolution of a capture.
std::string id_list(const Track& t) {
    // The IDs come from scanning the track itself, not from an analysis; the suffixes follow the
    // same order as in the other overload, so both kinds of line read alike.
    std::vector<TrackRecord> recs = scan_track(t);
    if (recs.empty()) return "no sector IDs";
    std::string out = fmt("%zu ID%s:", recs.size(), recs.size() == 1 ? "" : "s");
    for (const TrackRecord& r : recs) {
        out += fmt(" %d.%d.%d.%d", r.c, r.h, r.r, r.n);
        if (!r.id_crc_ok) out += "!id";
        else if (!r.has_data) out += "-nodata";
        else if (!r.data_crc_ok) out += "!data";
        if (r.deleted) out += "(del)";
    }
    return out;
}

// A track of a sector image whose sectors have one copy each, beside tracks whose copies
// take turns.
std::string one_copy_text(const Track& t, int c, int h) {
    std::string out = fmt("cylinder %d head %d: 1 revolution", c, h);
    // An empty track returns before its encoding, rate and speed are printed.
    if (t.empty()) return out + ", unformatted\n";
    return out + fmt(", %s at %d kbit/s, %d rpm\n  revolution 1: ", t.encoding == Encoding::MFM ? "MFM" : "FM",
                     t.rate_kbps, t.rpm) + id_list(t) + "\n";
}

// Works from the analysis alone. The early return also guards revs[0] below, which needs at least
// one revolution.
std::string track_text(const TrackAnalysis& t) {
    if (t.not_captured || t.revolutions.empty())
        return fmt("cylinder %d head %d: not captured\n", t.cylinder, t.head) + anomaly_lines(t);
    // In the capture's order, whichever the drive presents now.
    std::vector<const RevolutionInfo*> revs;
    // Only pointers are sorted, so the analysis keeps its own order; they point into t.revolutions
    // and are good only while `t` lives.
    for (const RevolutionInfo& r : t.revolutions) revs.push_back(&r);
    std::sort(revs.begin(), revs.end(), [](const RevolutionInfo* a, const RevolutionInfo* b) { return a->number < b->number; });
    // The lowest-numbered revolution supplies the encoding, rate and drive speed of the track's
    // heading line.
    const RevolutionInfo& first = *revs[0];
    std::string out = fmt("cylinder %d head %d: %zu revolution%s", t.cylinder, t.head, revs.size(), revs.size() == 1 ? "" : "s");
    if (!first.formatted)
        out += ", no data found\n";
    else
        out += fmt(", %s at %d kbit/s, %d rpm\n", first.encoding == Encoding::MFM ? "MFM" : "FM", first.rate_kbps,
                   first.drive_rpm);
    for (const RevolutionInfo* r : revs) {
        // Revolutions are numbered from 0 inside and from 1 in the report. The speed is printed
        // only for a timed one.
        out += fmt("  revolution %d: ", r->number + 1);
        out += r->timed ? fmt("%.2f rpm", r->rpm) : std::string("no index time");
        out += fmt(", %ld flux transitions", r->flux_transitions);
        // A later revolution repeats the data rate only where it differs from the first: after a
        // first at 250, one at 300 adds ", 300 kbit/s" before its IDs.
        if (!r->formatted)
            out += ", unformatted\n";
        else
            out += (r->number > 0 && r->rate_kbps != first.rate_kbps ? fmt(", %d kbit/s", r->rate_kbps) : "") + ", " +
                   id_list(*r) + "\n";
    }
    return out + anomaly_lines(t);
}

}  // namespace

// `d` must be a flux disk, as the result of flux_of is dereferenced at once; `a` must be the
// analysis of the same disk.
std::string flux_disk_text(const Disk& d, const DiskAnalysis& a) {
    const FluxDisk& f = *flux_of(d);
    std::string out;
    const bool scp = f.source == FluxSource::SCP;  // the header flags only an SCP file has
    // Revolutions built from sector copies have no sample clock or capture drive to describe, so
    // this one line replaces the capture's facts.
    if (f.source == FluxSource::SECTORS)  // a sector image whose sectors' copies take turns
        out = "revolutions made from stored sector copies (no flux was captured)\n";
    else
        out = fmt("flux sampled at %.4f MHz, %s, %s capture drive at %d rpm%s%s%s%s%s%s\n", f.sample_hz / 1e6,
                  f.index_aligned ? "index-aligned" : "not index-aligned", f.tpi96 ? "96 tpi" : "48 tpi",
                  f.rpm360 ? 360 : 300, f.normalised ? ", normalised" : "", scp && f.read_only ? ", read-only" : "",
                  scp && f.footer ? ", footer" : "", scp && f.extended ? ", extended header" : "",
                  f.step == 2 ? ", every other track read" : "", f.checksum_ok ? "" : ", header checksum wrong");
    // Non-empty notes are taken to end in a two-character separator, which is cut off: "abc; "
    // prints as "abc".
    if (!f.notes.empty()) out += "notes: " + f.notes.substr(0, f.notes.size() - 2) + "\n";
    out += "IDs are C.H.R.N; !id: ID CRC error, !data: data CRC error, -nodata: no data field\n";
    // Analysed tracks beyond the disk's own cylinders or heads are passed over.
    for (const TrackAnalysis& t : a.tracks)
        if (t.cylinder < d.cylinders && t.head < d.heads) {
            // In a disk made from sectors, a track without flux of its own is read through d.track
            // and shown as one revolution; in a real capture such a track goes to track_text,
            // which can report it as not captured.
            if (f.source == FluxSource::SECTORS && !f.track_of(t.cylinder, t.head))
                out += one_copy_text(d.track(t.cylinder, t.head), t.cylinder, t.head);
            else
                out += track_text(t);
        }
    return out;
}

std::string describe_flux_disk(const Disk& d) { return flux_disk_text(d, analyse_disk(d)); }

}  // namespace pc
