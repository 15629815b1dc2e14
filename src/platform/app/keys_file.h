// Reading a --keys-file: a regular file or a pipe read to its end, at most KEYS_FILE_CAP
// bytes, the wait for a pipe ended by SIGINT or SIGTERM.
#pragma once

#include <cstddef>
#include <string>

namespace pc {

constexpr std::size_t KEYS_FILE_CAP = 64u << 20;

// False with one line in `error` (the file, what is wrong with it).
bool read_keys_file(const std::string& path, std::string* text, std::string* error);

}  // namespace pc
