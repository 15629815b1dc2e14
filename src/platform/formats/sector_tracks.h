// What the sector-image formats (EDSK, D88, TD0, CopyQM) share: the drive speed a track of a
// rate and sectors was written at, a gap 3 that lets a track's sectors fit one revolution,
// the gap 3 a track shows, and sectors stored as several copies presented on successive
// revolutions, as a flux capture presents what differs between its revolutions.
#pragma once

#include <string>
#include <vector>

#include "platform/media/disk.h"
#include "platform/media/track_codec.h"

namespace pc {

// The rpm of the drive that wrote a track of `sectors` sectors of size code `size_code` at
// `rate_kbps`, for files that keep no speed: 300 kbit/s is a double-density disk in a
// 360 rpm drive; 500 kbit/s with 15 x 512 or 8 x 1024 a 1.2M or 1.25M disk (360 rpm);
// anything else 300 rpm.
int sector_track_rpm(int rate_kbps, int sectors, int size_code);

// What a file that keeps no speed loses of `t` (its sectors read back at another rpm);
// empty when the rule above gives the track's own cell length.
std::string sector_speed_fault(const char* format, const Track& t, const std::vector<TrackRecord>& recs);

// `wanted`, or the widest gap 3 below it with which every sector of `l` ends before the
// index (at least 1).
int fitting_gap3(const TrackLayout& l, int wanted);

// Gap 3 for a track of a sector file laid out again: the standard geometry's when the track
// is a standard MFM format, else the widest up to the usual 84 that fits (fitting_gap3).
int relaid_gap3(const TrackLayout& l);

// The gap 3 a track shows between its first two sectors (the bytes between the end of a
// data field's CRC and the next ID's sync); `fallback` when it has fewer than two.
int track_gap3(const Track& t, const std::vector<TrackRecord>& recs, int fallback);

// A track whose revolutions differ: revs[k] is the track the drive finds on turn k (mod n).
struct SectorRevolutions {
    int c = 0, h = 0;
    std::vector<Track> revs;
};

// Makes `disk` present the tracks in `varying` on successive revolutions; the other tracks
// stay tracks of one revolution. The revolutions carry flux made from their bytes, so that
// a lossless save (SCP) keeps them.
void attach_sector_revolutions(Disk* disk, std::vector<SectorRevolutions> varying);

// The tracks the drive finds on each turn of (c, h): one when the disk presents no other.
std::vector<const Track*> track_revolutions(const Disk& disk, int c, int h);

}  // namespace pc
