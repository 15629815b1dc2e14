// --image-info, --convert and the lossless file beside an image; see image_tools.h.
#include "platform/media/image_tools.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <set>
#include <sys/stat.h>

#include "platform/flux/flux.h"
#include "platform/flux/flux_files.h"
#include "platform/media/format_capacity.h"
#include "platform/media/image_hfe.h"
#include "platform/media/image_raw.h"
#include "platform/media/image_mfi.h"
#include "platform/media/image_owner.h"
#include "platform/media/text_format.h"
#include "platform/media/track_codec.h"
#include "platform/report/track_analysis.h"

namespace pc {

namespace {

// Describes disks as text, converts images between formats and picks a name for a lossless file
// beside an image. The report walks the tracks and prints what scan_track finds on each. A
// conversion loads the input, judges what the target format can hold, encodes in memory, decodes
// the result again and compares it with the source, so the message tells what the new file gives
// back; the target is replaced only after that. Apart from the names lossless_fallback_path
// remembers under its mutex, no state is kept between calls.
const char* encoding_name(Encoding e) { return e == Encoding::MFM ? "MFM" : "FM"; }

// Where the index mark lies, or -1.
int index_mark_at(const Track& t) {
    for (int p = 0; p < static_cast<int>(t.size()); ++p)
        if (t.marks[static_cast<std::size_t>(p)] && mark_at(t, p, nullptr) == MarkKind::INDEX) return p;
    return -1;
}

// Lets the report tell a track that has marks but no sector IDs from one with no marks at all.
bool any_mark(const Track& t) {
    for (std::uint8_t m : t.marks)
        if (m) return true;
    return false;
}

// Ends early for an empty track and for one without sector IDs; the table and the anomaly lines
// come only when scan_track found a record.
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
        // The CRC test comes first, so a damaged ID never enters `seen`. A damaged 5 followed by a
        // good 5 gets no note here; a second good 5 does.
        if (r.id_crc_ok && !seen.insert(r.r).second) note("sector number seen before on this track");
        if (r.c != c) note(fmt("ID names cylinder %d", r.c));
        if (r.h != h) note(fmt("ID names head %d", r.h));
        if (r.n > 7) note("size code above 7 reads as 7");
        out += fmt("  %3d %3d %3d %3d  %-7s  %-6s  %-8s  %5d  %7s  ", r.c, r.h, r.r, r.n, mark,
                   r.id_crc_ok ? "good" : "BAD", data_crc, r.id_pos, data_at.c_str());
        // A row without notes would end in the padding of the columns before it, so trailing
        // spaces are cut before the newline goes on.
        out += notes;
        while (!out.empty() && out.back() == ' ') out.pop_back();
        out += '\n';
    }
    return out + anomaly_lines(analyse_track(t, c, h));
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Cuts only a dot inside the last path component and not at its start: "a/disk.img" gives
// "a/disk", while "a.b/disk" and "a/.img" stay whole. Without a slash, npos + 1 wraps to 0, so a
// bare ".img" stays whole too.
std::string without_extension(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1)
        return path;
    return path.substr(0, dot);
}

}  // namespace

std::string describe_disk(const Disk& d) {
    std::string out;
    // Tracks can lie beyond the stated cylinder count: with d.cylinders at 80 and something on
    // cylinder 81, the list runs to 82 cylinders.
    int last = d.cylinders;
    for (int c = 0; c < DISK_MAX_CYLINDERS; ++c)
        for (int h = 0; h < 2; ++h)
            if (!d.track(c, h).empty()) last = std::max(last, c + 1);
    // On a one-sided disk head 1 is listed just for the cylinders where it holds something, so
    // stray tracks show without a line for each empty one.
    const int heads = d.heads >= 2 ? 2 : 1;
    for (int c = 0; c < last; ++c)
        for (int h = 0; h < 2; ++h)
            if (h < heads || !d.track(c, h).empty()) out += describe_track(d.track(c, h), c, h);
    return out;
}

