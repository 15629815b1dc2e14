// --disk-map: the whole disk as a picture. Every track is a row (head 0's cylinders in the
// upper panel, head 1's in the lower), the index at the left edge, each ID and data field
// drawn from its angular position for its length (at least 2 pixels), coloured by what it is
// (colours told apart with red-green colour blindness too); a track with anomalies has a
// mark in the right margin.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/report/track_analysis.h"

namespace pc {

// What a stretch of a row shows.
enum class MapKind {
    GAP, UNFORMATTED, INDEX_MARK, GOOD_ID, GOOD_DATA, BAD_ID_CRC, BAD_DATA_CRC, DELETED,
    ID_WITHOUT_DATA, DUPLICATE, ODD_ID, WEAK, COUNT
};

struct MapColour {
    std::uint8_t r, g, b;
    bool operator==(const MapColour&) const = default;
};
MapColour map_colour(MapKind k);

// Where things are on the picture.
struct DiskMapLayout {
    int width = 1600, height = 0;
    int plot_x = 0, plot_w = 0;   // the index lies at plot_x; one revolution spans plot_w / span
    int mark_x = 0;               // the right margin's marks of tracks with anomalies
    double span = 1;              // revolutions the x axis shows (more than 1 for long tracks)
    int panel_y[2] = {0, 0};      // top row of each head's panel
    int row_pitch = 6, row_h = 5;
    int heads = 2, cylinders = 0;

    int x_of(double revolutions) const;          // pixel column of a point of a revolution
    int row_top(int cylinder, int head) const;   // first pixel row of a track
};

DiskMapLayout disk_map_layout(const DiskAnalysis& a);

// The picture as RGB pixels; false when no console font can be read.
bool render_disk_map(const std::string& title, const DiskAnalysis& a, std::vector<std::uint8_t>* pixels,
                     DiskMapLayout* layout, std::string* error);

// Loads `image` and writes its map to `png`; false with one line in `error`.
bool write_disk_map(const std::string& image, const std::string& png, std::string* error);

}  // namespace pc
