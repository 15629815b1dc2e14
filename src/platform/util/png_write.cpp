// PNG files by libpng, written to a temporary name first and renamed, so that the file
// appears whole or not at all.
#include "platform/util/png_write.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pc {
namespace {

// libpng's error exit comes back here by longjmp: nothing local is changed after setjmp.
bool encode_png(std::FILE* f, const std::uint8_t* pixels, int width, int height) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // A failed info allocation and a later libpng error share this cleanup. setjmp must run before
    // the first call that writes, or an error there would have nowhere to return to.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Rows are packed without padding: at width 640, row 2 starts at byte 2 * 640 * 3 = 3840. The
    // caller must supply width * height * 3 bytes, as the size is not checked here.
    for (int y = 0; y < height; ++y)
        png_write_row(png, pixels + static_cast<std::size_t>(y) * width * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool write_rgb_png(const std::string& path, const std::vector<std::uint8_t>& pixels, int width, int height,
                   std::string* error) {
    if (path == "-") {  // standard output
        bool ok = encode_png(stdout, pixels.data(), width, height);
        ok = std::fflush(stdout) == 0 && ok;
        if (!ok && error) *error = "cannot write the picture to standard output";
        return ok;
    }
    // The temporary file sits beside the target, so the rename stays within one directory and does
    // not have to copy data.
    std::string temp = path + ".tmp";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) {
        if (error) *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    bool ok = encode_png(f, pixels.data(), width, height);
    ok = std::fflush(f) == 0 && ok;
    // The calls stand left of && so that they run even after a failed encode: the file is closed
    // in any case, and a write error that shows up only on flushing still counts.
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        if (error) *error = "cannot write " + path;
        return false;
    }
    return true;
}

bool rgb_png_bytes(const std::vector<std::uint8_t>& pixels, int width, int height, std::string* png) {
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* f = open_memstream(&data, &size);
    bool ok = f && encode_png(f, pixels.data(), width, height);
    // open_memstream settles data and size on a flush or close, so the stream is closed before
    // they are read. The buffer then belongs to this function, which frees it whether or not the
    // encoding worked.
    if (f) ok = std::fclose(f) == 0 && ok;
    if (ok) png->assign(data, size);
    std::free(data);
    return ok;
}

}  // namespace pc
