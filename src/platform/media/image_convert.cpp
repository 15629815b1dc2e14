// --convert: one image into another format, refusing to lose anything unless told; see
// image_convert.h.
#include "platform/media/image_convert.h"

#include "platform/flux/flux.h"
#include "platform/media/format_capacity.h"
#include "platform/media/image_raw.h"
#include "platform/media/text_format.h"
#include "platform/report/disk_text.h"

namespace pc {

namespace {

// How a raw file of `bytes` loads again.
std::string raw_reads_back_as(std::size_t bytes) {
    // Only the byte count decides, as it does when a raw file is recognised. A size that matches
    // no standard geometry gives an empty string.
    const StandardGeometry* g = geometry_for_image_size(static_cast<long>(bytes));
    if (!g) return {};
    return fmt("it reads back as a %s PC disk (%d x %d x %d sectors of %d bytes)", g->name, g->cylinders, g->heads,
               g->sectors, sector_bytes(g->size_code));
}

// Returns the first note for exactly this track, or an empty string. A note with a negative
// cylinder never matches a real track here, so convert_disk adds that one itself.
std::string lost_of(const Capacity& cap, int c, int h) {
    for (const TrackNote& n : cap.lost)
        if (n.c == c && n.h == h) return n.what;
    return {};
}

}  // namespace

// Writes no file: the caller gets the bytes in `content` and the report in `said` with result 0,
// or a reason in `err` with result 2. `opt.check` changes only the wording, so a trial run goes
// through the same encoding and decoding as a real one.
int convert_disk(const Disk& disk, const std::string& in, ImageFormat to, const std::string& out,
                 const ConvertOptions& opt, std::string* content, std::string* said, std::string* err) {
    const Disk* d = &disk;
    const Capacity cap = judge_capacity(to, *d);
    const std::string kind = image_kind_name(to);
    const std::string would = opt.check ? "would be " : "";
    auto track_lines = [&](const std::vector<TrackNote>& notes) {
        std::string lines;
        for (const TrackNote& n : notes) lines += "\n  " + track_place(n.c, n.h) + ": " + n.what;
        return lines;
    };
    // A format that holds the disk passes without any option. Otherwise --lossy is needed, and
    // even that is refused when nothing would be left to write.
    if (!cap.holds() && (!opt.lossy || !cap.lossy_writes_something)) {
        std::string text = out + ": " + (opt.check ? "would not be written" : "not written") + ": " + kind +
                           " images cannot hold " + in + " without loss" + track_lines(cap.lost);
        if (cap.lossy_writes_something) text += "\n(--lossy converts anyway)";
        else if (to == ImageFormat::RAW) {
            std::string why;
            std::string image;
            // Run only for the reason it leaves in `why`; the bytes in the local `image` are
            // dropped.
            raw_encode_sectors(*d, &image, &why);
            text += "\n(--lossy does not convert either: " + why + ")";
        } else {
            text += "\n(--lossy does not convert either: the file would hold none of the disk's tracks)";
        }
        *err = text;
        return 2;
    }
    // What goes into the file, and the disk it gives back.
    std::string why;
    bool encoded = encode_image(*d, to, content, &why);
    // The normal raw encoder has refused the disk, so with --lossy the sectors are written by the
    // second encoder instead. Its result may have a size no loader knows, which is why the flag is
    // kept for the check below.
    const bool raw_by_number = !encoded && to == ImageFormat::RAW && opt.lossy;
    if (raw_by_number) encoded = raw_encode_sectors(*d, content, &why);
    if (!encoded) {
        *err = out + ": not written: " + why;
        return 2;
    }
    // The new bytes are decoded again, so that the report compares the disk with what the file
    // really gives back and does not rest on the capacity judgement alone.
    std::unique_ptr<Disk> back = decode_image(to, *content, &why);
    if (raw_by_number && !back) {
        *err = out + ": not written: the sectors make " + std::to_string(content->size()) +
               " bytes, no size a raw image is recognised by, so the file would not load back";
        return 2;
    }
    std::string first = out + ": " + would + "written as " + (to == ImageFormat::RAW ? "a " : "") + kind + " image";
    if (to == ImageFormat::RAW) first += fmt(" of %zu bytes; %s", content->size(), raw_reads_back_as(content->size()).c_str());
    std::vector<TrackNote> changed, same;
    if (back) changed = changed_tracks(*d, *back, format_description(to) && format_description(to)->sectors_only, &same);
    if (d->flux && to != ImageFormat::SCP)
        first += " from the first revolution (the flux timing and any other revolutions were not kept)";
    // Both tests must agree before the report speaks of no changed tracks: the judgement made
    // beforehand and the comparison with the decoded disk.
    if (cap.holds() && changed.empty()) {
        first += same.empty() ? ", everything kept" : "; " + not_kept_line(to, cap);
    } else {
        // Every track that changed, with what the format could not hold of it.
        for (TrackNote& n : changed) {
            const std::string reason = lost_of(cap, n.c, n.h);
            if (!reason.empty()) n.what += ": " + reason;
        }
        // A note with a negative cylinder belongs to no single track. Only the front of the list
        // is looked at, so such a note has to come first in `cap.lost`.
        if (cap.lost.size() && cap.lost.front().c < 0) changed.insert(changed.begin(), cap.lost.front());
        first += fmt(", %zu track%s changed", changed.size(), changed.size() == 1 ? "" : "s");
        first += track_lines(changed);
    }
    *said = first + "\n";
    return 0;
}

}  // namespace pc
