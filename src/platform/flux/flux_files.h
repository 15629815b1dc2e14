// Flux capture files: SCP images (one file) and KryoFlux stream sets (one file per track
// side, trackNN.S.raw), read into the flux model of flux.h; SCP written from any disk.
//
// SCP: a 16-byte header (signature, revolutions per track, first and last track, flags,
// cell width, sides, capture resolution, checksum of everything after it), a table of 168
// track offsets (at 80h in extended mode), and per track "TRK", its number, per revolution
// the index time, flux count and data offset, then big-endian flux cells. Track numbers are
// 2 * position + side; older single-sided files number their tracks consecutively.
//
// KryoFlux streams: flux cells of one, two or three bytes, overflow and no-op cells, and
// out-of-band blocks (stream info, index, stream end, hardware info with the sample and
// index clocks, end of file). Index blocks name the stream position of the cell during
// which the pulse came and the sample clocks into that cell; positions count every in-band
// byte. Flux before the first index and after the last is not a revolution.
#pragma once

#include <memory>
#include <string>

#include "platform/flux/flux.h"

namespace pc {

bool is_scp(const std::string& content);
std::unique_ptr<Disk> scp_load(const std::string& content, std::string* error);
// The SCP file of `disk`: captured revolutions as they are with edits spliced in at their
// angle; tracks of other media as one revolution at their nominal timing.
bool scp_write(const Disk& disk, std::string* out, std::string* error);
bool scp_can_hold(const Disk& disk, std::string* why);

// True when `content` is a KryoFlux stream (by its blocks, whatever the file's name).
bool is_kryoflux_stream(const std::string& content);
// The flux of one stream file (one track side); false with a reason when it is unusable.
bool kryoflux_parse(const std::string& content, FluxTrack* track, double* sample_hz,
                    double* index_hz, std::string* notes, std::string* error);
// The whole set `path` belongs to (a folder, or any one stream file of it).
std::unique_ptr<Disk> kryoflux_load_set(const std::string& path, std::string* error);
// The name a file made from the set of `path` takes before its extension: the folder's
// own name beside it ("kf/" gives "kf"), or the file's name without "NN.S.raw".
std::string kryoflux_set_stem(const std::string& path);
// True when `path` is a folder holding stream files.
bool is_kryoflux_folder(const std::string& path);

}  // namespace pc
