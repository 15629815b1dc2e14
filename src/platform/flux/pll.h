// The data separator: a digital phase-locked loop that turns one revolution of flux into
// bit cells on the track's cell grid, as a controller's separator does with the pulses from
// the drive.
//
// The loop keeps a cell period and a phase. Each transition falls into the cell whose
// window (one period, centred on the cell) holds it; the distance from that cell's centre
// is the phase error. A share of the error moves the phase (phase_gain) and a smaller share
// per elapsed cell moves the period (freq_gain), within +-freq_range of the period the flux
// shows. So the loop locks within a sync field, follows a speed that drifts by a few percent
// within a revolution, and rides over jitter of a fraction of a cell on each transition; a
// lone interval does not re-time the whole track. A revolution that does not read good
// throughout is decoded again with other settings (pll.cpp), and each record it then reads
// good is taken where it lies.
#pragma once

#include "platform/flux/flux.h"
#include "platform/media/cells.h"
#include "platform/media/track_codec.h"

namespace pc {

struct PllParams {
    double phase_gain = 0.85;  // share of the phase error taken at each transition
    double freq_gain = 0.02;   // share of the per-cell error taken into the period
    double freq_range = 0.10;  // the period stays within +-10 % of the nominal one
};

// What a revolution was written at: the controller's data rate and the drive speed of
// the capture (300 or 360 rpm), and the cell period in sample clocks: the one its length
// gives, and the one its flux shows (they differ on a track written at another speed than
// it was read at, which holds more or fewer cells than one revolution). `ok` is false when
// the flux does not look like any PC data rate (noise, an unformatted track).
struct RevolutionShape {
    bool ok = false;
    int rate_kbps = 0;
    int rpm = 300;
    double cell_ticks = 0;   // nominal cell (half a data bit) for this revolution's length
    double flux_cell_ticks = 0;  // the cell the separator starts at: cell_ticks, or the flux's own
    double measured_rpm = 0;
};

RevolutionShape measure_revolution(const FluxRevolution& rev, double sample_hz);

// Cells of the revolution from its index, on a grid of `cell_ticks` sample clocks. With
// `clock`, entry i gets the time (sample clocks from the index) of cell i x CLOCK_STEP.
constexpr std::size_t CLOCK_STEP = 256;
Cells separate_cells(const FluxRevolution& rev, double cell_ticks, const PllParams& p = {},
                     std::vector<double>* clock = nullptr);

// The controller's bytes of one revolution, as long as one revolution at its rate holds;
// empty when the flux holds no data. Each sector record (from its ID's sync to the next)
// starts at the angle from the index it was captured at, so that the capture's own speed
// changes show in the time between IDs; the gaps after them take up the difference.
Track decode_revolution(const FluxRevolution& rev, double sample_hz, Encoding hint);

// Every record that `other` (the same revolution decoded otherwise, or another revolution of
// the track, laid out alike) reads good and `t` does not, copied into `t` where `other` has
// it, unless it would overlap a record `t` reads good; a record of `t` with the same ID within
// `same_within` bytes that reads good is kept. `mine` are the records of `t`; the records of
// `t` afterwards are returned.
std::vector<TrackRecord> take_good_records(Track& t, const Track& other, std::vector<TrackRecord> mine,
                                          int same_within);

}  // namespace pc
