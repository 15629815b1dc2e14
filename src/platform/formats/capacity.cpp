// The judgement of what a format holds, from the format's capacity rule; see capacity.h.
#include "platform/formats/capacity.h"

#include <algorithm>

#include "platform/flux/flux.h"
#include "platform/formats/registry.h"
#include "platform/media/track_codec.h"

namespace pc {

std::string pitch_by_cylinders(const Disk& d, int file_cylinders, const char* name) {
    const bool wide = pitch_is_48tpi(file_cylinders);
    if (wide == d.wide_tracks) return {};
    return std::string("track pitch: ") + name + " keeps no pitch and takes a disk of " +
           std::to_string(file_cylinders) + " cylinders as " + (wide ? "48" : "96") + " tpi, this one has " +
           (d.wide_tracks ? "48" : "96") + " tpi tracks";
}

bool same_sectors(const Track& a, const Track& b) {
    const std::vector<TrackRecord> x = scan_track(a), y = scan_track(b);
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const TrackRecord &p = x[i], &q = y[i];
        if (p.c != q.c || p.h != q.h || p.r != q.r || p.n != q.n || p.id_crc_ok != q.id_crc_ok ||
            p.has_data != q.has_data)
            return false;
        if (p.has_data && (p.deleted != q.deleted || p.data_crc_ok != q.data_crc_ok || p.data != q.data))
            return false;
    }
    return true;
}

namespace {

bool rate_held(const CapacityRule& fd, int rate) {
    for (int r : fd.rates)
        if (r == rate) return true;
    return false;
}

// True when the rule keeps every ID a track can have, so that its records need no look.
bool any_id_held(const CapacityRule& fd) { return fd.id_crc_errors && fd.max_size_code >= 255; }

// What the rule says the format cannot hold of a track.
std::string described_fault(const CapacityRule& fd, const Track& t, const std::vector<TrackRecord>& recs) {
    if (t.empty()) return {};
    if (!rate_held(fd, t.rate_kbps))
        return std::string(fd.holder) + " holds no " + std::to_string(t.rate_kbps) + " kbit/s track";
    if (!fd.fm && t.encoding == Encoding::FM) return std::string(fd.holder) + " holds no FM track";
    for (const TrackRecord& r : recs) {
        if (!fd.id_crc_errors && !r.id_crc_ok) return std::string(fd.holder) + " holds no ID with a CRC error";
        if (r.n > fd.max_size_code)
            return std::string(fd.holder) + " holds no size code " + std::to_string(r.n);
    }
    return {};
}

bool has_ids(const Track& t) { return !t.empty() && !scan_track(t).empty(); }


// True when any of the `n` bytes is not zero.
bool any_set(const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (p[i]) return true;
    return false;
}

bool same_track(const Track& a, const Track& b) {
    const bool blank_a = a.empty() || !any_set(a.marks.data(), a.marks.size());
    const bool blank_b = b.empty() || !any_set(b.marks.data(), b.marks.size());
    if (blank_a || blank_b) return blank_a == blank_b;
    return a.encoding == b.encoding && a.bits_per_revolution() == b.bits_per_revolution() && a.bytes == b.bytes &&
           a.marks == b.marks;
}

struct Trip {
    enum Kind { SAME, SECTORS, CHANGED } kind = SAME;
    bool left_out = false;  // no ID comes back
    const char* what() const {
        return left_out ? "left out" : kind == SECTORS ? "gaps and positions changed" : "sectors changed";
    }
    // As kept beside the disk (TrackAnswers), and back.
    int code() const { return kind | (left_out ? 4 : 0); }
    static Trip of(int code) { return {static_cast<Kind>(code & 3), (code & 4) != 0}; }
};

// Track (c, h) alone on a one-track disk, saved in `f` and loaded again: neither format that
// is written and read back so lays a track out by where it lies.
Track alone_and_back(const Format& f, const Disk& d, int c, int h) {
    Disk one;
    one.heads = 1;
    one.cylinders = 1;
    one.track(0, 0) = d.track(c, h);
    std::string content, error;
    std::unique_ptr<Disk> got;
    if (f.save && f.save(one, &content, &error) && f.load) got = f.load(content, &error);
    return got ? got->track(0, 0) : Track{};
}

// Track (c, h) written into format f and read back: loading lays a track out from what the
// file records of it alone (and, in a raw image, from its geometry and place), so this is
// what the whole file gives back; what depends on the other tracks (one length a DMK file,
// the pitch) is checked by the format's faults. Kept beside the disk by the track's content,
// so that a save after one command only writes and reads the tracks it changed.
Trip round_trip(const Format& f, const Disk& d, int c, int h, const void* layout) {
    const Track& t = d.track(c, h);
    const std::size_t index = static_cast<std::size_t>(c * 2 + h);
    if (const int* kept = d.judged.find(&f, layout, index, t)) return Trip::of(*kept);
    const Track back = f.capacity.trip ? f.capacity.trip(d, c, h, layout) : alone_and_back(f, d, c, h);
    Trip trip;
    if (!same_track(t, back)) {
        trip.kind = same_sectors(t, back) ? Trip::SECTORS : Trip::CHANGED;
        trip.left_out = !has_ids(back);
    }
    d.judged.keep(&f, layout, index, t, trip.code());
    return trip;
}

}  // namespace

