// The one description of what each image format holds, and the judgement built on it; see
// format_capacity.h.
#include "platform/media/format_capacity.h"

#include "platform/flux/flux.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "platform/media/bulk_loop.h"
#include "platform/formats/d88.h"
#include "platform/formats/edsk.h"
#include "platform/media/image_dmk.h"
#include "platform/media/image_hfe.h"
#include "platform/media/image_imd.h"
#include "platform/media/image_mfi.h"
#include "platform/media/image_raw.h"
#include "platform/media/standard_layouts.h"
#include "platform/media/track_codec.h"

namespace pc {

namespace {

// A loader of such a format can only infer the pitch from the cylinder count, so the disk is held
// when that inference matches wide_tracks. With 40 cylinders and 48 tpi tracks the result is
// empty; 43 cylinders with 48 tpi tracks give a fault, because pitch_is_48tpi takes only 40 to 42
// as 48 tpi.
std::string pitch_by_cylinders(const Disk& d, int file_cylinders, const char* name) {
    const bool wide = pitch_is_48tpi(file_cylinders);
    if (wide == d.wide_tracks) return {};
    return std::string("track pitch: ") + name + " keeps no pitch and takes a disk of " +
           std::to_string(file_cylinders) + " cylinders as " + (wide ? "48" : "96") + " tpi, this one has " +
           (d.wide_tracks ? "48" : "96") + " tpi tracks";
}
// Turns a check of one track into a check of a whole disk. F is a template argument, not a
// parameter, so that each instance is a plain function taking only the disk, which a row of
// DESCRIPTIONS can point to.
template <std::string (*F)(const Disk&, int, int)>
std::vector<std::string> each_track(const Disk& d) {
    // One slot per track at c * 2 + h, the index judge_capacity reads it by. An empty string means
    // no fault, and an unformatted track keeps one, so F is never called on a track without bytes.
    std::vector<std::string> out(DISK_MAX_CYLINDERS * 2);
    for (int c = 0; c < DISK_MAX_CYLINDERS; ++c)
        for (int h = 0; h < 2; ++h)
            if (!d.track(c, h).empty()) out[static_cast<std::size_t>(c * 2 + h)] = F(d, c, h);
    return out;
}

std::string dmk_disk_fault(const Disk& d) { return pitch_by_cylinders(d, dmk_file_cylinders(d), "DMK"); }
std::string imd_disk_fault(const Disk& d) { return pitch_by_cylinders(d, imd_file_cylinders(d), "IMD"); }
// One more than the highest cylinder on which scan_track finds a record on either head. A track
// with bytes but no record does not count. With the last sectors on cylinder 39 the result is 40,
// which pitch_by_cylinders takes as 48 tpi.
int last_cylinder_formatted(const Disk& d) {
    for (int c = DISK_MAX_CYLINDERS - 1; c > 0; --c)
        for (int h = 0; h < 2; ++h)
            if (!scan_track(d.track(c, h)).empty()) return c + 1;
    // Cylinder 0 is not scanned, since the answer is 1 whether it has sectors or the disk is
    // blank.
    return 1;
}
std::string edsk_disk_fault(const Disk& d) { return pitch_by_cylinders(d, last_cylinder_formatted(d), "EDSK"); }
std::string dsk_disk_fault(const Disk& d) { return pitch_by_cylinders(d, last_cylinder_formatted(d), "DSK"); }

// A flux format (several revolutions of a capture, see the flux room) adds its row here;
// for a disk read from flux it is the lossless fallback.
const std::vector<FormatDescription> DESCRIPTIONS = {
    {ImageFormat::HFE, "HFE v1", false, {250, 300, 500, 0, 0}, true, 255, true, true, PitchRecord::FIELD,
     each_track<hfe_track_fault>, nullptr, false,
     "250, 300, 500 kbit/s; one per disk", "FM, MFM; one past cylinder 0", "one per disk",
     "every cell", "kept", "any", "kept", "kept", "kept", "single_step field", "one"},
    {ImageFormat::MFI, "MFI", false, {250, 300, 500, 1000, 0}, true, 255, true, true, PitchRecord::FIELD,
     each_track<mfi_track_fault>, nullptr, false,
     "250, 300, 500, 1000 kbit/s; per track", "FM, MFM (MFM marks A1h/C2h)", "per track",
     "every cell, on its rate's grid", "kept", "any", "kept", "kept", "kept", "form factor and variant", "one"},
    {ImageFormat::DMK, "DMK", false, {250, 300, 500, 0, 0}, true, 255, true, true, PitchRecord::BY_CYLINDERS,
     dmk_track_faults, dmk_disk_fault, true,
     "250, 300, 500 kbit/s; one per disk (the track length)", "FM, MFM per track (marks by rule)",
     "one per disk (the track length)", "bytes, not cells", "kept (64 IDs a track)", "any", "kept", "kept",
     "kept", "40-42 cylinders: 48 tpi", "one"},
    {ImageFormat::IMD, "IMD", true, {250, 300, 500, 0, 0}, true, 7, false, true, PitchRecord::BY_CYLINDERS,
     each_track<imd_track_fault>, imd_disk_fault, true,
     "250, 300, 500 kbit/s; per track", "FM, MFM per track", "from rate and sectors", "no",
     "not kept: sectors only", "128-16384 bytes", "kept", "data: kept; ID: not held", "kept",
     "40-42 cylinders: 48 tpi", "one"},
    {ImageFormat::EDSK, "Extended DSK", true, {250, 300, 500, 1000, 0}, true, 8, true, true, PitchRecord::BY_CYLINDERS,
     edsk_track_faults, edsk_disk_fault, true,
     "250 (300), 500, 1000 kbit/s; per track", "FM, MFM per track", "from rate and sectors", "no",
     "gap 3 kept, positions not", "128-32768 bytes", "kept", "kept (ST1/ST2)", "kept",
     "40-42 cylinders: 48 tpi", "weak sectors: one copy each"},
    {ImageFormat::DSK, "plain DSK", true, {250, 300, 500, 1000, 0}, true, 8, true, true, PitchRecord::BY_CYLINDERS,
     dsk_track_faults, dsk_disk_fault, true,
     "250 (300), 500, 1000 kbit/s; per track", "FM, MFM per track", "from rate and sectors", "no",
     "gap 3 kept, positions not", "one per track, 29 sectors", "kept", "kept (ST1/ST2)", "kept",
     "40-42 cylinders: 48 tpi", "one"},
    {ImageFormat::D88, "D88", true, {250, 300, 500, 0, 0}, true, 8, true, true, PitchRecord::FIELD,
     d88_track_faults, d88_disk_fault, true,
     "250 (300) or 500 kbit/s; one per disk (media type)", "FM, MFM per sector", "from rate and sectors", "no",
     "not kept: sectors only", "128-32768 bytes", "kept", "kept (status byte)", "kept", "media type (2D: 48 tpi)",
     "one"},
    {ImageFormat::RAW, "raw", true, {250, 300, 500, 1000, 0}, false, 7, false, false, PitchRecord::BY_GEOMETRY,
     raw_track_faults, raw_disk_fault, true,
     "the geometry's", "MFM", "the geometry's", "no", "not kept: sectors only", "512 bytes",
     "not held", "not held", "not held", "40 cylinders: 48 tpi", "one"},
};

// The rate must be listed exactly. Rows with fewer than five rates fill the rest with 0, which
// matches no positive rate.
bool rate_held(const FormatDescription& fd, int rate) {
    for (int r : fd.rates)
        if (r == rate) return true;
    return false;
}

// What the description says the format cannot hold of a track.
std::string described_fault(const FormatDescription& fd, const Track& t, const std::vector<TrackRecord>& recs) {
    // A track without bytes asks nothing of the format, so its rate and encoding are not looked
    // at.
    if (t.empty()) return {};
    if (!rate_held(fd, t.rate_kbps))
        return std::string(fd.name) + " holds no " + std::to_string(t.rate_kbps) + " kbit/s track";
    if (!fd.fm && t.encoding == Encoding::FM) return std::string(fd.name) + " holds no FM track";
    for (const TrackRecord& r : recs) {
        // The first record that breaks a limit decides, so the text names one reason even when
        // several sectors have one.
        if (!fd.id_crc_errors && !r.id_crc_ok) return std::string(fd.name) + " holds no ID with a CRC error";
        // A size code n stands for 128 << n bytes: a limit of 7 stops at 16384 bytes and 8 at
        // 32768. The rows with 255 set the limit at the largest code one byte can hold.
        if (r.n > fd.max_size_code)
            return std::string(fd.name) + " holds no size code " + std::to_string(r.n);
    }
    return {};
}

bool has_ids(const Track& t) { return !t.empty() && !scan_track(t).empty(); }

// Compares what a sector format can keep: the IDs, their CRC state and the data, record by record
// in track order. Where the records lie is left out, but their order is not: the same sectors in
// another sequence count as different. Two tracks without records count as the same.
bool same_sectors(const Track& a, const Track& b) {
    const std::vector<TrackRecord> x = scan_track(a), y = scan_track(b);
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const TrackRecord &p = x[i], &q = y[i];
        if (p.c != q.c || p.h != q.h || p.r != q.r || p.n != q.n || p.id_crc_ok != q.id_crc_ok ||
            p.has_data != q.has_data)
            return false;
        // Mark, CRC state and contents are compared only when there is a data field; the check
        // above has already made sure that both sides agree on having one.
        if (p.has_data && (p.deleted != q.deleted || p.data_crc_ok != q.data_crc_ok || p.data != q.data))
            return false;
    }
    return true;
}

// True when any of the `n` bytes is not zero (a byte loop: out of the instrumentation).
BULK_LOOP bool any_set(const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (p[i]) return true;
    return false;
}

// The strict comparison, gaps included. A track with bytes but no mark set counts as blank, equal
// to an unformatted one, since without marks there is no sector to find on it.
bool same_track(const Track& a, const Track& b) {
    const bool blank_a = a.empty() || !any_set(a.marks.data(), a.marks.size());
    const bool blank_b = b.empty() || !any_set(b.marks.data(), b.marks.size());
    if (blank_a || blank_b) return blank_a == blank_b;
    // Bits per revolution are compared in place of rate and rpm, because different pairs can give
    // the same track: 250 kbit/s at 300 rpm and 300 kbit/s at 360 rpm both come to 50000 bits.
    return a.encoding == b.encoding && a.bits_per_revolution() == b.bits_per_revolution() && a.bytes == b.bytes &&
           a.marks == b.marks;
}

// The outcome of writing a track and reading it back: SECTORS when only gaps or positions differ,
// CHANGED when the sectors do too. `what` points only to string literals, so a Trip can be copied
// into the table and out again without owning anything.
struct Trip {
    enum Kind { SAME, SECTORS, CHANGED } kind = SAME;
    const char* what = "";
};

// Round trips remembered by track content, in a table of fixed size (a newer trip takes
// the slot of an older one): nothing is allocated once it is made, so that remembering a
// trip is no growth of the heap that a leak check would have to tell from a leak.
struct TripSlot {
    // Tells a filled slot from a fresh one, whose format 0 and key 0 could otherwise pass for a
    // remembered trip.
    bool used = false;
    int format = 0;
    // The hash stands in for the track, which is not stored: a trip is found again by format and
    // key alone.
    std::uint64_t key = 0;
    Trip trip;
};
// A disk has at most 172 tracks (86 cylinders, two heads), so its trips in several formats fit at
// once, though two keys may still fall on one slot and displace each other.
constexpr std::size_t TRIP_SLOTS = 4096;

// A loop per byte: out of the instrumentation, through plain pointers.
BULK_LOOP std::uint64_t track_hash(const Track& t, int c, int h, const void* context) {
    // Each value is xored in and the sum then multiplied, as FNV-1a does, but with a whole value
    // at a time in place of a byte. Order therefore matters: the same bytes in another sequence
    // give another key.
    std::uint64_t x = 1469598103934665603ull;
    auto mix = [&](std::uint64_t v) NO_COVERAGE { x = (x ^ v) * 1099511628211ull; };
    // The place is part of the key because a raw track is laid out from its cylinder and head; the
    // same content elsewhere needs its own trip.
    mix(static_cast<std::uint64_t>(c * 2 + h));
    mix(static_cast<std::uint64_t>(t.rate_kbps));
    mix(static_cast<std::uint64_t>(t.rpm));
    mix(static_cast<std::uint64_t>(t.encoding));
    // For a raw image this is the address of the geometry, so one track judged under two
    // geometries gets two keys. The other formats pass null.
    mix(reinterpret_cast<std::uintptr_t>(context));
    const std::uint8_t* b = t.bytes.data();
    const std::uint8_t* m = t.marks.data();
    const std::size_t n = t.bytes.size(), nm = t.marks.size();
    // A byte and its mark go in as one value: A1h with mark 1 is mixed as 1A1h, so a sync mark and
    // a plain A1h differ. Bytes past the end of the marks count as unmarked.
    for (std::size_t i = 0; i < n; ++i) mix(static_cast<std::uint64_t>(b[i] | (i < nm ? m[i] : 0) << 8));
    return x;
}

// Track (c, h) written into format f and read back on its own: loading lays a track out
// from what the file records of it alone (and, in a raw image, from its geometry and place),
// so this is what the whole file gives back; what depends on the other tracks (one length a
// DMK file, the pitch) is checked by the format's faults. Remembered by content, so that a save after one command
// only writes and reads the tracks it changed.
Trip round_trip(ImageFormat f, const Disk& d, int c, int h, const StandardGeometry* g) {
    // The lock covers only the look-up and the store, not the encoding between them. Two threads
    // may thus make the same trip at the same time; both reach the same result, and the later
    // store simply repeats it.
    static std::mutex lock;
    static std::array<TripSlot, TRIP_SLOTS> memo;
    const Track& t = d.track(c, h);
    const std::uint64_t key = track_hash(t, c, h, g);
    // The format is stirred into the index so that one track's trips in different formats tend to
    // land in different slots; taken by key alone they would all share one and push each other
    // out.
    TripSlot& slot = memo[(key ^ static_cast<std::uint64_t>(f) * 0x9E3779B97F4A7C15ull) % TRIP_SLOTS];
    {
        std::lock_guard<std::mutex> hold(lock);
        if (slot.used && slot.format == static_cast<int>(f) && slot.key == key) return slot.trip;
    }
    Track back;
    // Needs a geometry: `g` is dereferenced here without a check, and judge_capacity skips raw
    // tracks when it has none.
    if (f == ImageFormat::RAW) {
        // Sectors the track lacks stay zero and come back from standard_track as part of the full
        // layout, so that a missing sector shows up as a difference below.
        std::vector<std::uint8_t> data(static_cast<std::size_t>(g->sectors * sector_bytes(g->size_code)), 0);
        for (const TrackRecord& r : scan_track(t))
            if (r.r >= 1 && r.r <= g->sectors && r.data.size() == static_cast<std::size_t>(sector_bytes(g->size_code)))
                std::copy(r.data.begin(), r.data.end(), data.begin() + (r.r - 1) * sector_bytes(g->size_code));
        back = standard_track(*g, c, h, data.data());
    } else {
        // Alone on a one-track disk: neither format lays a track out by where it lies.
        Disk one;
        one.heads = 1;
        one.cylinders = 1;
        one.track(0, 0) = t;
        std::string content, error;
        std::unique_ptr<Disk> got;
        // When writing or reading fails, `back` stays empty, and a track with marks is then
        // reported as left out; the error text itself is not passed on.
        if (encode_image(one, f, &content, &error)) got = decode_image(f, content, &error);
        if (got) back = got->track(0, 0);
    }
    Trip trip;
    if (!same_track(t, back)) {
        trip.kind = same_sectors(t, back) ? Trip::SECTORS : Trip::CHANGED;
        // The loss of all IDs is named first, since it says more than changed sectors would.
        trip.what = !has_ids(back) ? "left out" : trip.kind == Trip::SECTORS ? "gaps and positions changed" : "sectors changed";
    }
    std::lock_guard<std::mutex> hold(lock);
    slot = TripSlot{true, static_cast<int>(f), key, trip};
    return trip;
}

std::string kind_name(ImageFormat f) {
    const FormatDescription* fd = format_description(f);
    return fd ? fd->name : image_format_name(f);
}

}  // namespace

