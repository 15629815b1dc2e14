// The registry of image formats: every format object (format.h), and the questions the rest
// of the system asks about formats, each answered from those objects alone. A new format is
// one file defining its object, its name in ImageFormat and one line of the list in
// registry.cpp.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/formats/format.h"

namespace pc {

// Each format's object, defined in its own file.
extern const Format HFE_FORMAT, MFI_FORMAT, IMD_FORMAT, DMK_FORMAT, SCP_FORMAT, KRYOFLUX_FORMAT, RAW_FORMAT;
extern const Format EDSK_FORMAT, DSK_FORMAT, D88_FORMAT, TD0_FORMAT, CQM_FORMAT;

// Every format, in the order a file's content is tried against them: signatures first, the
// raw image (known only by its size) last.
const std::vector<const Format*>& image_formats();

// The object of `f`; for UNKNOWN one that is called "unknown" and does nothing.
const Format& format_of(ImageFormat f);

// The format whose extensions hold the extension of `path` (any case); UNKNOWN when none.
ImageFormat format_from_extension(const std::string& path);
// What `content`, read from `path`, is: by a format's own content first, by the extension
// of `path` second, by size third, by the file's name alone last (identify_name). UNKNOWN
// when nothing fits.
ImageFormat identify_image(const std::string& path, const std::string& content);
// The format that reads `path` by itself, as a folder of files; UNKNOWN for a plain file.
ImageFormat identify_image_path(const std::string& path);
// The format the first bytes of a file carry a signature of; UNKNOWN when none does.
ImageFormat identify_signature(const std::string& head);

// Every extension an image can be saved under, e.g. ".hfe .mfi ...".
std::string known_image_extensions();
// The largest file any format is read from.
std::size_t largest_size_cap();

// The formats a change that an image's own format cannot hold is saved in beside it, best
// first: for a disk of captured revolutions those that keep every revolution, for any other
// those that keep one, each by its rank.
std::vector<ImageFormat> lossless_fallback_order(const Disk& disk);

// Shorthands of format_of(f).
const char* image_format_name(ImageFormat f);
const char* image_kind_name(ImageFormat f);
const char* recovery_extension(ImageFormat f);

}  // namespace pc
