// Revolutions presented in turn, writes kept as edits; see flux.h.
#include "platform/flux/flux.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include "platform/flux/pll.h"
#include "platform/media/track_codec.h"

namespace pc {

namespace {

void apply_edit(Track& t, const FluxEdit& e) {
    if (e.whole || t.size() != e.after.size() || t.encoding != e.after.encoding ||
        t.rate_kbps != e.after.rate_kbps) {
        t = e.after;
        return;
    }
    std::copy(e.after.bytes.begin() + e.begin, e.after.bytes.begin() + e.end, t.bytes.begin() + e.begin);
    std::copy(e.after.marks.begin() + e.begin, e.after.marks.begin() + e.end, t.marks.begin() + e.begin);
}

// The first and one past the last byte where two tracks of `n` bytes differ (value or
// mark); false when they are the same. Runs over every captured track before each save and
// each capacity judgement, nearly always to find nothing.
bool differing_span(const Track& x, const Track& y, std::size_t* first, std::size_t* last) {
    const std::size_t n = y.bytes.size();
    const std::uint8_t *xb = x.bytes.data(), *xm = x.marks.data(), *yb = y.bytes.data(), *ym = y.marks.data();
    if (n == 0 || (std::memcmp(xb, yb, n) == 0 && std::memcmp(xm, ym, n) == 0)) return false;
    std::size_t a = 0;
    while (a < n && xb[a] == yb[a] && xm[a] == ym[a]) ++a;
    if (a == n) return false;
    std::size_t b = n;
    while (b > a && xb[b - 1] == yb[b - 1] && xm[b - 1] == ym[b - 1]) --b;
    *first = a;
    *last = b;
    return true;
}

// The span where `now` differs from `before`; false when they are the same.
// `e->after` is filled only when they differ: nearly always they are the same.
bool changed_span(const Track& before, const Track& now, FluxEdit* e) {
    if (before.size() != now.size() || before.encoding != now.encoding ||
        before.rate_kbps != now.rate_kbps || before.rpm != now.rpm) {
        e->whole = true;
        e->begin = 0;
        e->end = static_cast<int>(now.size());
        if (before.empty() && now.empty()) return false;
        e->after = now;
        return true;
    }
    const std::size_t n = now.size();
    std::size_t a = 0, b = n;
    if (!differing_span(before, now, &a, &b)) return false;
    // The write gate opened in the gap before the field's sync: a field written again over
    // the same sync and mark bytes is new flux from there, so that a separator that meets
    // the seam relocks in the gap, as after a real write.
    const std::size_t limit = a > 40 ? a - 40 : 0;
    std::size_t k = a;
    while (k > limit && !now.marks[k - 1]) --k;
    if (k > limit) {
        while (k > 1 && now.marks[k - 2]) --k;
        --k;  // the first byte of the mark run
        const std::uint8_t sync = 0x00;
        while (k > 0 && now.bytes[k - 1] == sync && a - k < 64) --k;
        a = k > 8 ? k - 8 : 0;
    }
    b = std::min(n, b + 2);
    e->after = now;
    e->whole = false;
    e->begin = static_cast<int>(a);
    e->end = static_cast<int>(b);
    return true;
}

// True when two revolutions hold the same flux, so that they decode the same (a file that
// repeats one revolution, as one made from a sector image does).
bool same_flux(const FluxRevolution& a, const FluxRevolution& b) {
    return a.index_ticks == b.index_ticks && a.cells.size() == b.cells.size() &&
           (a.cells.empty() || std::memcmp(a.cells.data(), b.cells.data(), a.cells.size() * sizeof a.cells[0]) == 0);
}

// The first revolution of `t` before `rev` with the same flux, or -1.
int same_as_earlier(const FluxTrack& t, int rev) {
    for (int j = 0; j < rev; ++j)
        if (same_flux(t.revs[static_cast<std::size_t>(j)], t.revs[static_cast<std::size_t>(rev)])) return j;
    return -1;
}

Track decode_of(const FluxDisk& f, const FluxTrack& t, int rev) {
    Track d = decode_revolution(t.revs[static_cast<std::size_t>(rev)], f.sample_hz, Encoding::MFM);
    for (const FluxEdit& e : t.edits) apply_edit(d, e);
    return d;
}

// What was written into the presented revolution of (c, h) and is no edit yet; false when
// nothing was.
bool pending_edit(const Disk& disk, const FluxTrack& ft, int c, int h, FluxEdit* e) {
    if (ft.presented < 0 || static_cast<std::size_t>(ft.presented) >= ft.decoded.size()) return false;
    const std::optional<Track>& base = ft.decoded[static_cast<std::size_t>(ft.presented)];
    return base && changed_span(*base, disk.track(c, h), e);
}

// Turns what was written into the presented revolution of (c, h) into an edit.
void collect(const Disk& disk, FluxTrack& ft, int c, int h) {
    FluxEdit e;
    if (!pending_edit(disk, ft, c, h, &e)) return;
    for (std::optional<Track>& d : ft.decoded)
        if (d) apply_edit(*d, e);
    ft.edits.push_back(std::move(e));
}

}  // namespace

// Threads of flux work running in the whole process, and the calls they serve: several
// disks decoded at once (a survey) share the cores instead of each taking all of them.
static std::atomic<unsigned> threads_running{0}, calls_running{0};

void flux_parallel(std::size_t wanted, const std::function<void()>& work) {
    // The processor count asked once: each answer reads a file of the system's.
    static const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned calls = ++calls_running;
    const unsigned busy = ++threads_running;  // this caller's own thread
    const std::size_t fair = std::max(1u, cores / calls), free = cores > busy ? cores - busy : 0;
    const std::size_t helpers = std::min({free, fair - 1, wanted > 0 ? wanted - 1 : 0});
    threads_running += static_cast<unsigned>(helpers);
    std::vector<std::thread> pool;
    for (std::size_t k = 0; k < helpers; ++k) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
    threads_running -= static_cast<unsigned>(helpers) + 1;
    --calls_running;
}

void flux_decode_all(const Disk& cdisk, bool every_revolution) {
    FluxDisk* captured = flux_of(cdisk);
    if (!captured) return;
    const FluxDisk& f = *captured;
    struct Job {
        FluxTrack* track;
        int rev;
    };
    std::vector<Job> jobs, copies;  // a copy's `rev` takes what its first revolution of the same flux gives
    for (FluxTrack& t : captured->tracks) {
        if (t.revs.empty()) continue;
        t.decoded.resize(t.revs.size());
        const int n = every_revolution ? static_cast<int>(t.revs.size()) : 1;
        for (int r = 0; r < n; ++r)
            if (!t.decoded[static_cast<std::size_t>(r)]) (same_as_earlier(t, r) < 0 ? jobs : copies).push_back({&t, r});
    }
    // Tracks decode apart from each other: a few threads share them out, each with enough
    // flux to be worth its start (a capture of a track or two decodes on this one).
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < jobs.size();)
            jobs[i].track->decoded[static_cast<std::size_t>(jobs[i].rev)] = decode_of(f, *jobs[i].track, jobs[i].rev);
    };
    std::size_t flux = 0;
    for (const Job& j : jobs) flux += j.track->revs[static_cast<std::size_t>(j.rev)].cells.size();
    constexpr std::size_t FLUX_PER_THREAD = 150000;  // a revolution or two of a dense track
    flux_parallel(std::max<std::size_t>(1, std::min(jobs.size(), flux / FLUX_PER_THREAD)), work);
    for (const Job& c : copies)
        c.track->decoded[static_cast<std::size_t>(c.rev)] =
            c.track->decoded[static_cast<std::size_t>(same_as_earlier(*c.track, c.rev))];
}

