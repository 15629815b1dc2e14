// Opening and reading inputs without trusting them: never blocking on a FIFO or a terminal,
// never reading more than a limit, and saying in one line what the name is when it is not a
// regular file.
#pragma once

#include <cstddef>
#include <string>
#include <sys/stat.h>

#include "platform/formats/registry.h"

namespace pc {

// What `st` is, for messages: "a FIFO", "a folder", "a character device", ...
const char* file_kind(const struct stat& st);

// Opens `path` as O_RDONLY|O_NONBLOCK|O_NOCTTY and fstats it; -1 with one line in `error`.
int open_input(const std::string& path, struct stat* st, std::string* error);

// Reads the regular file behind `fd` (size from `st`) into `content`, at most `cap` bytes:
// a larger file, or anything but a regular file, is refused with one line.
bool read_regular(int fd, const struct stat& st, const std::string& path, std::size_t cap,
                  std::string* content, std::string* error);

// Opens, checks and reads `path` whole (a regular file of at most `cap` bytes).
bool read_input_file(const std::string& path, std::size_t cap, std::string* content, std::string* error);

// The largest file any image format is read from (largest_size_cap()).
std::size_t any_image_size_cap();
// The cap for the image behind `fd` before it is read: its format's when the first bytes
// carry a signature, else UNSIGNED_IMAGE_CAP (a file told by its size or extension is
// capped again by its format once read).
constexpr std::size_t UNSIGNED_IMAGE_CAP = 64 * MIB;
std::size_t image_read_cap(int fd);

// Opens, checks and reads an image file whole, within image_read_cap.
bool read_image_file(const std::string& path, std::string* content, std::string* error);

}  // namespace pc