// "raw sector" for "raw sector image", so that texts can say "... image" and "... images".
static std::string kind_of(ImageFormat f) {
    std::string n = image_format_name(f);
    const std::string tail = " image";
    // The length test keeps the subtraction from wrapping below zero for a name shorter than the
    // tail.
    if (n.size() > tail.size() && n.compare(n.size() - tail.size(), tail.size(), tail) == 0)
        n.resize(n.size() - tail.size());
    return n;
}

int image_info_main(const std::string& path, std::string* out, std::string* err) {
    ImageFormat f = ImageFormat::UNKNOWN;
    std::unique_ptr<Disk> d = load_image(path, &f, err);
    if (!d) return 2;
    *out = path + ": " + kind_of(f) +
           fmt(" image, %d cylinders, %d head%s, %s\n", d->cylinders, d->heads, d->heads == 1 ? "" : "s",
               d->write_protected ? "write-protected" : "writable");
    *out += d->flux ? describe_flux_disk(*d) : describe_disk(*d);
    return 0;
}

namespace {

// How a raw file of `bytes` loads again.
std::string raw_reads_back_as(std::size_t bytes) {
    const StandardGeometry* g = geometry_for_image_size(static_cast<long>(bytes));
    if (!g) return {};
    return fmt("it reads back as a %s PC disk (%d x %d x %d sectors of %d bytes)", g->name, g->cylinders, g->heads,
               g->sectors, sector_bytes(g->size_code));
}

// "0-3, 5, 7-79" for numbers in increasing order.
std::string number_ranges(const std::vector<int>& v) {
    std::string out;
    // Each pass takes the longest run from i: for 0, 1, 2, 3, 5 the first stops at j = 3 and gives
    // "0-3", the next starts at index 4 and gives "5".
    for (std::size_t i = 0; i < v.size();) {
        std::size_t j = i;
        while (j + 1 < v.size() && v[j + 1] == v[j] + 1) ++j;
        out += (out.empty() ? "" : ", ") + std::to_string(v[i]) + (j > i ? "-" + std::to_string(v[j]) : "");
        i = j + 1;
    }
    return out;
}

// A set of tracks in a few words: "cylinder 3 head 1", "cylinders 0-79, both heads",
// "cylinders 0-39 head 0, cylinders 2-5 head 1".
std::string track_places(const std::vector<TrackNote>& tracks) {
    if (tracks.size() == 1) return track_place(tracks[0].c, tracks[0].h);
    std::vector<int> cylinders[2];
    for (const TrackNote& t : tracks) cylinders[t.h ? 1 : 0].push_back(t.c);
    // number_ranges needs strictly rising numbers, and the comparison of the two heads below needs
    // both lists in the same form.
    for (std::vector<int>& v : cylinders) {
        std::sort(v.begin(), v.end());
        v.erase(std::unique(v.begin(), v.end()), v.end());
    }
    auto on = [](const std::vector<int>& v) { return (v.size() == 1 ? "cylinder " : "cylinders ") + number_ranges(v); };
    if (cylinders[0] == cylinders[1]) return on(cylinders[0]) + ", both heads";
    std::string out;
    for (int h = 0; h < 2; ++h)
        if (!cylinders[h].empty()) out += (out.empty() ? "" : ", ") + on(cylinders[h]) + " head " + std::to_string(h);
    return out;
}

// A line for each reason, in the order each first comes, naming every track it is given for
// (a 2.88 MB disk's 160 tracks with one reason are one line, not 160).
std::string grouped_track_lines(const std::vector<TrackNote>& notes) {
    std::vector<std::pair<std::string, std::vector<TrackNote>>> groups;
    std::string lines;
    for (const TrackNote& n : notes) {
        if (n.c < 0) {  // the disk as a whole: a line of its own, first
            lines += "\n  " + track_place(n.c, n.h) + ": " + n.what;
            continue;
        }
        // The linear search keeps the groups in order of first appearance, which a sorted map
        // would lose. Tracks join only when their text is identical.
        auto g = std::find_if(groups.begin(), groups.end(), [&](const auto& k) { return k.first == n.what; });
        if (g == groups.end()) groups.push_back({n.what, {n}});
        else g->second.push_back(n);
    }
    for (const auto& [what, tracks] : groups) lines += "\n  " + track_places(tracks) + ": " + what;
    return lines;
}

std::string lost_of(const Capacity& cap, int c, int h) {
    for (const TrackNote& n : cap.lost)
        if (n.c == c && n.h == h) return n.what;
    return {};
}

}  // namespace

