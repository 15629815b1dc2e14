// The console font of the pictures: the glyphs of a PSF console font placed by their Unicode
// table, so that any font complete for code page 437 works whatever its glyph order.
#include "platform/util/console_font.h"

#include <zlib.h>

#include <cstdlib>
#include <unordered_map>

#include "platform/util/cp437.h"

namespace pc {

// Tried from the top, and the first file that parses wins. load_console_font walks the list up to
// the nullptr, so that entry has to stay last.
const char* const CONSOLE_FONT_PATHS[] = {
    "/usr/share/consolefonts/default8x16.psf.gz",
    "/usr/share/consolefonts/default8x16.psfu.gz",
    "/usr/share/kbd/consolefonts/default8x16.psfu.gz",
    "/usr/share/consolefonts/default8x16.psf",
    nullptr,
};

namespace {

constexpr int CELL_H = ConsoleFont::GLYPH_ROWS;

// zlib's gzread passes a file without a gzip header through unchanged, so packed and plain fonts
// share this path. A file that cannot be opened gives an empty vector, which parse_psf turns down
// as too short.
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
    // The top byte is widened to unsigned before the shift, since 80h or more moved up 24 bits
    // would not fit a signed int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Reads a PSF1 or PSF2 font of 8 x 16 glyphs; false if it is neither or has another size.
bool parse_psf(const std::vector<std::uint8_t>& d, ConsoleFont* font) {
    std::size_t count = 0, header = 0, table = 0;
    bool psf2 = false, has_table = false;
    if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {
        if (d[3] != CELL_H) return false;
        // Bit 0 of the mode byte doubles the glyph count and bit 1 or 2 announces a Unicode table.
        // A mode of 3 gives 512 glyphs with a table, which then starts at 4 + 512 * 16 = 8196.
        count = (d[2] & 1) ? 512 : 256;
        has_table = (d[2] & 6) != 0;
        header = 4;
    } else if (d.size() >= 32 && le32(d.data()) == 0x864AB572u) {
        psf2 = true;
        // The header length comes from the file, so glyphs are found even behind a header longer
        // than the 32 bytes read here.
        header = le32(&d[8]);
        has_table = (le32(&d[12]) & 1) != 0;
        count = le32(&d[16]);
        std::uint32_t bytes = le32(&d[20]), height = le32(&d[24]), width = le32(&d[28]);
        if (height != CELL_H || width != 8 || bytes != CELL_H) return false;
    } else {
        return false;
    }
    table = header + count * CELL_H;
    // At least 256 glyphs are required because the fallback below uses any code up to 255 as a
    // glyph number.
    if (count < 256 || d.size() < table) return false;
    // The font is first touched here, after the last check that can fail, so a rejected file
    // leaves it as it was.
    font->glyphs.assign(d.begin() + static_cast<long>(header), d.begin() + static_cast<long>(table));

    std::unordered_map<char32_t, int> by_unicode;
    if (has_table) {
        std::size_t i = table;
        int glyph = 0;
        // The table lists the characters of each glyph in glyph order, each list closed by an end
        // mark; counting the marks tells which glyph an entry belongs to.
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
                    // emplace keeps the first glyph that claims a character; later claims are
                    // ignored.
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
        // Without a table, or for a character it lacks, the glyph at the code's own position is
        // taken, as in a font already in code page order.
        font->index[c] = it != by_unicode.end() ? it->second : c;
    }
    return true;
}

}  // namespace

// A DISKLENS_FONT file that is missing or unsuitable is passed over without a message, and the
// built-in paths are still tried.
bool load_console_font(ConsoleFont* font, std::string* error) {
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

}  // namespace pc
