// Image files: recognising a format, loading it into a Disk, saving a Disk atomically
// (temporary file in the same folder, flush, rename), and telling whether a format can hold
// a disk without loss.
#pragma once

#include <memory>
#include <string>

#include "platform/media/disk.h"

namespace pc {

enum class ImageFormat { UNKNOWN, RAW, HFE, MFI, IMD, DMK, SCP, KRYOFLUX, EDSK, DSK, D88, TD0, CQM };

const char* image_format_name(ImageFormat f);
// From the file's content first, its extension second.
ImageFormat detect_image_format(const std::string& path, const std::string& content);
ImageFormat format_from_extension(const std::string& path);

// Loads `path`; null with one line in `error` when it is missing, unreadable or malformed.
std::unique_ptr<Disk> load_image(const std::string& path, ImageFormat* format, std::string* error);

// Recognises and decodes `content`, read from `path`.
std::unique_ptr<Disk> decode_image(const std::string& path, const std::string& content, ImageFormat* format,
                                   std::string* error);
// The file content of `disk` in `format`; false with the reason in `error`.
bool encode_image(const Disk& disk, ImageFormat format, std::string* content, std::string* error);
// Every extension an image can be saved under, e.g. ".hfe .mfi ...".
std::string known_image_extensions();

// True when `format` holds `disk` as it is now; otherwise `why` says what would be lost.
bool format_can_hold(ImageFormat format, const Disk& disk, std::string* why);

// The file content of `disk` in `format`, and a disk from a file's content, in memory.
bool encode_image(const Disk& disk, ImageFormat format, std::string* out, std::string* error);
std::unique_ptr<Disk> decode_image(ImageFormat format, const std::string& content, std::string* error);

// Writes atomically; false with one line in `error`.
bool save_image(const Disk& disk, const std::string& path, ImageFormat format, std::string* error);

}  // namespace pc
