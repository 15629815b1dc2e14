// Shared pieces of the robustness trials: temporary folders, whole-file reads, image files
// to start from, and the checks every trial makes of a folder of images afterwards.
#pragma once

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/media/builtin_media.h"
#include "platform/formats/image_file.h"
#include "support/scratch.h"
#include "platform/session/save_image.h"

namespace storm {

// A folder of the running case, removed when the case has passed; made in the parent before
// any fork, so that a child that dies leaves nothing behind.
inline std::string make_temp_dir(const char* tag) { return scratch::case_dir(tag); }

inline std::vector<std::string> list_dir(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(d);
    }
    return names;
}

inline std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline bool write_file(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

// A raw image of an empty FAT12 diskette ("1.44M", "720K"...).
inline std::string raw_image(const std::string& geometry) {
    std::vector<std::uint8_t> v = pc::empty_fat12_image(geometry);
    return std::string(v.begin(), v.end());
}

// The same diskette saved in another format (HFE, say), as bytes.
inline std::string image_as(const std::string& builtin, pc::ImageFormat format, const std::string& dir) {
    std::string error;
    auto disk = pc::make_builtin_disk(builtin, &error);
    if (!disk) return {};
    std::string path = dir + "/seed-image";
    if (!pc::save_image(*disk, path, format, &error)) return {};
    std::string bytes = read_file(path);
    unlink(path.c_str());
    return bytes;
}

// Number of UTF-8 characters in a line (the screen dump holds CP437 glyphs).
inline int utf8_length(const std::string& s) {
    int n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// Empty when `screen` is 25 lines of 80 characters; otherwise what is wrong.
inline std::string screen_shape_fault(const std::vector<std::string>& screen) {
    if (screen.size() != 25) return "screen has " + std::to_string(screen.size()) + " lines";
    for (std::size_t i = 0; i < screen.size(); ++i) {
        int n = utf8_length(screen[i]);
        if (n != 80) return "screen line " + std::to_string(i + 1) + " has " + std::to_string(n) + " characters";
    }
    return {};
}

// Empty when the image at `path` loads; otherwise the loader's reason.
inline std::string load_fault(const std::string& path) {
    std::string error;
    pc::ImageFormat format = pc::ImageFormat::UNKNOWN;
    auto disk = pc::load_image(path, &format, &error);
    return disk ? std::string() : (error.empty() ? std::string("does not load") : error);
}

}  // namespace storm