std::string format_table_markdown() {
    std::string out =
        "| format | data rates | encodings | rpm | cell timing | gaps and positions | sector sizes | "
        "IDs unlike their place | CRC errors | deleted marks | track pitch | revolutions |\n"
        "|---|---|---|---|---|---|---|---|---|---|---|---|\n";
    for (const Format* f : image_formats()) {
        if (!f->capacity.holder) continue;
        const CapacityRule::Columns& t = f->capacity.table;
        const char* cols[] = {f->capacity.holder, t.rates, t.encodings, t.rpm,     t.cells,   t.gaps,
                              t.sizes,            t.ids,   t.crc,       t.deleted, t.pitch, t.revolutions};
        out += "|";
        for (const char* c : cols) out += std::string(" ") + c + " |";
        out += "\n";
    }
    return out;
}

std::string track_place(int c, int h) {
    if (c < 0) return "the disk";
    return "cylinder " + std::to_string(c) + " head " + std::to_string(h);
}

std::string Capacity::reasons(std::size_t limit) const {
    std::string out;
    const std::size_t n = limit ? std::min(limit, lost.size()) : lost.size();
    for (std::size_t i = 0; i < n; ++i) out += (i ? "; " : "") + track_place(lost[i].c, lost[i].h) + ": " + lost[i].what;
    if (n < lost.size()) out += "; and " + std::to_string(lost.size() - n) + " more";
    return out;
}

std::vector<TrackNote> changed_tracks(const Disk& before, const Disk& after, bool sectors_only,
                                      std::vector<TrackNote>* same) {
    std::vector<TrackNote> out;
    for (int c = 0; c < DISK_MAX_CYLINDERS; ++c)
        for (int h = 0; h < 2; ++h) {
            const Track &a = before.track(c, h), &b = after.track(c, h);
            if (same_track(a, b)) continue;
            if (sectors_only && same_sectors(a, b)) {
                if (same) same->push_back({c, h, "gaps not kept"});
                continue;
            }
            std::string how = !has_ids(b) && has_ids(a) ? "left out"
                              : has_ids(b) && !has_ids(a) ? "comes back with sectors it did not have"
                              : same_sectors(a, b)       ? "gaps and positions changed"
                                                         : "sectors changed";
            out.push_back({c, h, how});
        }
    return out;
}

