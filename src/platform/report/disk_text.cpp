// The text report of --image-info: a line per track and a line per sector ID; see disk_text.h.
#include "platform/report/disk_text.h"

#include <algorithm>
#include <set>

#include "platform/flux/flux.h"
#include "platform/flux/flux_info.h"
#include "platform/formats/image_file.h"
#include "platform/media/track_codec.h"
#include "platform/report/track_analysis.h"
#include "platform/util/text_format.h"

namespace pc {

namespace {

const char* encoding_name(Encoding e) { return e == Encoding::MFM ? "MFM" : "FM"; }

// Where the index mark lies, or -1.
int index_mark_at(const Track& t) {
    for (int p = 0; p < static_cast<int>(t.size()); ++p)
        if (t.marks[static_cast<std::size_t>(p)] && mark_at(t, p, nullptr) == MarkKind::INDEX) return p;
    return -1;
}

bool any_mark(const Track& t) {
    for (std::uint8_t m : t.marks)
        if (m) return true;
    return false;
}

std::string describe_track(const Track& t, int c, int h) {
    std::string out = fmt("cylinder %d head %d: ", c, h);
    if (t.empty()) return out + "unformatted\n";
    out += fmt("%s at %d kbit/s, %d rpm, %zu bytes", encoding_name(t.encoding), t.rate_kbps, t.rpm, t.size());
    if (track_length_bytes(t.rate_kbps, t.encoding, t.rpm) != static_cast<int>(t.size()))
        out += fmt(" (a revolution holds %d)", track_length_bytes(t.rate_kbps, t.encoding, t.rpm));
    std::vector<TrackRecord> recs = scan_track(t);
    if (recs.empty()) return out + (any_mark(t) ? ", marks but no sector IDs\n" : ", no address marks\n");
    const int iam = index_mark_at(t);
    if (iam >= 0) out += fmt(", index mark at byte %d", iam);
    out += fmt(", %zu sector ID%s\n", recs.size(), recs.size() == 1 ? "" : "s");
    out += "    C   H   R   N  mark     ID CRC  data CRC  ID at  data at  notes\n";
    std::set<int> seen;
    for (const TrackRecord& r : recs) {
        const char* mark = !r.has_data ? "-" : r.deleted ? "deleted" : "data";
        const char* data_crc = !r.has_data ? "-" : r.data_crc_ok ? "good" : "BAD";
        std::string data_at = r.has_data ? std::to_string(r.data_pos) : "-";
        std::string notes;
        auto note = [&](const std::string& n) { notes += (notes.empty() ? "" : "; ") + n; };
        if (!r.id_crc_ok) note("ID damaged: a controller skips it");
        if (!r.has_data) note("no data field after the ID");
        if (r.has_data && !r.data_crc_ok) note("data damaged or written over");
        if (r.deleted) note("deleted data mark");
        if (r.id_crc_ok && !seen.insert(r.r).second) note("sector number seen before on this track");
        if (r.c != c) note(fmt("ID names cylinder %d", r.c));
        if (r.h != h) note(fmt("ID names head %d", r.h));
        if (r.n > 7) note("size code above 7 reads as 7");
        out += fmt("  %3d %3d %3d %3d  %-7s  %-6s  %-8s  %5d  %7s  ", r.c, r.h, r.r, r.n, mark,
                   r.id_crc_ok ? "good" : "BAD", data_crc, r.id_pos, data_at.c_str());
        out += notes;
        while (!out.empty() && out.back() == ' ') out.pop_back();
        out += '\n';
    }
    return out + anomaly_lines(analyse_track(t, c, h));
}

}  // namespace

std::string describe_disk(const Disk& d) {
    std::string out;
    int last = d.cylinders;
    for (int c = 0; c < DISK_MAX_CYLINDERS; ++c)
        for (int h = 0; h < 2; ++h)
            if (!d.track(c, h).empty()) last = std::max(last, c + 1);
    const int heads = d.heads >= 2 ? 2 : 1;
    for (int c = 0; c < last; ++c)
        for (int h = 0; h < 2; ++h)
            if (h < heads || !d.track(c, h).empty()) out += describe_track(d.track(c, h), c, h);
    return out;
}

int image_info_main(const std::string& path, std::string* out, std::string* err) {
    ImageFormat f = ImageFormat::UNKNOWN;
    std::unique_ptr<Disk> d = load_image(path, &f, err);
    if (!d) return 2;
    *out = path + ": " + image_kind_name(f) +
           fmt(" image, %d cylinders, %d head%s, %s\n", d->cylinders, d->heads, d->heads == 1 ? "" : "s",
               d->write_protected ? "write-protected" : "writable");
    *out += d->revolutions ? describe_flux_disk(*d) : describe_disk(*d);
    return 0;
}

}  // namespace pc
