// The disk map; see disk_map.h.
//
// Rows rather than rings: at the picture's size a ring per cylinder would leave the inner
// tracks a third of the outer ones' length, so their sectors would be hard to tell apart,
// while rows give every track the same scale, let a field be compared with the same field
// on every other cylinder straight down a column, and keep long tracks visible past the
// one-revolution line.
#include "platform/report/disk_map.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/formats/image_file.h"
#include "platform/media/track_codec.h"
#include "platform/report/image_verdict.h"
#include "platform/report/report_input.h"
#include "platform/util/console_font.h"
#include "platform/util/png_write.h"

namespace pc {

namespace {

constexpr int TITLE_H = 56, PANEL_HEAD = 24, LEGEND_H = 140, MIN_FIELD_PX = 2, MARK_W = 10;
constexpr double MAX_SPAN = 1.5;

struct Legend {
    MapKind kind;
    MapColour colour;
    const char* label;
};
// Colours a reader with red-green colour blindness tells apart too (the Okabe-Ito set and
// two of Tol's): good data light blue and bad data vermilion differ in lightness as well as
// hue, as do the other pairs that sit side by side on a track.
constexpr Legend LEGEND[] = {
    {MapKind::GOOD_ID, {0x00, 0x72, 0xB2}, "ID, good"},
    {MapKind::GOOD_DATA, {0x56, 0xB4, 0xE9}, "data, good"},
    {MapKind::BAD_ID_CRC, {0x88, 0x22, 0x55}, "bad ID CRC"},
    {MapKind::BAD_DATA_CRC, {0xD5, 0x5E, 0x00}, "bad data CRC"},
    {MapKind::DELETED, {0xE6, 0x9F, 0x00}, "deleted data"},
    {MapKind::ID_WITHOUT_DATA, {0xF0, 0xE4, 0x42}, "ID without data"},
    {MapKind::DUPLICATE, {0x00, 0x9E, 0x73}, "duplicate ID"},
    {MapKind::ODD_ID, {0x33, 0x22, 0x88}, "ID of another track or size"},
    {MapKind::WEAK, {0xCC, 0x79, 0xA7}, "weak (differs between revolutions)"},
    {MapKind::INDEX_MARK, {0x00, 0x00, 0x00}, "index mark"},
    {MapKind::GAP, {0xC8, 0xC8, 0xC8}, "gap"},
    {MapKind::UNFORMATTED, {0x50, 0x50, 0x50}, "unformatted or no marks"},
};
constexpr MapColour BACKGROUND{0xFF, 0xFF, 0xFF}, INK{0x00, 0x00, 0x00}, RULE{0x90, 0x90, 0x90};

// Paints into a buffer it does not own, which must outlive it. The constructor replaces whatever
// the buffer held with white, three bytes per pixel, row after row.
class Canvas {
public:
    Canvas(int w, int h, std::vector<std::uint8_t>* px) : w_(w), h_(h), px_(px) {
        px_->assign(static_cast<std::size_t>(w) * h * 3, 0xFF);
    }
    void fill(int x0, int y0, int x1, int y1, MapColour c) {  // [x0, x1) x [y0, y1)
        // Clipping keeps the pixel index inside the buffer; a rectangle wholly outside, or with
        // its ends reversed, draws nothing.
        x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, w_), y1 = std::min(y1, h_);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                std::uint8_t* p = &(*px_)[(static_cast<std::size_t>(y) * w_ + x) * 3];
                p[0] = c.r, p[1] = c.g, p[2] = c.b;
            }
    }
    void text(int x, int y, const std::string& s, MapColour c, const ConsoleFont& font, int scale = 1) {
        for (unsigned char ch : s) {
            // A glyph is 16 bytes, one per row, with the leftmost pixel in the top bit; the font's
            // index table maps a character byte to its glyph.
            const std::uint8_t* g = &font.glyphs[static_cast<std::size_t>(font.index[ch]) * 16];
            for (int row = 0; row < 16; ++row)
                for (int col = 0; col < 8; ++col)
                    if ((g[row] >> (7 - col)) & 1)
                        fill(x + col * scale, y + row * scale, x + (col + 1) * scale, y + (row + 1) * scale, c);
            x += 8 * scale;
        }
    }

private:
    int w_, h_;
    std::vector<std::uint8_t>* px_;
};

