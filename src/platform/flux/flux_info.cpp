// The per-revolution report of a flux disk; see flux_info.h.
#include <cstdarg>
#include <cstdio>

#include "platform/flux/flux_info.h"
#include "platform/flux/pll.h"
#include "platform/media/track_codec.h"
#include "platform/report/track_analysis.h"
#include "platform/util/text_format.h"

namespace pc {

namespace {

// Lists the records in the order scan_track finds them, so a repeated ID shows up once per record.
// The result has no line break; the callers add it.
std::string id_list(const Track& t) {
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

}  // namespace

// The disk must have flux behind it, because the result of flux_of is dereferenced without a null
// test. Decoding every revolution up front spreads that work over the free cores; the loops below
// then read the filled caches.
std::string describe_flux_disk(const Disk& cd) {
    const Disk& d = cd;  // decoding the other revolutions fills the tracks' caches only
    const FluxDisk& f = *flux_of(d);
    flux_decode_all(d, true);
    std::string out;
    if (f.source == FluxSource::SECTORS)  // a sector image whose sectors' copies take turns
        out = "revolutions made from stored sector copies (no flux was captured)\n";
    else
        out = fmt("flux sampled at %.4f MHz, %s, %s capture drive at %d rpm%s%s%s\n", f.sample_hz / 1e6,
                  f.index_aligned ? "index-aligned" : "not index-aligned", f.tpi96 ? "96 tpi" : "48 tpi",
                  f.rpm360 ? 360 : 300, f.normalised ? ", normalised" : "", f.step == 2 ? ", every other track read" : "",
                  f.checksum_ok ? "" : ", header checksum wrong");
    // Cuts the last two characters, so the notes must end in a two-character separator or real
    // text is lost.
    if (!f.notes.empty()) out += "notes: " + f.notes.substr(0, f.notes.size() - 2) + "\n";
    out += "IDs are C.H.R.N; !id: ID CRC error, !data: data CRC error, -nodata: no data field\n";
    for (int c = 0; c < d.cylinders; ++c)
        for (int h = 0; h < d.heads; ++h) {
            // Same index as FluxDisk::track_index: with step 2, cylinder 3 head 1 is entry 13. The
            // size test covers a track table shorter than the disk's geometry.
            const FluxTrack* ft = f.tracks.size() > static_cast<std::size_t>((c * f.step) * 2 + h)
                                      ? &f.tracks[static_cast<std::size_t>((c * f.step) * 2 + h)]
                                      : nullptr;
            // Must come before the "not captured" test: for a sector source, a track without
            // revolutions still has its bytes in the disk.
            if ((!ft || ft->revs.empty()) && f.source == FluxSource::SECTORS) {
                // A sector image's track whose sectors have one copy each.
                const Track& t = d.track(c, h);
                out += fmt("cylinder %d head %d: 1 revolution", c, h);
                out += t.empty() ? std::string(", unformatted\n")
                                 : fmt(", %s at %d kbit/s, %d rpm\n  revolution 1: ", t.encoding == Encoding::MFM ? "MFM" : "FM",
                                       t.rate_kbps, t.rpm) + id_list(t) + "\n";
                continue;
            }
            if (!ft || ft->revs.empty()) {
                out += fmt("cylinder %d head %d: not captured\n", c, h);
                continue;
            }
            const Track& first = flux_revolution(d, c, h, 0);
            out += fmt("cylinder %d head %d: %zu revolution%s", c, h, ft->revs.size(), ft->revs.size() == 1 ? "" : "s");
            if (first.empty())
                out += ", no data found\n";
            else
                out += fmt(", %s at %d kbit/s, %d rpm\n", first.encoding == Encoding::MFM ? "MFM" : "FM",
                           first.rate_kbps, first.rpm);
            for (int r = 0; r < static_cast<int>(ft->revs.size()); ++r) {
                const FluxRevolution& rev = ft->revs[static_cast<std::size_t>(r)];
                // Holds the capture plus the edits collected so far; a write not yet collected is
                // missing here.
                const Track& t = flux_revolution(d, c, h, r);
                out += fmt("  revolution %d: ", r + 1);
                // An index time of 0 would make flux_rpm return 0, so words replace the figure.
                out += rev.index_ticks ? fmt("%.2f rpm", flux_rpm(f, rev)) : std::string("no index time");
                out += fmt(", %zu flux transitions", rev.cells.size());
                if (t.empty())
                    out += ", unformatted\n";
                else
                    out += (r > 0 && t.rate_kbps != first.rate_kbps ? fmt(", %d kbit/s", t.rate_kbps) : "") +
                           ", " + id_list(t) + "\n";
            }
            // Reached only by tracks with revolutions, since both branches above continue first.
            out += anomaly_lines(analyse_track(revolutions_of(cd, c, h), c, h));
        }
    return out;
}

}  // namespace pc
