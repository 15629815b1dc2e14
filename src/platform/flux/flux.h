// Flux captures: every revolution of every track as the intervals between flux transitions,
// counted in the capture's sample clock, as flux readers record them.
//
// A captured track holds n revolutions, each from one index pulse to the next. The rest of
// the machine sees a track as encoded bytes: the data separator (pll.h) turns a revolution
// into the controller's bytes on first use, and the drive presents revolution k mod n on
// the k-th turn of the disk (FluxDisk::present). A write changes the bytes of the revolution
// under the head; when another revolution comes round, or the disk is saved, the changed
// span becomes an edit that every revolution takes at the same angle from the index.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/disk.h"

namespace pc {

// Intervals between transitions in sample clocks. As in the capture files, an entry of 0
// adds 65536 to the next one, so that every interval fits 16 bits.
using FluxCells = std::vector<std::uint16_t>;

struct FluxRevolution {
    std::uint64_t index_ticks = 0;  // sample clocks from this index pulse to the next
    FluxCells cells;
};

// A written span: bytes [begin, end) of the presented track replaced, the same angle in
// every revolution (a whole track when `whole`).
struct FluxEdit {
    int begin = 0, end = 0;
    bool whole = false;
    Track after;  // the presented track as the write left it
};

struct FluxTrack {
    std::vector<FluxRevolution> revs;
    std::vector<FluxEdit> edits;
    // Decoded revolutions, filled on first use; edits are already applied to them. A cache:
    // reading a const disk may fill it (one thread per disk).
    mutable std::vector<std::optional<Track>> decoded;
    int presented = -1;  // revolution whose bytes the Disk's track holds now
    // Whether the revolutions agree as the first `agreement_edits` edits leave them (empty:
    // they do; else where they differ), kept because it changes only as edits are added.
    mutable std::size_t agreement_edits = static_cast<std::size_t>(-1);
    mutable std::string agreement;
};

enum class FluxSource : std::uint8_t { SCP, KRYOFLUX, SECTORS };

// A track whose revolutions do not all give the same sectors, and the first difference.
struct FluxTrackNote {
    int c = 0, h = 0;
    std::string what;
};

// The revolutions of every captured track: the disk's source of revolutions (media's
// RevolutionSource), presenting them in turn and keeping what is written into them.
struct FluxDisk final : RevolutionSource {
    FluxDisk() = default;
    // Room for `tracks` physical tracks (a file names how many it holds).
    explicit FluxDisk(std::size_t track_count) : tracks(track_count) {}

    FluxSource source = FluxSource::SCP;
    double sample_hz = 40e6;
    bool index_aligned = true;
    bool tpi96 = false;     // captured in a 96 tpi drive
    bool rpm360 = false;    // the capture drive turned at 360 rpm
    bool normalised = false;
    bool read_only = false;
    bool footer = false;
    bool extended = false;  // the track table after the extended header (80h)
    bool checksum_ok = true;
    int disk_type = 0x80;
    std::string notes;      // what the reader noticed but accepted
    // Physical track 2 * position + head of the capture, as captured (before any pitch
    // mapping); `step` physical positions per medium cylinder (2 for a 48 tpi disk captured
    // in a 96 tpi drive).
    std::vector<FluxTrack> tracks = std::vector<FluxTrack>(2 * 168);
    int step = 1;

    FluxTrack* track_of(int cylinder, int head) {
        const std::size_t i = track_index(cylinder, head);
        return i < tracks.size() && !tracks[i].revs.empty() ? &tracks[i] : nullptr;
    }
    const FluxTrack* track_of(int cylinder, int head) const {
        const std::size_t i = track_index(cylinder, head);
        return i < tracks.size() && !tracks[i].revs.empty() ? &tracks[i] : nullptr;
    }
    std::size_t track_index(int cylinder, int head) const {
        return static_cast<std::size_t>((cylinder * step) * 2 + (head & 1));
    }

    bool present(Disk& disk, int cylinder, int head, long long turn) override;
    int revolution_count(int cylinder, int head) const override;
    int presented(int cylinder, int head) const override;
    const Track& revolution(const Disk& disk, int cylinder, int head, int rev) const override;
    double revolution_us(int cylinder, int head, int rev) const override;
};

// The flux behind `disk`; null when its tracks are not from a flux capture.
inline FluxDisk* flux_of(const Disk& disk) { return dynamic_cast<FluxDisk*>(disk.revolutions.get()); }

// The decoded revolution `rev` of (cylinder, head), decoding it on first use: as the capture
// and the edits collected so far hold it (the presented track's own bytes are disk.track()).
// These ask the disk's RevolutionSource; an empty track or 0 for a disk without one.
const Track& flux_revolution(const Disk& disk, int cylinder, int head, int rev);

// Revolutions captured of (cylinder, head), 0 when it was not captured.
int flux_revolution_count(const Disk& disk, int cylinder, int head);
// The revolution the disk's track holds now (0 before the drive turned it).
int flux_presented(const Disk& disk, int cylinder, int head);
// The measured time from index to index of revolution `rev`, in microseconds; 0 when the
// capture gives none.
double flux_revolution_us(const Disk& disk, int cylinder, int head, int rev);

// Decodes every track's first revolution, or every revolution, on the free cores.
void flux_decode_all(const Disk& disk, bool every_revolution);

// Runs `work` on this thread and on up to `wanted` - 1 more, as many as the cores left free
// by the flux work already running in the process; returns when every one has returned.
// `work` takes its share of a job list itself (an atomic index).
void flux_parallel(std::size_t wanted, const std::function<void()>& work);

// Turns every write since the last call into edits (before a save or a comparison).
void flux_collect_edits(const Disk& disk);

// Fills `disk` from a flux model: revolution 0 of every track decoded and presented, and
// the track pitch mapped (a 48 tpi disk in a 96 tpi capture).
void flux_attach(Disk* disk, std::shared_ptr<FluxDisk> flux);

// True when every revolution of every track gives the same sectors (IDs, data, CRC status),
// counting what was written into a presented revolution as the edit it will become;
// otherwise `why` names the first track and sector where they differ, and how many more
// tracks differ. Changes nothing of the disk or its flux: only the decoded revolutions are
// filled in.
bool flux_revolutions_agree(const Disk& disk, std::string* why);
// Every track whose revolutions disagree, in track order, each with its first difference.
std::vector<FluxTrackNote> flux_disagreements(const Disk& disk);

// Track (c, h) as a sector image takes it from a capture: the first revolution, with every
// record it does not read good taken from a revolution that does (where that revolution has
// it). `never_good` gets the sectors (R) good in no revolution.
Track flux_best_of_revolutions(const Disk& disk, int c, int h, std::vector<int>* never_good);

// Revolutions per minute of one revolution, 0 when its index time is 0.
double flux_rpm(const FluxDisk& f, const FluxRevolution& r);

}  // namespace pc
