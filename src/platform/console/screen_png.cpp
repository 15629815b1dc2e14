// The screen as a PNG picture in the VGA text look: the glyphs of the console font widened
// to 9 pixels with the line-drawing column C0h-DFh extended into the ninth as the adapter
// does, colours from the VGA palette, attribute bit 7 as a bright background or, in blink
// mode, shown in its visible phase.
#include "platform/console/screen_png.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/console/console.h"
#include "platform/machine/bios_data_area.h"
#include "platform/machine/machine.h"
#include "platform/util/console_font.h"
#include "platform/util/png_write.h"

namespace pc {
namespace {

constexpr int CELL_W = 9, CELL_H = ConsoleFont::GLYPH_ROWS;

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

Look look_of(const VideoCells& v, std::uint8_t attr) {
    if (v.mono()) {
        // Monochrome: normal, intense, underlined, reverse or nothing.
        int low = attr & 0x77;
        if (low == 0x00) return {0, 0, false};
        if (low == 0x70) return {0, 7, false};
        return {(attr & 8) ? 15 : 7, 0, (attr & 7) == 1};
    }
    int bg = v.blink() ? (attr >> 4) & 7 : attr >> 4;
    return {attr & 15, bg, false};
}

// Scan lines the cursor covers on a 16-line cell, from the cursor shape; -1 when hidden.
void cursor_lines(const VideoCells& v, int* first, int* last) {
    int start = v.cursor_start_line(), end = v.cursor_end_line();
    *first = *last = -1;
    if ((start & 0x20) || (start & 0x1F) > (end & 0x1F)) return;
    start &= 0x1F;
    end &= 0x1F;
    int unit = v.mono() ? 14 : 8;  // the shapes programs give are in these lines
    if (end >= unit) end = unit - 1;
    *first = start * CELL_H / unit;
    *last = (end + 1) * CELL_H / unit - 1;
}

}  // namespace

namespace {

// The picture of the screen, 720 x 400 RGB pixels; false when no console font can be read.
bool screen_pixels(const Machine& m, std::vector<std::uint8_t>* out, int* out_width, int* out_height,
                   std::string* error) {
    ConsoleFont font;
    if (!load_console_font(&font, error)) return false;
    const VideoCells v(m.memory);
    const int columns = v.columns() >= 80 ? 80 : v.columns();
    const int scale = 80 / columns;  // a 40-column screen has double-width pixels
    const int width = 80 * CELL_W, height = DUMP_ROWS * CELL_H;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3);
    std::uint32_t base = v.visible_base();

    int cur_col = v.cursor_column(v.page());
    int cur_row = v.cursor_row(v.page());
    int cur_first, cur_last;
    cursor_lines(v, &cur_first, &cur_last);

    for (int row = 0; row < DUMP_ROWS; ++row) {
        for (int col = 0; col < columns; ++col) {
            std::uint32_t at = base + static_cast<std::uint32_t>(row * v.columns() + col) * 2;
            std::uint8_t code = m.memory.read8(at), attr = m.memory.read8(at + 1);
            Look look = look_of(v, attr);
            const std::uint8_t* glyph = font.glyph(code);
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
    const bool ok = rgb_png_bytes(pixels, width, height, png);
    if (!ok && error) *error = "--png-out -: the picture could not be made";
    return ok;
}

}  // namespace pc