const std::vector<FormatDescription>& format_descriptions() { return DESCRIPTIONS; }

// Null for a format without a row, such as SCP; callers have to allow for that.
const FormatDescription* format_description(ImageFormat f) {
    for (const FormatDescription& fd : DESCRIPTIONS)
        if (fd.format == f) return &fd;
    return nullptr;
}

std::string format_table_markdown() {
    std::string out =
        "| format | data rates | encodings | rpm | cell timing | gaps and positions | sector sizes | "
        "IDs unlike their place | CRC errors | deleted marks | track pitch | revolutions |\n"
        "|---|---|---|---|---|---|---|---|---|---|---|---|\n";
    for (const FormatDescription& fd : DESCRIPTIONS) {
        // These must stay in the order and number of the heading above, twelve columns: a new
        // column needs its title, its dashes and its entry here together.
        const char* cols[] = {fd.name,     fd.rates_text, fd.encodings_text, fd.rpm_text,
                              fd.cells_text, fd.gaps_text,  fd.sizes_text,     fd.ids_text,
                              fd.crc_text, fd.deleted_text, fd.pitch_text,   fd.revolutions_text};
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

// A limit of 0 gives every reason. With five losses and a limit of 3, three are joined by
// semicolons and "; and 2 more" follows.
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
            // For a sector format a change of gaps alone is expected: it goes to `same`, when
            // given, and not into the result.
            if (sectors_only && same_sectors(a, b)) {
                if (same) same->push_back({c, h, "gaps not kept"});
                continue;
            }
            // Gained or lost IDs are tested first, because same_sectors would call both just a
            // change of sectors. The gaps text is reached only when sectors_only is off, as the
            // branch above has taken that case otherwise.
            std::string how = !has_ids(b) && has_ids(a) ? "left out"
                              : has_ids(b) && !has_ids(a) ? "comes back with sectors it did not have"
                              : same_sectors(a, b)       ? "gaps and positions changed"
                                                         : "sectors changed";
            out.push_back({c, h, how});
        }
    return out;
}

