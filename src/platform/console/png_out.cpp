// The screen as a PNG picture in the VGA text look: the glyphs of a PSF console font placed
// by their Unicode table (so any CP437-complete font works whatever its glyph order), widened
// to 9 pixels with the line-drawing column C0h-DFh extended into the ninth as the adapter
// does, colours from the VGA palette, attribute bit 7 as a bright background or, in blink
// mode, shown in its visible phase.
#include "platform/console/png_out.h"

#include <png.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/console/console.h"
#include "platform/machine/machine.h"

namespace pc {

const char* const CONSOLE_FONT_PATHS[] = {
    "/usr/share/consolefonts/default8x16.psf.gz",
    "/usr/share/consolefonts/default8x16.psfu.gz",
    "/usr/share/kbd/consolefonts/default8x16.psfu.gz",
    "/usr/share/consolefonts/default8x16.psf",
    nullptr,
};

namespace {

constexpr int CELL_W = 9, CELL_H = 16;

struct Font {
    std::vector<std::uint8_t> glyphs;  // 16 bytes a glyph, 8 pixels wide
    std::array<int, 256> index{};      // glyph of each CP437 code
};

std::vector<std::uint8_t> read_gz(const char* path) {
    std::vector<std::uint8_t> data;
    gzFile f = gzopen(path, "rb");
    if (!f) return data;
    std::uint8_t buf[8192];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0) data.insert(data.end(), buf, buf + n);
    gzclose(f);
    return data;
}

std::uint32_t le32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Reads a PSF1 or PSF2 font of 8 x 16 glyphs; false if it is neither or has another size.
bool parse_psf(const std::vector<std::uint8_t>& d, Font* font) {
    std::size_t count = 0, header = 0, table = 0;
    bool psf2 = false, has_table = false;
    if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {
        if (d[3] != CELL_H) return false;
        count = (d[2] & 1) ? 512 : 256;
        has_table = (d[2] & 6) != 0;
        header = 4;
    } else if (d.size() >= 32 && le32(d.data()) == 0x864AB572u) {
        psf2 = true;
        header = le32(&d[8]);
        has_table = (le32(&d[12]) & 1) != 0;
        count = le32(&d[16]);
        std::uint32_t bytes = le32(&d[20]), height = le32(&d[24]), width = le32(&d[28]);
        if (height != CELL_H || width != 8 || bytes != CELL_H) return false;
    } else {
        return false;
    }
    table = header + count * CELL_H;
    if (count < 256 || d.size() < table) return false;
    font->glyphs.assign(d.begin() + static_cast<long>(header), d.begin() + static_cast<long>(table));

    std::unordered_map<char32_t, int> by_unicode;
    if (has_table) {
        std::size_t i = table;
        int glyph = 0;
        while (i < d.size() && glyph < static_cast<int>(count)) {
            if (psf2) {
                std::uint8_t b = d[i];
                if (b == 0xFF) {
                    ++glyph;
                    ++i;
                } else if (b == 0xFE) {
                    ++i;  // sequences follow: not needed for single code points
                } else {
                    // Decoded from a zero-ended copy, so that a cut-short file is not overrun.
                    char seq[5] = {};
                    for (std::size_t k = 0; k < 4 && i + k < d.size(); ++k)
                        seq[k] = static_cast<char>(d[i + k]);
                    const char* p = seq;
                    char32_t ch = utf8_decode(p);
                    i += static_cast<std::size_t>(p - seq);
                    by_unicode.emplace(ch, glyph);
                }
            } else {
                if (i + 1 >= d.size()) break;
                char32_t u = d[i] | (d[i + 1] << 8);
                i += 2;
                if (u == 0xFFFF) ++glyph;
                else if (u != 0xFFFE) by_unicode.emplace(u, glyph);
            }
        }
    }
    for (int c = 0; c < 256; ++c) {
        auto it = by_unicode.find(cp437_to_unicode(static_cast<std::uint8_t>(c)));
        font->index[c] = it != by_unicode.end() ? it->second : c;
    }
    return true;
}

bool load_font(Font* font, std::string* error) {
    std::vector<std::string> paths;
    if (const char* env = std::getenv("DISKLENS_FONT")) paths.emplace_back(env);
    for (const char* const* p = CONSOLE_FONT_PATHS; *p; ++p) paths.emplace_back(*p);
    for (const std::string& path : paths)
        if (parse_psf(read_gz(path.c_str()), font)) return true;
    if (error)
        *error = "no 8x16 code page 437 console font found (install the Debian package "
                 "console-data, or set DISKLENS_FONT)";
    return false;
}

struct Rgb {
    std::uint8_t r, g, b;
};

constexpr Rgb VGA[16] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

// Foreground, background and underline of an attribute as the adapter in this mode shows it.
struct Look {
    int fg, bg;
    bool underline;
};

Look look_of(const Machine& m, std::uint8_t attr) {
    bool blink_mode = (m.bda(0x65) & 0x20) != 0;
    if (video_mode(m) == 7) {
        // Monochrome: normal, intense, underlined, reverse or nothing.
        int low = attr & 0x77;
        if (low == 0x00) return {0, 0, false};
        if (low == 0x70) return {0, 7, false};
        return {(attr & 8) ? 15 : 7, 0, (attr & 7) == 1};
    }
    int bg = blink_mode ? (attr >> 4) & 7 : attr >> 4;
    return {attr & 15, bg, false};
}

// Scan lines the cursor covers on a 16-line cell, from the shape in 40:60h; -1 when hidden.
void cursor_lines(const Machine& m, int* first, int* last) {
    int start = m.bda(0x61), end = m.bda(0x60);
    *first = *last = -1;
    if ((start & 0x20) || (start & 0x1F) > (end & 0x1F)) return;
    start &= 0x1F;
    end &= 0x1F;
    int unit = video_mode(m) == 7 ? 14 : 8;  // the shapes programs give are in these lines
    if (end >= unit) end = unit - 1;
    *first = start * CELL_H / unit;
    *last = (end + 1) * CELL_H / unit - 1;
}

// libpng's error exit comes back here by longjmp: nothing local is changed after setjmp.
bool encode_png(std::FILE* f, const std::uint8_t* pixels, int width, int height) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, pixels + static_cast<std::size_t>(y) * width * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

namespace {

// The picture of the screen, 720 x 400 RGB pixels; false when no console font can be read.
bool screen_pixels(const Machine& m, std::vector<std::uint8_t>* out, int* out_width, int* out_height,
                   std::string* error) {
    Font font;
    if (!load_font(&font, error)) return false;
    const int columns = video_columns(m) >= 80 ? 80 : video_columns(m);
    const int scale = 80 / columns;  // a 40-column screen has double-width pixels
    const int width = 80 * CELL_W, height = DUMP_ROWS * CELL_H;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3);
    std::uint32_t base = screen_base(m);