// Returns 0 when done and 2 when refused, with the reason in `err`. With opt.check the encoding
// and comparison still run in memory, so the report is the one a real run would give, but nothing
// is written.
int convert_main(const std::string& in, const std::string& out, const ConvertOptions& opt, std::string* said,
                 std::string* err) {
    const ImageFormat to = format_from_extension(out);
    if (to == ImageFormat::UNKNOWN) {
        *err = out + ": cannot tell the image format from the name (known: " + known_image_extensions() + ")";
        return 2;
    }
    if (!opt.check && !opt.force && exists(out)) {
        *err = out + ": exists; not written (--force replaces it)";
        return 2;
    }
    OutputTarget target;
    // Tested before the input is loaded, so an output name that cannot be used is refused before
    // any of the conversion work.
    if (!target.check(out, true, err)) return 2;
    ImageFormat from = ImageFormat::UNKNOWN;
    std::unique_ptr<Disk> d = load_image(in, &from, err);
    if (!d) return 2;
    const Capacity cap = judge_capacity(to, *d);
    const std::string kind = kind_of(to);
    const std::string would = opt.check ? "would be " : "";
    auto track_lines = [](const std::vector<TrackNote>& notes) { return grouped_track_lines(notes); };
    // --lossy helps only if something would remain to write; otherwise the refusal stands and the
    // text says why the option changes nothing.
    if (!cap.holds() && (!opt.lossy || !cap.lossy_writes_something)) {
        std::string text = out + ": " + (opt.check ? "would not be written" : "not written") + ": " + kind +
                           " images cannot hold " + in + " without loss" + track_lines(cap.lost);
        if (cap.lossy_writes_something) text += "\n(--lossy converts anyway)";
        else if (to == ImageFormat::RAW) {
            std::string why;
            std::string image;
            // Run for its reason alone; the image it builds is dropped.
            raw_encode_sectors(*d, &image, &why);
            text += "\n(--lossy does not convert either: " + why + ")";
        } else {
            text += "\n(--lossy does not convert either: the file would hold none of the disk's tracks)";
        }
        *err = text;
        return 2;
    }
    // What goes into the file, and the disk it gives back.
    std::string content, why;
    bool encoded = encode_image(*d, to, &content, &why);
    // The strict encoder has the first try. Placing sectors by number is the fallback, and only
    // for a raw target with --lossy.
    const bool raw_by_number = !encoded && to == ImageFormat::RAW && opt.lossy;
    if (raw_by_number) encoded = raw_encode_sectors(*d, &content, &why);
    if (!encoded) {
        *err = out + ": not written: " + why;
        return 2;
    }
    std::unique_ptr<Disk> back = decode_image(to, content, &why);
    // A raw file carries no header and is known by its size alone, so sectors that add up to a
    // size no geometry has would make a file that cannot be opened again.
    if (raw_by_number && !back) {
        *err = out + ": not written: the sectors make " + std::to_string(content.size()) +
               " bytes, no size a raw image is recognised by, so the file would not load back";
        return 2;
    }
    std::string first = out + ": " + would + "written as " + (to == ImageFormat::RAW ? "a " : "") + kind + " image";
    if (to == ImageFormat::RAW) first += fmt(" of %zu bytes; %s", content.size(), raw_reads_back_as(content.size()).c_str());
    std::vector<TrackNote> changed, same;
    // The description is tested for null before sectors_only is read from it.
    if (back) changed = changed_tracks(*d, *back, format_description(to) && format_description(to)->sectors_only, &same);
    if (d->flux && to != ImageFormat::SCP)
        first += " from the first revolution (the flux timing and any other revolutions were not kept)";
    if (cap.holds() && changed.empty()) {
        first += same.empty() ? ", everything kept" : "; " + not_kept_line(to, cap);
    } else {
        // Every track that changed, with what the format could not hold of it.
        for (TrackNote& n : changed) {
            const std::string reason = lost_of(cap, n.c, n.h);
            if (!reason.empty()) n.what += ": " + reason;
        }
        // Tracks are counted; a note on the disk as a whole is said, not counted.
        const std::size_t tracks = changed.size();
        // Looks at the first entry only, so a note on the whole disk is found here just when it
        // leads cap.lost. It goes in after the count was taken.
        if (cap.lost.size() && cap.lost.front().c < 0) changed.insert(changed.begin(), cap.lost.front());
        first += fmt(", %zu track%s changed", tracks, tracks == 1 ? "" : "s");
        first += track_lines(changed);
    }
    if (!opt.check) {
        // Replaced only as a regular file, the one it replaces kept beside it.
        if (!target.save(content, err)) return 2;
        // A notice, not a failure: the status is still 0, so callers must go by the return value
        // and not by whether `err` is empty.
        if (!target.backup_path().empty()) *err = out + ": the file it replaced is kept as " + target.backup_path();
    }
    // A check run passed the refusal for an existing file further up, so it is mentioned here
    // instead.
    if (opt.check && !opt.force && exists(out)) first += "\n(" + out + " exists: only --force replaces it)";
    *said = first + "\n";
    return 0;
}