// Judges in stages: the disk as a whole, then each track by the format's own faults and the
// table's limits, then a round trip for what passed. A loss does not end the judgement, so the
// result lists every track found wanting, not just the first.
Capacity judge_capacity(ImageFormat f, const Disk& d) {
    Capacity cap;
    // A flux capture holds every track as it is; a capture whose revolutions disagree (a weak
    // area) is more than any other format holds.
    if (f == ImageFormat::SCP) return cap;
    if (d.flux && f != ImageFormat::EDSK) {  // EDSK keeps weak sectors' copies (its faults judge the rest)
        std::string why;
        if (!flux_revolutions_agree(d, &why)) cap.lost.push_back({-1, -1, why});
    }
    const FormatDescription* fd = format_description(f);
    if (!fd) {
        // Without a row there is nothing to judge by, so this is the one case that returns early
        // with a loss.
        cap.lost.push_back({-1, -1, std::string(image_format_name(f)) + " images cannot be written"});
        cap.lossy_writes_something = false;
        return cap;
    }
    if (fd->disk_fault) {
        std::string why = fd->disk_fault(d);
        if (!why.empty()) cap.lost.push_back({-1, -1, why});
    }
    int formatted = 0, held = 0;
    // Marks tracks already reported, so that the round trip is not spent on them and no track is
    // listed twice.
    std::vector<bool> lost_track(DISK_MAX_CYLINDERS * 2);
    const std::vector<std::string> faults = fd->track_faults ? fd->track_faults(d) : std::vector<std::string>();
    for (int c = 0; c < DISK_MAX_CYLINDERS; ++c)
        for (int h = 0; h < 2; ++h) {
            const Track& t = d.track(c, h);
            const std::size_t i = static_cast<std::size_t>(c * 2 + h);
            if (t.empty()) continue;
            const std::vector<TrackRecord> recs = scan_track(t);
            std::string why = i < faults.size() ? faults[i] : std::string();
            // The format's own reason goes first; the table's limits are asked only when it has
            // none.
            if (why.empty()) why = described_fault(*fd, t, recs);
            // Only tracks with records are counted in `formatted` and `held`, as only they have
            // sectors a lossy save could write.
            if (!recs.empty()) ++formatted;
            if (!why.empty()) {
                cap.lost.push_back({c, h, why});
                lost_track[i] = true;
            } else if (!recs.empty()) {
                ++held;
            }
        }
    // Whatever the checks let through is written and read back: a track that does not come
    // back as it is (or, in a sector format, with the same sectors) is not held either.
    if (fd->round_trip) {
        const StandardGeometry* g = f == ImageFormat::RAW ? raw_geometry_of(d, nullptr) : nullptr;
        for (int c = 0; c < DISK_MAX_CYLINDERS; ++c)
            for (int h = 0; h < 2; ++h) {
                if (d.track(c, h).empty() || lost_track[static_cast<std::size_t>(c * 2 + h)]) continue;
                // Keeps `g` non-null for round_trip, and keeps out places the raw image has no
                // room for.
                if (f == ImageFormat::RAW && (!g || c >= g->cylinders || h >= g->heads)) continue;
                const Trip trip = round_trip(f, d, c, h, g);
                // With a sector format, changed gaps are only noted; with one that keeps gaps,
                // such as DMK, the same outcome is a loss.
                if (trip.kind == Trip::SECTORS && fd->sectors_only) cap.not_kept.push_back({c, h, "gaps not kept"});
                else if (trip.kind != Trip::SAME)
                    cap.lost.push_back({c, h, std::string("not kept as it is (") + trip.what + ")"});
            }
    }
    // Round trip losses were appended after the others, so the list is put in track order here.
    // Notes on the whole disk have cylinder and head -1, which gives -3 and places them before
    // cylinder 0 head 0.
    std::sort(cap.lost.begin(), cap.lost.end(),
              [](const TrackNote& a, const TrackNote& b) { return a.c * 2 + a.h < b.c * 2 + b.h; });
    if (f == ImageFormat::RAW) {
        std::string image;
        // The trial encoding is made only when something is lost; a raw image that holds the disk
        // needs no proof.
        cap.lossy_writes_something = cap.holds() || raw_encode_sectors(d, &image, nullptr);
    } else {
        // A disk without any sectors counts as writable. With 80 formatted tracks and none held
        // the answer is false: a lossy save would have nothing to put in the file.
        cap.lossy_writes_something = formatted == 0 || held > 0;
    }
    return cap;
}