double flux_rpm(const FluxDisk& f, const FluxRevolution& r) {
    return r.index_ticks ? 60.0 * f.sample_hz / static_cast<double>(r.index_ticks) : 0.0;
}

const Track& FluxDisk::revolution(const Disk&, int cylinder, int head, int rev) const {
    static const Track none;
    const FluxTrack* ft = track_of(cylinder, head);
    if (!ft || rev < 0 || rev >= static_cast<int>(ft->revs.size())) return none;
    ft->decoded.resize(ft->revs.size());
    std::optional<Track>& d = ft->decoded[static_cast<std::size_t>(rev)];
    if (!d) {
        const int same = same_as_earlier(*ft, rev);
        if (same >= 0 && ft->decoded[static_cast<std::size_t>(same)]) d = ft->decoded[static_cast<std::size_t>(same)];
        else d = decode_of(*this, *ft, rev);
    }
    return *d;
}

int FluxDisk::revolution_count(int cylinder, int head) const {
    const FluxTrack* ft = track_of(cylinder, head);
    return ft ? static_cast<int>(ft->revs.size()) : 0;
}

int FluxDisk::presented(int cylinder, int head) const {
    const FluxTrack* ft = track_of(cylinder, head);
    return ft && ft->presented > 0 ? ft->presented : 0;
}

double FluxDisk::revolution_us(int cylinder, int head, int rev) const {
    const FluxTrack* ft = track_of(cylinder, head);
    if (!ft || rev < 0 || rev >= static_cast<int>(ft->revs.size()) || sample_hz <= 0) return 0;
    return static_cast<double>(ft->revs[static_cast<std::size_t>(rev)].index_ticks) * 1e6 / sample_hz;
}