// A field can have several anomalies but gets one colour, so the order of the tests is the
// ranking: a bad CRC hides a duplicate, which hides missing data, which hides an odd ID.
MapKind id_kind(const TrackAnalysis& t, int i) {
    auto in = [&](AnomalyKind k) {
        for (const Anomaly& a : t.anomalies)
            if (a.kind == k && std::find(a.fields.begin(), a.fields.end(), i) != a.fields.end()) return true;
        return false;
    };
    if (in(AnomalyKind::BAD_ID_CRC)) return MapKind::BAD_ID_CRC;
    if (in(AnomalyKind::DUPLICATE_ID)) return MapKind::DUPLICATE;
    if (in(AnomalyKind::ID_WITHOUT_DATA)) return MapKind::ID_WITHOUT_DATA;
    if (in(AnomalyKind::OTHER_CYLINDER) || in(AnomalyKind::OTHER_HEAD) || in(AnomalyKind::ODD_SIZE) ||
        in(AnomalyKind::SECTOR_TOO_LONG))
        return MapKind::ODD_ID;
    return MapKind::GOOD_ID;
}

// Reads revolution 0 without checking, so the caller must know that field `i` exists there. Weak
// outranks a bad CRC, which outranks deleted, which outranks duplicate.
MapKind data_kind(const TrackAnalysis& t, int i) {
    const FieldInfo& f = t.revolutions[0].fields[static_cast<std::size_t>(i)];
    // A weak sector reads differently from turn to turn: whatever the first revolution gave
    // says nothing lasting about it.
    for (const Anomaly& a : t.anomalies)
        if (a.kind == AnomalyKind::WEAK_AREA && std::find(a.fields.begin(), a.fields.end(), i) != a.fields.end())
            return MapKind::WEAK;
    if (!f.data_crc_ok) return MapKind::BAD_DATA_CRC;
    if (f.mark == DataMark::DELETED) return MapKind::DELETED;
    for (const Anomaly& a : t.anomalies)
        if (a.kind == AnomalyKind::DUPLICATE_ID && std::find(a.fields.begin(), a.fields.end(), i) != a.fields.end())
            return MapKind::DUPLICATE;
    return MapKind::GOOD_DATA;
}

