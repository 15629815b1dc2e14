// PNG files of RGB pixels, for the screen picture and the disk map.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pc {

// Writes `pixels` (RGB, 3 bytes a pixel, row by row) as a PNG file, whole or not at all;
// false with one line in `error` when it cannot be written.
bool write_rgb_png(const std::string& path, const std::vector<std::uint8_t>& pixels, int width, int height,
                   std::string* error);

}  // namespace pc
