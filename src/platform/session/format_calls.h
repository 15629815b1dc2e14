// Every question the session asks of the image formats, in one place: a format's name and
// the format a file name gives, whether a format can be written, the capacity judgement, a
// disk's content in a format and a disk from a file's content, where a disk goes that its
// own format cannot hold (the lossless fallback order), a recovery file's extension, the
// largest image read, and the KryoFlux stream sets (folders of files read whole).
#pragma once

#include <memory>
#include <string>

#include "platform/media/disk.h"
#include "platform/formats/capacity.h"
#include "platform/formats/image_file.h"
#include "platform/formats/registry.h"

namespace pc {

const char* format_name_of(ImageFormat f);
ImageFormat format_of_name(const std::string& path);
std::string known_extensions();
// True when files of `f` can be written (a KryoFlux stream set cannot).
bool format_written(ImageFormat f);
Capacity capacity_of(ImageFormat f, const Disk& disk);
// The once-at-exit line for tracks a sector format held as sectors only; empty when none.
std::string sectors_only_line(ImageFormat f, const Capacity& cap);
bool encode_disk(const Disk& disk, ImageFormat f, std::string* content, std::string* error);
// For a disk saved back into the `f` file it came from: what its first save keeps of the
// tracks as loaded is made in the background meanwhile.
void keep_blocks_of_load(const Disk& disk, ImageFormat f);
// The disk in `content`, read from `path` (a stream set: from the set `path` names).
std::unique_ptr<Disk> decode_disk(const std::string& path, const std::string& content, ImageFormat* f,
                                  std::string* error);
// The format a disk goes to losslessly when its own file's cannot hold it: the first of the
// registry's fallback order that holds it (SCP for a flux capture, whose revolutions only it
// keeps; HFE v1 where it holds the disk, else MFI); UNKNOWN when none does.
ImageFormat lossless_fallback_format(const Disk& disk);
// (The extension a recovery file of content in `f` takes is the registry's
// recovery_extension(f).)
std::size_t largest_image_read();
bool is_stream_set_folder(const std::string& path);
// The name a file made from the stream set of `path` takes before its extension.
std::string stream_set_stem(const std::string& path);
// True when `disk` came from a KryoFlux stream set.
bool from_stream_set(const Disk& disk);

}  // namespace pc