bool FluxDisk::present(Disk& disk, int cylinder, int head, long long turn) {
    FluxTrack* ft = track_of(cylinder, head);
    if (!ft) return false;
    const long long n = static_cast<long long>(ft->revs.size());
    const int rev = static_cast<int>(turn < 0 ? 0 : turn % n);
    if (rev == ft->presented) return false;
    collect(disk, *ft, cylinder, head);
    disk.track(cylinder, head) = revolution(disk, cylinder, head, rev);
    ft->presented = rev;
    return true;
}

namespace {
const Track no_track;
}  // namespace

const Track& flux_revolution(const Disk& disk, int cylinder, int head, int rev) {
    return disk.revolutions ? disk.revolutions->revolution(disk, cylinder, head, rev) : no_track;
}

int flux_revolution_count(const Disk& disk, int cylinder, int head) {
    return disk.revolutions ? disk.revolutions->revolution_count(cylinder, head) : 0;
}

int flux_presented(const Disk& disk, int cylinder, int head) {
    return disk.revolutions ? disk.revolutions->presented(cylinder, head) : 0;
}

double flux_revolution_us(const Disk& disk, int cylinder, int head, int rev) {
    return disk.revolutions ? disk.revolutions->revolution_us(cylinder, head, rev) : 0;
}

void flux_collect_edits(const Disk& disk) {
    FluxDisk* f = flux_of(disk);
    if (!f) return;
    for (int c = 0; c < DISK_MAX_CYLINDERS; ++c)
        for (int h = 0; h < 2; ++h)
            if (FluxTrack* ft = f->track_of(c, h)) collect(disk, *ft, c, h);
}

void flux_attach(Disk* disk, std::shared_ptr<FluxDisk> flux) {
    FluxDisk& f = *flux;
    disk->revolutions = std::move(flux);
    // A 48 tpi disk captured in a 96 tpi drive has its tracks at every other head position:
    // position 2c holds the IDs of cylinder c.
    // Revolutions made from a sector image's stored copies arrive decoded: they are bytes.
    for (FluxTrack& t : f.tracks)
        if (f.source != FluxSource::SECTORS || t.decoded.size() != t.revs.size())
            t.decoded.assign(t.revs.size(), std::nullopt);
    // The revolution looked at is kept as the track's first decoded one (what it decodes
    // to does not depend on the pitch), so that no track is decoded twice at load.
    auto first_id_cylinder = [&](int pos) {
        const std::size_t i = static_cast<std::size_t>(pos * 2);
        if (i >= f.tracks.size() || f.tracks[i].revs.empty()) return -1;
        FluxTrack& ft = f.tracks[i];
        Track captured;  // as captured, without edits (a model handed over with some)
        const Track* t = &captured;
        if (ft.edits.empty()) {
            if (!ft.decoded[0]) ft.decoded[0] = decode_of(f, ft, 0);
            t = &*ft.decoded[0];
        } else {
            captured = decode_revolution(ft.revs[0], f.sample_hz, Encoding::MFM);
        }
        std::vector<TrackRecord> recs = scan_track(*t);
        for (const TrackRecord& r : recs)
            if (r.id_crc_ok) return static_cast<int>(r.c);
        return -1;
    };
    f.step = first_id_cylinder(2) == 1 && first_id_cylinder(4) == 2 ? 2 : 1;
    flux_decode_all(*disk, false);
    int cylinders = 0, heads = 1;
    for (int c = 0; c < DISK_MAX_CYLINDERS; ++c)
        for (int h = 0; h < 2; ++h) {
            FluxTrack* ft = f.track_of(c, h);
            if (!ft) continue;
            ft->presented = 0;
            disk->track(c, h) = f.revolution(*disk, c, h, 0);
            cylinders = std::max(cylinders, c + 1);
            if (h) heads = 2;
        }
    disk->cylinders = std::max(1, cylinders);
    disk->heads = heads;
    // Captured at 96 tpi with every other position holding the track, or a disk of 40-42
    // cylinders (taken as 48 tpi, as the formats without a pitch field take it).
    disk->wide_tracks = f.step == 2 || pitch_is_48tpi(cylinders);
}