bool format_holds(ImageFormat f, const Disk& d, std::string* why) {
    // Gives at most three reasons, and leaves `why` untouched when the format holds the disk.
    const Capacity cap = judge_capacity(f, d);
    if (!cap.holds() && why) *why = cap.reasons(3);
    return cap.holds();
}

std::string not_kept_line(ImageFormat f, const Capacity& cap) {
    if (cap.not_kept.empty()) return {};
    // A whole block of cylinders on every head is said as a range.
    std::string where;
    // judge_capacity adds notes by cylinder, then head, so the first and last entries bound the
    // range.
    const TrackNote& first = cap.not_kept.front();
    const TrackNote& last = cap.not_kept.back();
    const bool both = cap.not_kept.size() >= 2 && first.h == 0 && last.h == 1;
    const std::size_t per = both ? 2 : 1;
    // Cylinders 0-39 on both heads need 40 * 2 = 80 entries, on one head 40. Up to two tracks are
    // named one by one, as a range would be no shorter.
    bool block = cap.not_kept.size() > 2 &&
                 cap.not_kept.size() == static_cast<std::size_t>(last.c - first.c + 1) * per;
    // The count alone is not enough: cylinder 0 heads 0 and 1 with cylinder 2 head 0 make three
    // entries over three cylinders, yet are no block. Each entry must be the one its position
    // calls for; with two heads, entry 5 is the third cylinder, head 1.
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
    std::string kind = kind_name(f);
    return where + ": gaps not kept, " + kind + " images hold sectors only";
}

}  // namespace pc