Capacity judge_capacity(ImageFormat id, const Disk& d) {
    d.make_all();  // every track is read below: all at once
    Capacity cap;
    const Format& f = format_of(id);
    const CapacityRule& rule = f.capacity;
    // A capture whose revolutions disagree (a weak area) is more than a format that keeps
    // one revolution holds: every such track is named.
    if (d.revolutions && !rule.every_revolution)
        for (const FluxTrackNote& n : flux_disagreements(d)) cap.lost.push_back({n.c, n.h, n.what});
    if (!rule.holder) {
        cap.lost.push_back({-1, -1, std::string(f.name) + " images cannot be written"});
        cap.lossy_writes_something = false;
        return cap;
    }
    if (rule.disk_fault) {
        std::string why = rule.disk_fault(d);
        if (!why.empty()) cap.lost.push_back({-1, -1, why});
    }
    // A track's records are read only when the rule looks at them, or to count below.
    const bool look_at_ids = !any_id_held(rule);
    std::vector<bool> lost_track(DISK_MAX_CYLINDERS * 2);
    const std::vector<std::string> faults = rule.track_faults ? rule.track_faults(d) : std::vector<std::string>();
    for (int c = 0; c < DISK_MAX_CYLINDERS; ++c)
        for (int h = 0; h < 2; ++h) {
            const Track& t = d.track(c, h);
            const std::size_t i = static_cast<std::size_t>(c * 2 + h);
            if (t.empty()) continue;
            std::string why = i < faults.size() ? faults[i] : std::string();
            // A track whose records the rule found whole is kept so while it stays as it is.
            static const char records_held = 0;
            if (why.empty() && !(look_at_ids && d.judged.find(&rule, &records_held, i, t))) {
                why = described_fault(rule, t, look_at_ids ? scan_track(t) : std::vector<TrackRecord>());
                if (why.empty() && look_at_ids) d.judged.keep(&rule, &records_held, i, t, 0);
            }
            if (!why.empty()) {
                cap.lost.push_back({c, h, why});
                lost_track[i] = true;
            }
        }
    // Whatever the checks let through is written and read back: a track that does not come
    // back as it is (or, in a sector format, with the same sectors) is not held either.
    if (rule.round_trip) {
        const void* layout = rule.trip_layout ? rule.trip_layout(d) : nullptr;
        for (int c = 0; c < DISK_MAX_CYLINDERS; ++c)
            for (int h = 0; h < 2; ++h) {
                if (d.track(c, h).empty() || lost_track[static_cast<std::size_t>(c * 2 + h)]) continue;
                const Trip trip = round_trip(f, d, c, h, layout);
                if (trip.kind == Trip::SECTORS && rule.sectors_only) cap.not_kept.push_back({c, h, "gaps not kept"});
                else if (trip.kind != Trip::SAME)
                    cap.lost.push_back({c, h, std::string("not kept as it is (") + trip.what() + ")"});
            }
    }
    std::sort(cap.lost.begin(), cap.lost.end(),
              [](const TrackNote& a, const TrackNote& b) { return a.c * 2 + a.h < b.c * 2 + b.h; });
    if (cap.holds()) return cap;
    if (f.save_lossy) {
        std::string image;
        cap.lossy_writes_something = f.save_lossy(d, &image, nullptr);
    } else {
        // Worth writing when nothing is formatted, or some formatted track is held.
        int formatted = 0, held = 0;
        for (int c = 0; c < DISK_MAX_CYLINDERS; ++c)
            for (int h = 0; h < 2; ++h) {
                const std::size_t i = static_cast<std::size_t>(c * 2 + h);
                if (!has_ids(d.track(c, h))) continue;
                ++formatted;
                if (!lost_track[i]) ++held;
            }
        cap.lossy_writes_something = formatted == 0 || held > 0;
    }
    return cap;
}

bool format_holds(ImageFormat f, const Disk& d, std::string* why) {
    const Capacity cap = judge_capacity(f, d);
    if (!cap.holds() && why) *why = cap.reasons(3);
    return cap.holds();
}

std::string not_kept_line(ImageFormat f, const Capacity& cap) {
    if (cap.not_kept.empty()) return {};
    // A whole block of cylinders on every head is said as a range.
    std::string where;
    const TrackNote& first = cap.not_kept.front();
    const TrackNote& last = cap.not_kept.back();
    const bool both = cap.not_kept.size() >= 2 && first.h == 0 && last.h == 1;
    const std::size_t per = both ? 2 : 1;
    bool block = cap.not_kept.size() > 2 &&
                 cap.not_kept.size() == static_cast<std::size_t>(last.c - first.c + 1) * per;
    for (std::size_t i = 0; block && i < cap.not_kept.size(); ++i)
        block = cap.not_kept[i].c == first.c + static_cast<int>(i / per) &&
                cap.not_kept[i].h == (per == 2 ? static_cast<int>(i % 2) : first.h);
    if (block) {
        where = "cylinders " + std::to_string(first.c) + "-" + std::to_string(last.c) +
                (per == 2 ? " heads 0-1" : " head " + std::to_string(first.h));
    } else {
        for (std::size_t i = 0; i < cap.not_kept.size(); ++i)
            where += (i ? ", " : "") + track_place(cap.not_kept[i].c, cap.not_kept[i].h);
    }
    const Format& format = format_of(f);
    const std::string kind = format.capacity.holder ? format.capacity.holder : format.name;
    return where + ": gaps not kept, " + kind + " images hold sectors only";
}

}  // namespace pc
