// The text report of --image-info: a line per track and a line per sector ID; see disk_text.h.
#include "platform/report/disk_text.h"

#include <algorithm>
#include <set>

#include "platform/flux/flux.h"
#include "platform/formats/image_file.h"
#include "platform/media/track_codec.h"
#include "platform/report/flux_text.h"
#include "platform/report/image_verdict.h"
#include "platform/report/report_input.h"
#include "platform/report/track_analysis.h"
#include "platform/util/text_format.h"

namespace pc {

namespace {

// Everything that is not MFM is named FM, so a further encoding would need its own case here.
const char* encoding_name(Encoding e) { return e == Encoding::MFM ? "MFM" : "FM"; }

// A track's line and the table of its IDs, every note and anomaly as the analysis has it.
std::string track_text(const TrackAnalysis& t) {
    std::string out = fmt("cylinder %d head %d: ", t.cylinder, t.head);
    // An unformatted track leaves before revolutions[0] is read below; that read needs at least
    // one revolution to be there.
    if (!t.formatted) return out + "unformatted\n" + anomaly_lines(t);
    out += fmt("%s at %d kbit/s, %d rpm, %d bytes", encoding_name(t.encoding), t.rate_kbps, t.rpm, t.length_bytes);
    // The second length is printed only when it differs, so a track exactly one revolution long
    // shows a single byte count.
    if (t.revolution_bytes != t.length_bytes) out += fmt(" (a revolution holds %d)", t.revolution_bytes);
    const std::vector<FieldInfo>& fields = t.revolutions[0].fields;
    if (fields.empty())
        return out + (t.has_marks ? ", marks but no sector IDs\n" : ", no address marks\n") + anomaly_lines(t);
    if (t.index_pos >= 0) out += fmt(", index mark at byte %d", t.index_pos);
    out += fmt(", %zu sector ID%s\n", fields.size(), fields.size() == 1 ? "" : "s");
    out += "    C   H   R   N  mark     ID CRC  data CRC  ID at  data at  notes\n";
    // The index i matters as much as the field: field_notes looks notes up by position in the
    // first revolution's list, so the rows must keep that order.
    for (int i = 0; i < static_cast<int>(fields.size()); ++i) {
        const FieldInfo& f = fields[static_cast<std::size_t>(i)];
        // An ID with no data field gets a dash in the mark, data CRC and data position columns, so
        // data_crc_ok and data_pos are not consulted for it.
        const bool data = f.mark != DataMark::NONE;
        const char* mark = !data ? "-" : f.mark == DataMark::DELETED ? "deleted" : "data";
        const char* data_crc = !data ? "-" : f.data_crc_ok ? "good" : "BAD";
        const std::string data_at = data ? std::to_string(f.data_pos) : "-";
        std::string notes;
        for (const std::string& n : field_notes(t, i)) notes += (notes.empty() ? "" : "; ") + n;
        // The widths here match the heading line above: the mark column starts at character 19 in
        // both, the notes at 62. Change one and the other must follow.
        out += fmt("  %3d %3d %3d %3d  %-7s  %-6s  %-8s  %5d  %7s  ", f.c, f.h, f.r, f.n, mark,
                   f.id_crc_ok ? "good" : "BAD", data_crc, f.id_pos, data_at.c_str());
        // A row without notes ends in padding, which the loop below strips; it stops at the row's
        // last printed character, so earlier rows stay whole.
        out += notes;
        while (!out.empty() && out.back() == ' ') out.pop_back();
        out += '\n';
    }
    return out + anomaly_lines(t);
}

}  // namespace

std::string disk_text(const DiskAnalysis& a) {
    std::string out;
    for (const TrackAnalysis& t : a.tracks) out += track_text(t);
    return out;
}

std::string describe_disk(const Disk& d) { return disk_text(analyse_disk(d)); }

// The disk is analysed once, and that one result feeds both the track listing and the verdict, so
// the two cannot disagree about what was read.
std::string image_info_text(const std::string& path, ImageFormat f, const Disk& d, const ImageFacts& facts) {
    std::string out = path + ": " + image_kind_name(f) +
                      fmt(" image, %d cylinders, %d head%s, %s\n", d.cylinders, d.heads, d.heads == 1 ? "" : "s",
                          d.write_protected ? "write-protected" : "writable");
    const DiskAnalysis a = analyse_disk(d);
    // flux_disk_text dereferences the disk's flux data without a test, so it is called only when
    // d.revolutions is set.
    out += d.revolutions ? flux_disk_text(d, a) : disk_text(a);
    // What the whole comes to, and the file as an archive keeps it.
    const Judgement j = judge_disk(d, a, facts.reader_notes);
    out += std::string("verdict: ") + verdict_name(j.verdict);
    if (j.looks_like) out += std::string(" (") + j.looks_like->name + ")";
    // A negative expected count means there is no total to compare with, and only the good sectors
    // are given. With 718 good and 720 expected the line reads "718 of 720 sectors read".
    if (j.sectors.expected >= 0) out += fmt(", %d of %d sectors read", j.sectors.good, j.sectors.expected);
    else out += fmt(", %d sectors read", j.sectors.good);
    // The first reason follows a colon and later ones a semicolon, so reasons a and b print as ":
    // a; b"; with none, the line ends after the sector count.
    for (std::size_t i = 0; i < j.reasons.size(); ++i) out += (i ? "; " : ": ") + j.reasons[i];
    out += "\n";
    // The path is added only when there are several files, since a single file gives nothing to
    // tell apart.
    for (const FileFixity& x : facts.files)
        out += fmt("file: %lld bytes, SHA-256 ", x.bytes) + x.sha256 + (facts.files.size() > 1 ? " " + x.path : "") + "\n";
    return out;
}

// On failure `out` is left untouched and the loader has been handed `err` for its message.
int image_info_main(const std::string& path, std::string* out, std::string* err) {
    ImageFormat f = ImageFormat::UNKNOWN;
    ImageFacts facts;
    std::unique_ptr<Disk> d = load_report_image(path, &f, err, &facts);
    if (!d) return 2;
    *out = image_info_text(path, f, *d, facts);
    return 0;
}

}  // namespace pc