void draw_track(Canvas& cv, const DiskMapLayout& l, const TrackAnalysis& t) {
    const int y0 = l.row_top(t.cylinder, t.head), y1 = y0 + l.row_h;
    // Microseconds in one turn: 60e6 / 300 = 200000 at 300 rpm. A speed of zero gives 0, which the
    // next test catches before anything is divided by it.
    const double rev_us = t.rpm > 0 ? 60e6 / t.rpm : 0;
    if (!t.formatted || t.revolutions.empty() || t.revolutions[0].fields.empty() || rev_us <= 0) {
        // A formatted track without fields keeps its measured length, up to MAX_SPAN; the bar
        // below still covers at least one full revolution.
        const double len = t.formatted && rev_us > 0 ? std::min(MAX_SPAN, t.length_us / rev_us) : 1.0;
        cv.fill(l.x_of(0), y0, std::max(l.x_of(len), l.x_of(1)), y1, map_colour(MapKind::UNFORMATTED));
        return;
    }
    const double us = byte_us(t.rate_kbps, t.encoding);
    auto span = [&](double from_byte, double bytes, MapKind k) {
        // Bytes become time and time a part of a turn: at 32 us a byte and 300 rpm, byte 3125 is
        // 100000 us in, at 0.5 of a revolution.
        const int a = l.x_of(from_byte * us / rev_us);
        const int b = std::max(a + MIN_FIELD_PX, l.x_of((from_byte + bytes) * us / rev_us));
        cv.fill(a, y0, b, y1, map_colour(k));
    };
    // The gap colour goes down over the whole track first; marks and fields then cover their parts
    // of it.
    span(0, t.length_bytes, MapKind::GAP);
    const int mark_len = t.encoding == Encoding::MFM ? 4 : 1;
    if (t.index_pos >= 0) span(t.index_pos, mark_len, MapKind::INDEX_MARK);
    const std::vector<FieldInfo>& fs = t.revolutions[0].fields;
    for (int i = 0; i < static_cast<int>(fs.size()); ++i) {
        const FieldInfo& f = fs[static_cast<std::size_t>(i)];
        // The mark, then C H R N and two CRC bytes: 10 bytes in MFM.
        span(f.id_pos, mark_len + 6, id_kind(t, i));
        // `data_pos` is the first data byte, so the bar starts a mark's length earlier and ends
        // after the CRC: 4 + 512 + 2 = 518 bytes for a 512-byte MFM sector.
        if (f.mark != DataMark::NONE) span(f.data_pos - mark_len, mark_len + f.data_length + 2, data_kind(t, i));
    }
    // Last, so that weak areas show on top of the fields they touch. Both ends belong to the area,
    // hence the + 1.
    for (const Anomaly& a : t.anomalies)
        if (a.kind == AnomalyKind::WEAK_AREA && a.from >= 0) span(a.from, a.to - a.from + 1, MapKind::WEAK);
}

}  // namespace

MapColour map_colour(MapKind k) {
    for (const Legend& e : LEGEND)
        if (e.kind == k) return e.colour;
    return BACKGROUND;
}

int DiskMapLayout::x_of(double revolutions) const {
    // With plot_x 72, plot_w 1504 and a span of 1, a quarter turn lies at 72 + 376 = 448. Anything
    // past the span stops at the right edge.
    return plot_x + static_cast<int>(std::lround(std::min(revolutions, span) / span * plot_w));
}

int DiskMapLayout::row_top(int cylinder, int head) const {
    return panel_y[head & 1] + cylinder * row_pitch;
}

DiskMapLayout disk_map_layout(const DiskAnalysis& a) {
    DiskMapLayout l;
    l.heads = a.heads >= 2 ? 2 : 1;
    l.cylinders = std::max(a.cylinders, 1);
    l.plot_x = 72;
    l.plot_w = l.width - l.plot_x - 24;
    l.mark_x = l.plot_x + l.plot_w + 8;
    for (const TrackAnalysis& t : a.tracks)
        if (t.formatted && t.rpm > 0) l.span = std::max(l.span, std::min(MAX_SPAN, t.length_us / (60e6 / t.rpm)));
    // Rows grow on disks of few cylinders, so that the picture stays readable.
    l.row_pitch = std::clamp(480 / l.cylinders, 6, 24);
    l.row_h = l.row_pitch - 1;
    const int panel = l.cylinders * l.row_pitch;
    l.panel_y[0] = TITLE_H + PANEL_HEAD;
    l.panel_y[1] = l.heads == 2 ? l.panel_y[0] + panel + PANEL_HEAD + 8 : l.panel_y[0];
    l.height = l.panel_y[1] + panel + 8 + LEGEND_H;
    return l;
}

