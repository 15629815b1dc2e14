// The track analysis; see track_analysis.h.
#include "platform/report/track_analysis.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>

#include "platform/flux/flux.h"
#include "platform/media/track_codec.h"
#include "platform/report/report_input.h"

namespace pc {

namespace {

struct KindNames {
    const char* name;
    const char* text;
};
constexpr KindNames KIND_NAMES[ANOMALY_KINDS] = {
    {"duplicate_id", "duplicate ID"},
    {"other_cylinder", "ID naming another cylinder"},
    {"other_head", "ID naming another head"},
    {"odd_size", "size code unlike the track's others"},
    {"sector_too_long", "sector longer than a revolution"},
    {"bad_id_crc", "bad ID CRC"},
    {"bad_data_crc", "bad data CRC"},
    {"deleted_data", "deleted data"},
    {"id_without_data", "ID without data"},
    {"data_overlaps_id", "data running into the next ID"},
    {"long_track", "track longer than a revolution"},
    {"unformatted", "unformatted"},
    {"weak_area", "weak area differing between revolutions"},
    {"not_captured", "not captured"},
};

// The first byte at or after `from` with a mark flag, or `n`.
int next_flagged(const std::uint8_t* marks, int from, int n) {
    for (; from + 8 <= n; from += 8) {  // eight flags read at once
        std::uint64_t x;
        std::memcpy(&x, marks + from, 8);
        if (x) break;
    }
    while (from < n && !marks[from]) ++from;
    return from;
}

// Returns the position of the first index mark, or -1. Flags that belong to other kinds of mark
// are stepped over one byte at a time.
int index_mark_at(const Track& t) {
    const int size = static_cast<int>(t.size());
    for (int p = next_flagged(t.marks.data(), 0, size); p < size; p = next_flagged(t.marks.data(), p + 1, size))
        if (mark_at(t, p, nullptr) == MarkKind::INDEX) return p;
    return -1;
}

// Used as a divisor in whole numbers: a 6250-byte revolution allows 62 bytes more, so 6312 bytes
// pass and 6313 are a long track.
constexpr int LONG_TRACK_TOLERANCE = 100;  // 1 part in 100

// Bytes from the start of an ID's mark to its first data byte in the standard layout.
int id_to_data_bytes(Encoding enc) { return enc == Encoding::MFM ? 4 + 6 + 22 + 12 + 4 : 1 + 6 + 11 + 6 + 1; }

RevolutionInfo revolution_of(const Track& t, const AnalysisOptions& opt) {
    RevolutionInfo rev;
    const double us = byte_us(t.rate_kbps, t.encoding);
    const int size = static_cast<int>(t.size());
    rev.formatted = !t.empty();
    rev.rate_kbps = t.rate_kbps;
    rev.encoding = t.encoding;
    rev.drive_rpm = t.rpm;
    rev.length_bytes = size;
    rev.length_us = size * us;
    rev.rpm = t.rpm;
    std::vector<TrackRecord> recs = scan_track(t);
    rev.fields.reserve(recs.size());
    for (std::size_t i = 0; i < recs.size(); ++i) {
        const TrackRecord& r = recs[i];
        FieldInfo f;
        f.c = r.c;
        f.h = r.h;
        f.r = r.r;
        f.n = r.n;
        f.id_pos = r.id_pos;
        f.id_us = r.id_pos * us;
        f.id_crc_ok = r.id_crc_ok;
        if (r.has_data) {
            f.mark = r.deleted ? DataMark::DELETED : DataMark::DATA;
            f.data_pos = r.data_pos;
            f.data_us = r.data_pos * us;
            f.data_crc_ok = r.data_crc_ok;
            // The field ends where the next ID begins, the track being a circle.
            int next = recs[(i + 1) % recs.size()].id_pos;
            int room = next - r.data_pos;
            while (room <= 0) room += size;
            f.data_length = std::min(sector_bytes(r.n), room);
            if (opt.sector_sha256) f.data_sha256 = sha256_hex(r.data.data(), r.data.size());
        }
        rev.fields.push_back(f);
    }
    return rev;
}

// Both ends of the byte range start at -1, meaning none; callers that have a range set it on
// anomalies.back() right after the call.
void add(TrackAnalysis* a, AnomalyKind k, std::vector<int> fields, std::string detail = {}) {
    a->anomalies.push_back(Anomaly{k, std::move(fields), -1, -1, std::move(detail)});
}

// `f` must hold exactly one %d. The result is cut at 63 characters.
std::string num(const char* f, int v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}

// Works on the first revolution only. Indexes are collected by kind and added at the end, so a
// kind gives one anomaly listing all its sectors, except that duplicates and foreign cylinders or
// heads give one for each value.
void find_field_anomalies(TrackAnalysis* a) {
    const std::vector<FieldInfo>& fs = a->revolutions[0].fields;
    const int n = static_cast<int>(fs.size());
    const int size = a->revolutions[0].length_bytes;

    // Only IDs with a good CRC are grouped, since a damaged one may show any numbers. All four
    // numbers must agree: sector 3 of cylinder 5 and sector 3 of cylinder 6 are not duplicates.
    std::map<std::tuple<int, int, int, int>, std::vector<int>> by_id;
    std::map<int, int> size_count;
    for (int i = 0; i < n; ++i)
        if (fs[static_cast<std::size_t>(i)].id_crc_ok) {
            const FieldInfo& f = fs[static_cast<std::size_t>(i)];
            by_id[{f.c, f.h, f.r, f.n}].push_back(i);
            ++size_count[f.n];
        }
    for (auto& [id, list] : by_id)
        if (list.size() > 1) add(a, AnomalyKind::DUPLICATE_ID, list, num("sector %d", std::get<2>(id)));

    // The track's size code is the one most of its good IDs carry (the smaller on a tie).
    int usual = -1, most = 0;
    // The map runs in ascending order and the comparison is strict, which is what settles a tie:
    // five IDs of code 2 and five of code 3 give 2. Without a good ID `usual` stays -1, and no
    // field is then compared with it.
    for (auto [code, count] : size_count)
        if (count > most) usual = code, most = count;

    std::map<int, std::vector<int>> other_cyl, other_head;
    std::vector<int> odd, too_long, bad_id, bad_data, deleted, no_data, overlap;
    for (int i = 0; i < n; ++i) {
        const FieldInfo& f = fs[static_cast<std::size_t>(i)];
        if (!f.id_crc_ok) {
            bad_id.push_back(i);
        } else {
            if (f.c != a->cylinder) other_cyl[f.c].push_back(i);
            if (f.h != a->head) other_head[f.h].push_back(i);
            if (f.n != usual) odd.push_back(i);
            // Counts the data, its two CRC bytes and the 48 bytes (MFM) or 25 (FM) from the ID to
            // the data. An 8192-byte MFM sector needs 8242 bytes and cannot fit a revolution of
            // 6250.
            if (sector_bytes(f.n) + 2 + id_to_data_bytes(a->encoding) > a->revolution_bytes)
                too_long.push_back(i);
        }
        // The remaining checks all look at the data, so an ID without any stops here.
        if (f.mark == DataMark::NONE) {
            no_data.push_back(i);
            continue;
        }
        // Data CRC and deleted marks are noted even under a bad ID, as neither check needs the
        // size code.
        if (!f.data_crc_ok) bad_data.push_back(i);
        if (f.mark == DataMark::DELETED) deleted.push_back(i);
        if (!f.id_crc_ok) continue;  // its N may be anything
        int next = fs[static_cast<std::size_t>((i + 1) % n)].id_pos;
        int room = next - f.data_pos;
        while (room <= 0) room += size;
        // The two CRC bytes belong to the field here: a 512-byte sector with 513 bytes of room
        // overlaps the next ID, though its data_length is still 512.
        if (sector_bytes(f.n) + 2 > room) overlap.push_back(i);
    }
    // The order of these calls is the order in which both reports list the anomalies.
    for (auto& [c, list] : other_cyl) add(a, AnomalyKind::OTHER_CYLINDER, list, num("names cylinder %d", c));
    for (auto& [h, list] : other_head) add(a, AnomalyKind::OTHER_HEAD, list, num("names head %d", h));
    if (!odd.empty()) add(a, AnomalyKind::ODD_SIZE, odd, num("the track's others have size code %d", usual));
    if (!too_long.empty()) add(a, AnomalyKind::SECTOR_TOO_LONG, too_long);
    if (!bad_id.empty()) add(a, AnomalyKind::BAD_ID_CRC, bad_id);
    if (!bad_data.empty()) add(a, AnomalyKind::BAD_DATA_CRC, bad_data);
    if (!deleted.empty()) add(a, AnomalyKind::DELETED_DATA, deleted);
    if (!no_data.empty()) add(a, AnomalyKind::ID_WITHOUT_DATA, no_data);
    if (!overlap.empty()) add(a, AnomalyKind::DATA_OVERLAPS_ID, overlap);
}

SectorResult result_of(const FieldInfo* f) {
    if (!f) return SectorResult::MISSING;
    if (f->mark == DataMark::NONE) return SectorResult::NO_DATA;
    return f->data_crc_ok ? SectorResult::GOOD : SectorResult::BAD_DATA;
}

// The field of `rev` with the ID of `f` nearest to where `f` lies (one with data first), or null.
const FieldInfo* same_id(const RevolutionInfo& rev, const FieldInfo& f) {
    const FieldInfo* g = nullptr;
    for (const FieldInfo& h : rev.fields) {
        if (h.c != f.c || h.h != f.h || h.r != f.r || h.n != f.n || !h.id_crc_ok) continue;
        const bool better = !g || (h.mark != DataMark::NONE) > (g->mark != DataMark::NONE) ||
                            ((h.mark != DataMark::NONE) == (g->mark != DataMark::NONE) &&
                             std::abs(h.id_pos - f.id_pos) < std::abs(g->id_pos - f.id_pos));
        if (better) g = &h;
    }
    return g;
}

// Each field's read on every revolution (bad on the first and good on another is the mark
// of a weak sector), and a sector whose data reads differently on another revolution as a
// weak area: the bytes from the first to the last that differ, in the first revolution's
// positions.
void find_weak_areas(TrackAnalysis* a, const std::vector<const Track*>& revs) {
    std::vector<FieldInfo>& fs = a->revolutions[0].fields;
    const Track& first = *revs[0];
    for (FieldInfo& f : fs) {
        f.by_revolution.push_back(result_of(&f));
        for (std::size_t k = 1; k < revs.size(); ++k)
            f.by_revolution.push_back(result_of(f.id_crc_ok ? same_id(a->revolutions[k], f) : nullptr));
    }
    for (int i = 0; i < static_cast<int>(fs.size()); ++i) {
        const FieldInfo& f = fs[static_cast<std::size_t>(i)];
        if (f.mark == DataMark::NONE || !f.id_crc_ok) continue;
        int lo = -1, hi = -1;
        for (std::size_t k = 1; k < revs.size(); ++k) {
            const RevolutionInfo& rv = a->revolutions[k];
            // The same ID nearest to where it lies on the first revolution.
            const FieldInfo* g = nullptr;
            for (const FieldInfo& h : rv.fields)
                if (h.c == f.c && h.h == f.h && h.r == f.r && h.n == f.n && h.mark != DataMark::NONE &&
                    (!g || std::abs(h.id_pos - f.id_pos) < std::abs(g->id_pos - f.id_pos)))
                    g = &h;
            if (!g) continue;
            const Track& other = *revs[k];
            const int len = sector_bytes(f.n) + 2;
            for (int b = 0; b < len; ++b) {
                const std::size_t p = static_cast<std::size_t>((f.data_pos + b) % static_cast<int>(first.size()));
                const std::size_t q = static_cast<std::size_t>((g->data_pos + b) % static_cast<int>(other.size()));
                if (first.bytes[p] != other.bytes[q]) {
                    if (lo < 0) lo = b;
                    hi = std::max(hi, b);
                }
            }
        }
        if (lo >= 0) {
            add(a, AnomalyKind::WEAK_AREA, {i});
            a->anomalies.back().from = f.data_pos + lo;
            a->anomalies.back().to = f.data_pos + hi;
        }
    }
}

}  // namespace

const char* sector_result_name(SectorResult r) {
    switch (r) {
    case SectorResult::GOOD: return "good";
    case SectorResult::BAD_DATA: return "bad_data";
    case SectorResult::NO_DATA: return "no_data";
    case SectorResult::MISSING: break;
    }
    return "missing";
}

const char* anomaly_name(AnomalyKind k) { return KIND_NAMES[static_cast<int>(k)].name; }
const char* anomaly_text(AnomalyKind k) { return KIND_NAMES[static_cast<int>(k)].text; }

bool TrackAnalysis::has(AnomalyKind k) const {
    return std::any_of(anomalies.begin(), anomalies.end(), [k](const Anomaly& a) { return a.kind == k; });
}

// Eight bits at the given rate, twice as long in FM: at 250 kbit/s a byte takes 32 us in MFM and
// 64 in FM. An unknown rate gives 0, so times come out as 0 instead of dividing by zero.
double byte_us(int rate_kbps, Encoding enc) {
    if (rate_kbps <= 0) return 0;
    return (enc == Encoding::MFM ? 8000.0 : 16000.0) / rate_kbps;
}

TrackAnalysis analyse_track(const std::vector<const Track*>& revs, int cylinder, int head,
                            const AnalysisOptions& opt) {
    TrackAnalysis a;
    a.cylinder = cylinder;
    a.head = head;
    const Track& t = *revs.at(0);
    a.formatted = !t.empty();
    a.rate_kbps = t.rate_kbps;
    a.encoding = t.encoding;
    a.rpm = t.rpm;
    a.length_bytes = static_cast<int>(t.size());
    a.length_us = a.length_bytes * byte_us(t.rate_kbps, t.encoding);
    a.revolution_bytes = t.rpm > 0 && t.rate_kbps > 0 ? track_length_bytes(t.rate_kbps, t.encoding, t.rpm) : 0;
    // Every revolution is listed, also when the first holds nothing: another may.
    for (std::size_t k = 0; k < revs.size(); ++k) {
        a.revolutions.push_back(revolution_of(*revs[k], opt));
        a.revolutions.back().number = static_cast<int>(k);
    }
    if (t.empty()) {
        add(&a, AnomalyKind::UNFORMATTED, {}, "no bytes");
        return a;
    }
    a.index_pos = index_mark_at(t);
    a.has_marks = next_flagged(t.marks.data(), 0, a.length_bytes) < a.length_bytes;
    // Drives turn within about 1% of their speed, so a track written by a slow one is that
    // much longer; only what goes beyond is a long track.
    if (a.revolution_bytes > 0 && a.length_bytes > a.revolution_bytes + a.revolution_bytes / LONG_TRACK_TOLERANCE) {
        add(&a, AnomalyKind::LONG_TRACK, {}, num("a revolution holds %d bytes", a.revolution_bytes));
        a.anomalies.back().from = a.revolution_bytes;
        a.anomalies.back().to = a.length_bytes - 1;
    }
    if (a.revolutions[0].fields.empty()) {
        add(&a, AnomalyKind::UNFORMATTED, {}, a.has_marks ? "address marks but no sector ID" : "no address marks");
        return a;
    }
    find_field_anomalies(&a);
    if (revs.size() > 1) find_weak_areas(&a, revs);
    return a;
}

int DiskAnalysis::tracks_with_anomalies() const {
    int n = 0;
    for (const TrackAnalysis& t : tracks) n += !t.anomalies.empty();
    return n;
}

TrackRevolutions revolutions_of(const Disk& d, int cylinder, int head) {
    // Sector and track images hold one revolution of each track; a flux capture holds
    // several, decoded here on first use. The presented one is the disk's own track, with
    // what a session wrote into it.
    TrackRevolutions out;
    out.tracks.push_back(&d.track(cylinder, head));
    const int n = flux_revolution_count(d, cylinder, head);
    if (n == 0) {
        out.measured_us.push_back(0);
        out.numbers.push_back(0);
        // A sector image's track with one copy of each sector is no track missing from a
        // capture.
        const FluxDisk* f = flux_of(d);
        out.not_captured = f && f->source != FluxSource::SECTORS;
        return out;
    }
    const FluxTrack& ft = *flux_of(d)->track_of(cylinder, head);
    const int presented = flux_presented(d, cylinder, head);
    for (int k = 0; k < n; ++k) {
        const int rev = (presented + k) % n;
        if (k > 0) out.tracks.push_back(&flux_revolution(d, cylinder, head, rev));
        out.measured_us.push_back(flux_revolution_us(d, cylinder, head, rev));
        out.numbers.push_back(rev);
        out.flux_transitions.push_back(static_cast<long>(ft.revs[static_cast<std::size_t>(rev)].cells.size()));
    }
    return out;
}

TrackAnalysis analyse_track(const TrackRevolutions& revs, int cylinder, int head, const AnalysisOptions& opt) {
    TrackAnalysis a = analyse_track(revs.tracks, cylinder, head, opt);
    a.not_captured = revs.not_captured;
    if (a.not_captured) {  // not known to be blank: the capture does not say
        a.anomalies.clear();
        add(&a, AnomalyKind::NOT_CAPTURED, {}, "no flux of this track in the capture");
    }
    for (std::size_t i = 0; i < a.revolutions.size(); ++i) {
        RevolutionInfo& r = a.revolutions[i];
        if (i < revs.numbers.size()) r.number = revs.numbers[i];
        if (i < revs.flux_transitions.size()) r.flux_transitions = revs.flux_transitions[i];
        if (i < revs.measured_us.size() && revs.measured_us[i] > 0) {
            r.length_us = revs.measured_us[i];
            r.rpm = 60e6 / revs.measured_us[i];
            r.timed = true;
        }
    }
    return a;
}

namespace {

// The track (c, h) to analyse: the disk's own, or one made here for the analysis alone when
// the disk has not made it yet, so that a look at a disk leaves it as light as it was (a
// survey then holds one track of each image at a time, not the image's every track).
const Track& track_to_read(const Disk& d, int c, int h, Track* made) {
    if (const TrackSource* source = d.pending_source(c, h)) {
        *made = source->make();
        return *made;
    }
    return d.track(c, h);
}

}  // namespace

DiskAnalysis analyse_disk(const Disk& d, const AnalysisOptions& opt) {
    DiskAnalysis out;
    if (d.revolutions) flux_decode_all(d, true);  // several at a time, ahead of the loop below
    const int heads = d.heads >= 2 ? 2 : 1;
    // Tracks past the image's cylinders or heads are listed when they hold bytes (a track
    // still to be made there is made in the disk: it must be seen to be known empty).
    int last = d.cylinders;
    for (int c = std::max(d.cylinders, 0); c < DISK_MAX_CYLINDERS; ++c)
        for (int h = 0; h < 2; ++h)
            if (!d.track(c, h).empty()) last = c + 1;
    out.cylinders = last;
    out.heads = heads;
    Track made;
    for (int c = 0; c < last; ++c)
        for (int h = 0; h < 2; ++h)
            if (h < heads || !d.track(c, h).empty()) {
                if (d.revolutions) {
                    out.tracks.push_back(analyse_track(revolutions_of(d, c, h), c, h, opt));
                } else {
                    TrackRevolutions one;
                    one.tracks = {&track_to_read(d, c, h, &made)};
                    one.measured_us = {0};
                    one.numbers = {0};
                    out.tracks.push_back(analyse_track(one, c, h, opt));
                }
                if (h >= heads) out.heads = 2;
            }
    return out;
}

std::string anomaly_lines(const TrackAnalysis& t) {
    std::string out;
    static const std::vector<FieldInfo> none;
    const std::vector<FieldInfo>& fs = t.revolutions.empty() ? none : t.revolutions[0].fields;
    for (const Anomaly& a : t.anomalies) {
        out += "    ! ";
        out += anomaly_text(a.kind);
        if (!a.detail.empty()) out += " (" + a.detail + ")";
        if (a.from >= 0) out += num(": bytes %d", a.from) + num("-%d", a.to);
        for (std::size_t k = 0; k < a.fields.size(); ++k) {
            const FieldInfo& f = fs[static_cast<std::size_t>(a.fields[k])];
            char buf[80];
            std::snprintf(buf, sizeof buf, "%s%d %d %d %d at byte %d", k ? ", " : ": ", f.c, f.h, f.r, f.n, f.id_pos);
            out += buf;
        }
        out += '\n';
    }
    return out;
}

std::vector<unsigned> field_anomalies(const TrackAnalysis& t) {
    std::vector<unsigned> kinds(t.revolutions.empty() ? 0 : t.revolutions[0].fields.size(), 0);
    for (const Anomaly& a : t.anomalies)
        for (int i : a.fields) kinds[static_cast<std::size_t>(i)] |= 1u << static_cast<int>(a.kind);
    return kinds;
}

std::vector<std::string> field_notes(const TrackAnalysis& t, int i) {
    std::vector<std::string> notes;
    const FieldInfo& f = t.revolutions[0].fields[static_cast<std::size_t>(i)];
    unsigned kinds = 0;
    bool repeated = false;  // a later field of a duplicate ID
    for (const Anomaly& a : t.anomalies)
        for (std::size_t k = 0; k < a.fields.size(); ++k)
            if (a.fields[k] == i) {
                kinds |= 1u << static_cast<int>(a.kind);
                if (a.kind == AnomalyKind::DUPLICATE_ID && k > 0) repeated = true;
            }
    auto in = [kinds](AnomalyKind k) { return (kinds >> static_cast<int>(k)) & 1u; };
    if (in(AnomalyKind::BAD_ID_CRC)) notes.push_back("ID damaged: a controller skips it");
    if (in(AnomalyKind::ID_WITHOUT_DATA)) notes.push_back("no data field after the ID");
    if (in(AnomalyKind::BAD_DATA_CRC)) notes.push_back("data damaged or written over");
    if (in(AnomalyKind::DELETED_DATA)) notes.push_back("deleted data mark");
    if (repeated) notes.push_back("sector number seen before on this track");
    if (in(AnomalyKind::OTHER_CYLINDER)) notes.push_back(num("ID names cylinder %d", f.c));
    if (in(AnomalyKind::OTHER_HEAD)) notes.push_back(num("ID names head %d", f.h));
    if (f.n > 7) notes.push_back("size code above 7 reads as 7");
    return notes;
}

}  // namespace pc
