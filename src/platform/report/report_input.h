// The images the reports read: loaded as the image loader loads them, their file content
// read into a buffer each reporting thread keeps from one image to the next (so that a
// survey of many images of one size reads each into the same memory rather than asking the
// system for fresh pages every time), with what an archivist keeps of the file itself: each
// file's size and SHA-256, and what the reader noticed but accepted.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/media/disk.h"
#include "platform/formats/image_file.h"

namespace pc {

struct FileFixity {
    std::string path;
    long long bytes = 0;
    std::string sha256;  // 64 lower-case hex digits
};

struct ImageFacts {
    // The files the image was read from, in order: one, or each stream file of a KryoFlux set.
    std::vector<FileFixity> files;
    // What the reader noticed and accepted (a header checksum that does not match, tracks
    // outside a cut-short file, a stream file it could not use), one sentence each.
    std::vector<std::string> reader_notes;
};

// Loads `path` (a file, or a KryoFlux stream-set folder); null with one line in `error`.
// With `facts`, also what the image was read from (see ImageFacts): its reader notes, and
// with `fixity` each file's size and SHA-256.
std::unique_ptr<Disk> load_report_image(const std::string& path, ImageFormat* format, std::string* error,
                                        ImageFacts* facts = nullptr, bool fixity = true);

// The SHA-256 of `n` bytes, in hex.
std::string sha256_hex(const void* data, std::size_t n);

}  // namespace pc