bool render_disk_map(const std::string& title, const DiskAnalysis& a, std::vector<std::uint8_t>* pixels,
                     DiskMapLayout* layout, std::string* error) {
    ConsoleFont font;
    if (!load_console_font(&font, error)) return false;
    const DiskMapLayout l = disk_map_layout(a);
    if (layout) *layout = l;
    Canvas cv(l.width, l.height, pixels);
    cv.text(16, 12, title, INK, font, 2);

    const int panel = l.cylinders * l.row_pitch;
    for (int h = 0; h < l.heads; ++h) {
        const int top = l.panel_y[h];
        cv.text(l.x_of(0.125), top - PANEL_HEAD + 4, "head " + std::to_string(h), INK, font);
        // Angle ticks every quarter revolution; the one-revolution line stands out on long tracks.
        for (int q = 0; q <= static_cast<int>(l.span * 4); ++q) {
            const int x = l.x_of(q / 4.0);
            cv.fill(x, top - 6, x + 1, top - 1, INK);
            const std::string deg = std::to_string(q * 90);
            if (q > 0) cv.text(x - 4 * static_cast<int>(deg.size()), top - PANEL_HEAD + 4, deg, INK, font);
        }
        cv.text(l.plot_x - 20, top - PANEL_HEAD + 4, "index", INK, font);
        cv.fill(l.plot_x - 3, top, l.plot_x - 1, top + panel, INK);  // the index hole
        if (l.span > 1) cv.fill(l.x_of(1), top, l.x_of(1) + 1, top + panel, RULE);
        for (int c = 0; c < l.cylinders; c += 10) {
            const std::string label = std::to_string(c);
            cv.text(l.plot_x - 10 - 8 * static_cast<int>(label.size()), l.row_top(c, h) - 5, label, INK, font);
            cv.fill(l.plot_x - 8, l.row_top(c, h), l.plot_x - 4, l.row_top(c, h) + 1, INK);
        }
    }
    for (const TrackAnalysis& t : a.tracks)
        if (t.head < l.heads && t.cylinder < l.cylinders) {
            draw_track(cv, l, t);
            // A track with anomalies is marked in the right margin, so that one track among
            // eighty is seen at a glance.
            if (!t.anomalies.empty()) {
                const int y = l.row_top(t.cylinder, t.head);
                cv.fill(l.mark_x, y, l.mark_x + MARK_W, y + l.row_h, INK);
            }
        }

    // The legend: a swatch and a label each, four to a line.
    int y = l.panel_y[1] + panel + 16;
    const int col_w = (l.width - 32) / 4;
    int k = 0;
    for (const Legend& e : LEGEND) {
        const int x = 16 + (k % 4) * col_w, yy = y + (k / 4) * 22;
        cv.fill(x, yy + 2, x + 24, yy + 14, e.colour);
        cv.text(x + 32, yy, e.label, INK, font);
        ++k;
    }
    y += ((k + 3) / 4) * 22 + 4;
    cv.text(16, y, "Rows: one track each, cylinder 0 at the top. Left to right: the angle from the index; "
                   "fields drawn at their true length, never under 2 pixels.", INK, font);
    cv.text(16, y + 20, "A black mark in the right margin: a track with anomalies.", INK, font);
    return true;
}

bool write_disk_map(const std::string& image, const std::string& png, std::string* error) {
    ImageFormat f = ImageFormat::UNKNOWN;
    std::unique_ptr<Disk> d = load_report_image(image, &f, error);
    if (!d) return false;
    const DiskAnalysis a = analyse_disk(*d);
    const StandardGeometry* g = judge_disk(*d, a).looks_like;
    const std::size_t slash = image.find_last_of('/');
    char geometry[96];
    std::snprintf(geometry, sizeof geometry, ": %d cylinders, %d head%s%s%s%s", d->cylinders, d->heads,
                  d->heads == 1 ? "" : "s", g ? " (" : "", g ? g->name : "", g ? ")" : "");
    std::vector<std::uint8_t> pixels;
    DiskMapLayout l;
    if (!render_disk_map(image.substr(slash == std::string::npos ? 0 : slash + 1) + geometry, a, &pixels, &l, error))
        return false;
    return write_rgb_png(png, pixels, l.width, l.height, error);
}

}  // namespace pc
