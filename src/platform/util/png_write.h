// PNG files of RGB pixels, for the screen picture and the disk map.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pc {

// Writes `pixels` (RGB, 3 bytes a pixel, row by row) as a PNG file, whole or not at all;
// false with one line in `error` when it cannot be written. A `path` of "-" is standard
// output.
bool write_rgb_png(const std::string& path, const std::vector<std::uint8_t>& pixels, int width, int height,
                   std::string* error);

// The same picture as the bytes of a PNG file, in memory.
bool rgb_png_bytes(const std::vector<std::uint8_t>& pixels, int width, int height, std::string* png);

}  // namespace pc
