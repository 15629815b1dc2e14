// Image files: loading one into a Disk (its format told by the registry), saving a Disk
// atomically (temporary file in the same folder, flush, rename), and both in memory.
#pragma once

#include <memory>
#include <string>

#include "platform/formats/registry.h"
#include "platform/media/disk.h"

namespace pc {

// Loads `path`; null with one line in `error` when it is missing, unreadable or malformed.
std::unique_ptr<Disk> load_image(const std::string& path, ImageFormat* format, std::string* error);

// Recognises and decodes `content`, read from `path`.
std::unique_ptr<Disk> decode_image(const std::string& path, const std::string& content, ImageFormat* format,
                                   std::string* error);
// A disk from a file's content in `format`, in memory; null when it does not load.
std::unique_ptr<Disk> decode_image(ImageFormat format, const std::string& content, std::string* error);
// The file content of `disk` in `format`; false with the reason in `error`.
bool encode_image(const Disk& disk, ImageFormat format, std::string* content, std::string* error);

// For a session that saves `disk` back into the `format` file it was loaded from: the first
// save then encodes only the tracks changed since (see TrackCache::keep_from_load).
void keep_from_load(const Disk& disk, ImageFormat format);

}  // namespace pc