namespace {

// The sectors of two revolutions alike (IDs, data, CRC status); otherwise `why` says how
// they differ, `which` naming the revolutions. A differing sector is named by the ID that
// reads good.
bool same_sectors(const Track& first, const Track& other, const std::string& which, std::string* why) {
    const std::vector<TrackRecord> a = scan_track(first), b = scan_track(other);
    if (a.size() != b.size()) {
        *why = which + " hold " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + " sector IDs";
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const TrackRecord &x = a[i], &y = b[i];
        const bool same = x.c == y.c && x.h == y.h && x.r == y.r && x.n == y.n && x.id_crc_ok == y.id_crc_ok &&
                          x.has_data == y.has_data && x.deleted == y.deleted && x.data_crc_ok == y.data_crc_ok &&
                          x.data == y.data;
        if (!same) {
            *why = which + " differ in sector " + std::to_string(x.id_crc_ok ? x.r : y.r) +
                   (x.id_crc_ok != y.id_crc_ok       ? " (ID CRC)"
                    : x.data_crc_ok != y.data_crc_ok ? " (data CRC)"
                                                     : "") +
                   ": a weak or changing area";
            return false;
        }
    }
    return true;
}

// Every revolution of track (c, h) against the first, each with `pending` (what was written
// into the presented one and is no edit yet) applied when given; empty when they agree.
std::string track_disagreement(const Disk& disk, const FluxTrack& ft, int c, int h, const FluxEdit* pending) {
    auto revolution = [&](int r, Track* scratch) -> const Track& {
        const Track& t = flux_revolution(disk, c, h, r);
        if (!pending) return t;
        *scratch = t;
        apply_edit(*scratch, *pending);
        return *scratch;
    };
    Track first_copy, other_copy;
    const Track& first = revolution(0, &first_copy);
    std::string why;
    for (int r = 1; r < static_cast<int>(ft.revs.size()); ++r)
        if (!same_sectors(first, revolution(r, &other_copy), "revolutions 1 and " + std::to_string(r + 1), &why))
            return why;
    return {};
}

}  // namespace

std::vector<FluxTrackNote> flux_disagreements(const Disk& disk) {
    std::vector<FluxTrackNote> out;
    const FluxDisk* f = flux_of(disk);
    if (!f) return out;
    flux_decode_all(disk, true);
    for (int c = 0; c < DISK_MAX_CYLINDERS; ++c)
        for (int h = 0; h < 2; ++h) {
            const FluxTrack* ft = f->track_of(c, h);
            if (!ft || ft->revs.size() < 2) continue;
            FluxEdit pending;
            const bool written = pending_edit(disk, *ft, c, h, &pending);
            std::string disagreement;
            if (written) {
                disagreement = track_disagreement(disk, *ft, c, h, &pending);
            } else {
                // The answer for the revolutions as their edits leave them is kept with the
                // track: it changes only when an edit is added.
                if (ft->agreement_edits != ft->edits.size()) {
                    ft->agreement = track_disagreement(disk, *ft, c, h, nullptr);
                    ft->agreement_edits = ft->edits.size();
                }
                disagreement = ft->agreement;
            }
            if (!disagreement.empty()) out.push_back({c, h, disagreement});
        }
    return out;
}

bool flux_revolutions_agree(const Disk& disk, std::string* why) {
    const std::vector<FluxTrackNote> disagree = flux_disagreements(disk);
    if (disagree.empty()) return true;
    if (why) {
        const FluxTrackNote& n = disagree.front();
        *why = "cylinder " + std::to_string(n.c) + " head " + std::to_string(n.h) + ": " + n.what;
        if (disagree.size() > 1)
            *why += "; and " + std::to_string(disagree.size() - 1) + " more track" + (disagree.size() > 2 ? "s" : "");
    }
    return false;
}

Track flux_best_of_revolutions(const Disk& disk, int c, int h, std::vector<int>* never_good) {
    const int n = flux_revolution_count(disk, c, h);
    Track t = n > 0 ? flux_revolution(disk, c, h, 0) : disk.track(c, h);
    std::vector<TrackRecord> recs = scan_track(t);
    auto bad = [](const std::vector<TrackRecord>& rs) {
        for (const TrackRecord& r : rs)
            if (!r.id_crc_ok || (r.has_data && !r.data_crc_ok)) return true;
        return false;
    };
    // A revolution holds a record at its own angle, a few bytes from where another has it.
    constexpr int SAME_RECORD_WITHIN = 64;
    for (int r = 1; r < n && bad(recs); ++r)
        recs = take_good_records(t, flux_revolution(disk, c, h, r), std::move(recs), SAME_RECORD_WITHIN);
    if (never_good) {
        never_good->clear();
        for (const TrackRecord& r : recs) {
            if (r.id_crc_ok && (!r.has_data || r.data_crc_ok)) continue;
            bool good_elsewhere = false;  // a bad ID's copy of a sector read good at another place
            for (const TrackRecord& g : recs)
                good_elsewhere |= &g != &r && g.id_crc_ok && g.r == r.r && (!g.has_data || g.data_crc_ok);
            if (!good_elsewhere && r.id_crc_ok) never_good->push_back(r.r);
        }
    }
    return t;
}

}  // namespace pc
