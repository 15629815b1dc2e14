// A track as magnetic bit cells, the form flux-level image files (HFE, MFI) keep.
//
// Cells are on one grid per track, the MFM cell at the track's data rate (half a data bit):
// an MFM byte takes 16 cells, clock and data bit alternating; an FM byte takes 32, because an
// FM cell lasts two grid cells and is stored as 0 followed by its value. 1 is a flux
// transition. Marks lose their clock bits as the controller writes them: A1h loses the clock
// before data bit 2 and C2h the one before bit 3 in MFM; in FM a mark byte is written with
// clock pattern C7h (D7h for the index mark FCh).
//
// Decoding works like a controller's data separator: it starts on the byte grid at the index,
// moves to any A1h sync mark found off that grid (a splice between two writes) or to an index
// mark's C2h syncs (the index pulse of a capture falls anywhere in a cell) and drops the
// broken byte before it. Cells with no flux after the last transition are not data: a shorter
// side stored with padding, or the unwritten end of a track, decode to nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/media/track.h"

namespace pc {

using Cells = std::vector<std::uint8_t>;  // one entry per grid cell, 0 or 1

// Grid cells one byte of `enc` takes.
inline int cells_per_byte(Encoding enc) { return enc == Encoding::MFM ? 16 : 32; }

// The cells of the whole track, from the index.
Cells encode_cells(const Track& t);

// True when encode_cells keeps every mark of `t`: an MFM mark must be A1h or C2h.
bool marks_encodable(const Track& t, int* first_bad = nullptr);

// Bytes and marks read from `cells` in one encoding (rate and rpm are copied into the track).
Track decode_cells(const Cells& cells, Encoding enc, int rate_kbps, int rpm);

// Decodes in the encoding that finds address marks (FM tried first when the flux lies on
// every other cell only, as stored FM does); `hint` decides for a track with no marks at
// all. All-zero cells give an empty (unformatted) track.
Track decode_cells_any(const Cells& cells, Encoding hint, int rate_kbps, int rpm);

// decode_cells_any of cells packed 64 to a word, the first cell in the top bit: `cells`
// cells in cells / 64 + 2 words, every bit past the last cell 0 (as the data separator
// lays them out: a revolution of 200 000 cells is 25 kB so, not 200 kB).
// `ones`, when given, are the flux cells at even and at odd positions (as the caller may
// have counted them while laying the cells out).
// `grid`, when given, gets where the decoding set its byte grid: byte `byte` starts at cell
// `cell`, and so on 16 cells (MFM) or 32 (FM) a byte up to the next entry (the first entry
// is byte 0; one more at each sync found off the grid).
struct GridMark {
    std::size_t byte = 0, cell = 0;
};
Track decode_packed_any(const std::uint64_t* bits, std::size_t cells, Encoding hint, int rate_kbps, int rpm,
                        const std::size_t* ones = nullptr, std::vector<GridMark>* grid = nullptr);

}  // namespace pc