    int page = m.bda(0x62) & 7;
    int cur_col = m.bda(static_cast<std::uint16_t>(0x50 + 2 * page));
    int cur_row = m.bda(static_cast<std::uint16_t>(0x51 + 2 * page));
    int cur_first, cur_last;
    cursor_lines(m, &cur_first, &cur_last);

    for (int row = 0; row < DUMP_ROWS; ++row) {
        for (int col = 0; col < columns; ++col) {
            std::uint32_t at = base + static_cast<std::uint32_t>(row * video_columns(m) + col) * 2;
            std::uint8_t code = m.memory.read8(at), attr = m.memory.read8(at + 1);
            Look look = look_of(m, attr);
            const std::uint8_t* glyph = &font.glyphs[static_cast<std::size_t>(font.index[code]) * CELL_H];
            bool line_graphic = code >= 0xC0 && code <= 0xDF;
            for (int y = 0; y < CELL_H; ++y) {
                std::uint8_t bits = glyph[y];
                bool on_cursor = row == cur_row && col == cur_col && y >= cur_first && y <= cur_last;
                bool under = look.underline && y == CELL_H - 2;
                for (int x = 0; x < CELL_W; ++x) {
                    bool on = x < 8 ? (bits >> (7 - x)) & 1 : line_graphic && (bits & 1);
                    on = on || on_cursor || under;
                    const Rgb& c = VGA[on ? look.fg : look.bg];
                    for (int s = 0; s < scale; ++s) {
                        std::size_t px = (static_cast<std::size_t>(row * CELL_H + y) * width +
                                          (col * CELL_W + x) * scale + s) * 3;
                        pixels[px] = c.r;
                        pixels[px + 1] = c.g;
                        pixels[px + 2] = c.b;
                    }
                }
            }
        }
    }

    *out = std::move(pixels);
    *out_width = width;
    *out_height = height;
    return true;
}

}  // namespace

bool write_screen_png(const Machine& m, const std::string& path, std::string* error) {
    std::vector<std::uint8_t> pixels;
    int width = 0, height = 0;
    return screen_pixels(m, &pixels, &width, &height, error) && write_rgb_png(path, pixels, width, height, error);
}

bool screen_png_bytes(const Machine& m, std::string* png, std::string* error) {
    std::vector<std::uint8_t> pixels;
    int width = 0, height = 0;
    if (!screen_pixels(m, &pixels, &width, &height, error)) return false;
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* f = open_memstream(&data, &size);
    bool ok = f && encode_png(f, pixels.data(), width, height);
    if (f) ok = std::fclose(f) == 0 && ok;
    if (ok) png->assign(data, size);
    std::free(data);
    if (!ok && error) *error = "--png-out -: the picture could not be made";
    return ok;
}

bool load_console_font(ConsoleFont* font, std::string* error) {
    Font f;
    if (!load_font(&f, error)) return false;
    font->glyphs = std::move(f.glyphs);
    font->index = f.index;
    return true;
}

bool write_rgb_png(const std::string& path, const std::vector<std::uint8_t>& pixels, int width, int height,
                   std::string* error) {
    if (path == "-") {  // standard output
        bool ok = encode_png(stdout, pixels.data(), width, height);
        ok = std::fflush(stdout) == 0 && ok;
        if (!ok && error) *error = "cannot write the picture to standard output";
        return ok;
    }
    std::string temp = path + ".tmp";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) {
        if (error) *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    bool ok = encode_png(f, pixels.data(), width, height);
    ok = std::fflush(f) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        if (error) *error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace pc
