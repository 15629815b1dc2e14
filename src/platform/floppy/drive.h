// A diskette drive: its mechanics (type, speed, head position and the mechanical stop, motor
// with its spin-up, index pulses, write protect, disk-change line) and the medium in it.
//
// Rotation is a pure function of virtual time: once the motor has been on for the spin-up
// time the disk turns at the drive's speed, the index hole passing at the start of every
// revolution from then on. A byte position on a track of S bytes is an "absolute byte"
// counted from that first index: byte k of revolution r is r * S + k.
#pragma once

#include <memory>
#include <string>

#include "platform/machine/clock.h"
#include "platform/media/disk.h"

namespace pc {

class LiveSource;

constexpr Nanos SPIN_UP_NS = 400 * NS_PER_MS;  // from motor on to steady index pulses
// A spindle switched off coasts: switched on again within this time it is taken as still at
// the speed it had (at speed, or still spinning up), its rotation going on where it was.
// Only after this long off does it start again from rest.
constexpr Nanos RUN_DOWN_NS = 1000 * NS_PER_MS;

struct DriveType {
    int bios_type;
    int rpm;
    int cylinders;      // cylinders of its media
    int stop_cylinder;  // last position the head can reach
    int max_sector;     // for INT 13h AH=08h
    int max_rate_kbps;
};
const DriveType* drive_type_info(int bios_type);

struct Drive {
    bool fitted = false;
    DriveType type{};
    std::unique_ptr<Disk> disk;  // null: no medium
    bool read_only = false;

    // A disk in a live flux reader: what reads it, kept when the medium goes away (its
    // capture is still saved).
    std::shared_ptr<LiveSource> live;

    int head_cylinder = 0;      // physical position
    bool motor = false;
    Nanos turning_from = 0;     // first index after spin-up
    Nanos motor_off_at = -RUN_DOWN_NS;  // when the motor was last switched off (at rest at power-on)
    bool disk_changed = true;   // the change line: set at power-on, cleared by a step

    bool write_protected() const { return read_only || !disk || disk->write_protected; }
    // True when the disk turns at speed at `t`.
    bool turning(Nanos t) const { return fitted && motor && disk && t >= turning_from; }
    void set_motor(bool on, Nanos now);
    // One step pulse towards higher (in) or lower cylinders; the head stops at the ends.
    void step(bool inward);

    // Revolution timing. One revolution is 60 s / rpm; R = 60e9 ns / rpm exactly as a ratio.
    Nanos time_of_byte(long long abs_byte, int track_bytes) const;
    // The absolute byte under the head at `t` (the one whose cell started at or before t).
    long long byte_at(Nanos t, int track_bytes) const;
    // The first absolute byte whose cell starts at or after `t`.
    long long first_byte_from(Nanos t, int track_bytes) const;
    // The medium's cylinder under the head: a 48 tpi medium in the 96 tpi 1.2 MB drive has
    // each track under two positions (a program double-steps to read it).
    int medium_cylinder() const {
        return disk && disk->wide_tracks && type.bios_type == 2 ? head_cylinder / 2 : head_cylinder;
    }
    Track& track(int head) { return disk->track(medium_cylinder(), head); }
    const Track& track(int head) const { return disk->track(medium_cylinder(), head); }
};

}  // namespace pc
