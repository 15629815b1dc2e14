// --convert: one image into another format, refusing to lose anything unless told; see
// convert.h.
#include "platform/formats/convert.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/flux/flux.h"
#include "platform/formats/capacity.h"
#include "platform/formats/image_file.h"
#include "platform/util/text_format.h"

namespace pc {

namespace {


// "0-3, 5, 7-79" for numbers in increasing order.
std::string number_ranges(const std::vector<int>& v) {
    std::string out;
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

int convert_disk(const Disk& disk, const std::string& in, ImageFormat to, const std::string& out,
                 const ConvertOptions& opt, std::string* content, std::string* said, std::string* err) {
    const Format& format = format_of(to);
    const Disk* d = &disk;
    // A sector image made from a capture with --lossy takes each sector from a revolution
    // where it reads good; the tracks whose revolutions disagree are named all the same.
    const bool best_of = opt.lossy && d->revolutions && format.capacity.sectors_only;
    std::vector<TrackNote> never_good;
    std::vector<FluxTrackNote> disagree;
    std::unique_ptr<Disk> best;
    if (best_of) {
        disagree = flux_disagreements(*d);
        best = std::make_unique<Disk>();
        best->cylinders = d->cylinders;
        best->heads = d->heads;
        best->wide_tracks = d->wide_tracks;
        for (int c = 0; c < DISK_MAX_CYLINDERS; ++c)
            for (int h = 0; h < 2; ++h) {
                std::vector<int> bad;
                best->track(c, h) = flux_best_of_revolutions(*d, c, h, &bad);
                for (int r : bad) never_good.push_back({c, h, "sector " + std::to_string(r) + " good in no revolution"});
            }
        d = best.get();
    }
    Capacity cap = judge_capacity(to, *d);
    for (const FluxTrackNote& n : disagree) cap.lost.push_back({n.c, n.h, n.what});
    std::stable_sort(cap.lost.begin(), cap.lost.end(),
                     [](const TrackNote& a, const TrackNote& b) { return a.c * 2 + a.h < b.c * 2 + b.h; });
    const std::string kind = format.kind;
    const std::string would = opt.check ? "would be " : "";
    auto track_lines = [](const std::vector<TrackNote>& notes) { return grouped_track_lines(notes); };
    if (!cap.holds() && (!opt.lossy || !cap.lossy_writes_something)) {
        std::string text = out + ": " + (opt.check ? "would not be written" : "not written") + ": " + kind +
                           " images cannot hold " + in + " without loss" + track_lines(cap.lost);
        if (cap.lossy_writes_something) text += "\n(--lossy converts anyway)";
        else if (format.save_lossy) {
            std::string why;
            std::string image;
            format.save_lossy(*d, &image, &why);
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
    const bool saved_lossy = !encoded && format.save_lossy && opt.lossy;
    if (saved_lossy) encoded = format.save_lossy(*d, content, &why);
    if (!encoded) {
        *err = out + ": not written: " + why;
        return 2;
    }
    std::unique_ptr<Disk> back = decode_image(to, *content, &why);
    if (saved_lossy && !back) {
        *err = out + ": not written: the sectors make " + std::to_string(content->size()) + " bytes, no size a " +
               format.capacity.holder + " image is recognised by, so the file would not load back";
        return 2;
    }
    std::string first = out + ": " + would + "written as " +
                        (format.written_as ? format.written_as(*content) : kind + " image");
    std::vector<TrackNote> changed, same;
    if (back) changed = changed_tracks(*d, *back, format.capacity.sectors_only, &same);
    if (d->revolutions && !format.capacity.every_revolution)
        first += " from the first revolution (the flux timing and any other revolutions were not kept)";
    if (best_of)
        first += " with each sector from a revolution where it reads good (the flux timing and the other "
                 "revolutions were not kept)";
    // A track whose revolutions disagree is changed however it comes back.
    for (const TrackNote& n : cap.lost)
        if (n.c >= 0 && std::none_of(changed.begin(), changed.end(),
                                     [&](const TrackNote& x) { return x.c == n.c && x.h == n.h; }))
            changed.push_back({n.c, n.h, best_of ? "each sector from a revolution where it reads good"
                                                 : "revolution 1 kept"});
    std::stable_sort(changed.begin(), changed.end(),
                     [](const TrackNote& a, const TrackNote& b) { return a.c * 2 + a.h < b.c * 2 + b.h; });
    if (cap.holds() && changed.empty()) {
        first += same.empty() ? ", everything kept" : "; " + not_kept_line(to, cap);
    } else {
        // Every track that changed, with what the format could not hold of it.
        for (TrackNote& n : changed) {
            const std::string reason = lost_of(cap, n.c, n.h);
            if (!reason.empty()) n.what += ": " + reason;
            for (const TrackNote& g : never_good)
                if (g.c == n.c && g.h == n.h) n.what += "; " + g.what;
        }
        // Tracks are counted; a note on the disk as a whole is said, not counted.
        const std::size_t tracks = changed.size();
        if (cap.lost.size() && cap.lost.front().c < 0) changed.insert(changed.begin(), cap.lost.front());
        first += fmt(", %zu track%s changed", tracks, tracks == 1 ? "" : "s");
        first += track_lines(changed);
    }
    *said = first + "\n";
    return 0;
}

}  // namespace pc