// Always replaces an existing output. The report is dropped unless a lossy conversion changed
// tracks; then it is handed over in `err` with status 0.
int convert_main(const std::string& in, const std::string& out, bool lossy, std::string* err) {
    ConvertOptions opt;
    opt.lossy = lossy;
    opt.force = true;
    std::string said;
    const int status = convert_main(in, out, opt, &said, err);
    // Tied to the wording ", N tracks changed" built above: rewording that line would silence this
    // message.
    if (status == 0 && lossy && said.find(" changed") != std::string::npos) {
        *err = said;
        if (!err->empty() && err->back() == '\n') err->pop_back();
    }
    return status;
}

std::string lossless_fallback_path(const std::string& path, const Disk& disk, ImageFormat* format) {
    // Files this process chose before: saving to them again only brings them up to date.
    static std::mutex lock;
    static std::set<std::string> ours;
    // A flux capture keeps its revolutions only in SCP.
    const ImageFormat f = disk.flux                     ? ImageFormat::SCP
                          : hfe_can_hold(disk, nullptr) ? ImageFormat::HFE
                          : mfi_can_hold(disk, nullptr) ? ImageFormat::MFI
                                                        : ImageFormat::UNKNOWN;
    if (format) *format = f;
    if (f == ImageFormat::UNKNOWN) return {};
    const std::string ext = f == ImageFormat::HFE ? ".hfe" : f == ImageFormat::SCP ? ".scp" : ".mfi";
    std::string stem = without_extension(path);
    // A KryoFlux capture is a set of files, one for each track, so the name is taken from the set
    // and not from the single file that was opened.
    if (disk.flux && disk.flux->source == FluxSource::KRYOFLUX) stem = kryoflux_set_stem(path);
    std::lock_guard<std::mutex> g(lock);
    // For "disk.img" the names tried are "disk.hfe", "disk-2.hfe" and on to "disk-99.hfe".
    for (int n = 1; n < 100; ++n) {
        std::string candidate = stem + (n == 1 ? "" : "-" + std::to_string(n)) + ext;
        // The image itself is never the answer: for a source "disk.hfe" the search goes on to
        // "disk-2.hfe".
        if (candidate == path) continue;
        // `ours` has to count as free: after the first save the file exists, and without the set
        // each later save would move on to the next number.
        if (ours.count(candidate) || !exists(candidate)) {
            ours.insert(candidate);
            return candidate;
        }
    }
    // With every number taken the format is reset as well, so an empty path always comes with
    // UNKNOWN.
    if (format) *format = ImageFormat::UNKNOWN;
    return {};
}

}  // namespace pc
