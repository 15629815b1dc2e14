// KryoFlux stream sets: one file per track side, NAMEnn.s.raw, read into the flux model of
// flux.h; never written (a changed disk from a set is saved beside it, see registry.h).
//
// Flux cells of one, two or three bytes, overflow and no-op cells, and out-of-band blocks
// (stream info, index, stream end, hardware info with the sample and index clocks, end of
// file). Index blocks name the stream position of the cell during which the pulse came and
// the sample clocks into that cell; positions count every in-band byte. Flux before the
// first index and after the last is not a revolution.
#pragma once

#include <memory>
#include <string>

#include "platform/flux/flux.h"

namespace pc {

// The format's verbs (its object is KRYOFLUX_FORMAT, registry.h): a stream file, by its
// blocks whatever its name; a folder holding stream files; the disk of the whole set `path`
// belongs to (a folder, or any one stream file of it).
bool kryoflux_identify(const std::string& content);
bool is_kryoflux_folder(const std::string& path);
// True when the file name of `path` is that of a stream file of a set (NAMEnn.s.raw): such a
// file loads with its set even when its own blocks are damaged.
bool is_kryoflux_stream_name(const std::string& path);
std::unique_ptr<Disk> kryoflux_load_set(const std::string& path, std::string* error);

// The flux of one stream file (one track side); false with a reason when it is unusable.
bool kryoflux_parse(const std::string& content, FluxTrack* track, double* sample_hz,
                    double* index_hz, std::string* notes, std::string* error);
// The name a file made from the set of `path` takes before its extension: the folder's
// own name beside it ("kf/" gives "kf"), or the file's name without "NN.S.raw".
std::string kryoflux_set_stem(const std::string& path);

}  // namespace pc
