// Attribute to terminal colours. Pairs are numbered by attribute (background << 4 |
// foreground, or << 3 on 8 colours) with 0 and 7 swapped, so that the common light grey on
// black is pair 0, the terminal's default colours. PC colours are IRGB with blue = 1, the
// terminal's ANSI numbers have red = 1. With 8 colours bright foregrounds are their dark colour
// drawn bold, bright backgrounds fall back to their dark form, and a foreground of its
// background's colour (brighter or darker) is replaced by black or white.
#include "platform/console/terminal_colours.h"

namespace pc {
namespace {

short ansi(int pc_colour) {
    static const short LOW[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return static_cast<short>(LOW[pc_colour & 7] + (pc_colour & 8));
}

int swap_0_7(int index) { return index == 7 ? 0 : index == 0 ? 7 : index; }

}  // namespace

int pair_count(Palette palette) {
    return palette == Palette::COLOURS16 ? 256 : palette == Palette::COLOURS8 ? 64 : 1;
}

void pair_colours(int pair, Palette palette, short* fg, short* bg) {
    int a = swap_0_7(pair);
    if (palette == Palette::COLOURS16) {
        *fg = ansi(a & 15);
        *bg = ansi(a >> 4);
    } else {
        *fg = ansi(a & 7);
        *bg = ansi((a >> 3) & 7);
    }
}

CellStyle cell_style(std::uint8_t attr, bool bright_backgrounds, bool mono_mode, Palette palette) {
    CellStyle s;
    int fg = attr & 15;
    int bg = bright_backgrounds ? attr >> 4 : (attr >> 4) & 7;
    s.blink = !bright_backgrounds && (attr & 0x80);
    if (mono_mode) {
        // Monochrome attributes: normal, intense, underlined, reverse, invisible.
        int low = attr & 0x77;
        if (low == 0x70) {
            fg = 0;
            bg = 7;
        } else {
            fg = low == 0 ? 0 : (attr & 8) ? 15 : 7;
            bg = 0;
            s.underline = (attr & 7) == 1;
        }
    }
    switch (palette) {
        case Palette::COLOURS16:
            s.pair = swap_0_7(bg << 4 | fg);
            break;
        case Palette::COLOURS8: {
            s.bold = (fg & 8) != 0;
            int f = fg & 7, b = bg & 7;
            // A foreground of its background's colour, brighter or darker, would vanish: the
            // brightness of a background is lost here, and many terminals draw bold as a
            // heavier face, not as the bright colour. So it is white on a dark base and black
            // on a light one (light grey for a bright foreground: white on grey is black).
            if (f == b && fg != bg) {
                const bool dark_base = b == 0 || b == 1 || b == 4 || b == 5;
                f = (fg & 8) ? (b == 7 ? 0 : 7) : (dark_base ? 7 : 0);
            }
            s.pair = swap_0_7(b << 3 | f);
            break;
        }
        case Palette::NONE:
            s.bold = (fg & 8) != 0;
            s.reverse = (bg & 7) != 0 && (fg & 7) == 0;
            break;
    }
    return s;
}

}  // namespace pc
