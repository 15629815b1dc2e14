// Pure computations of the track format dialog: the first-use sector count, the track
// capacity table and the GAP3 that fills a track with a given layout.
#pragma once

// Bytes an MFM track holds for a drive type (1-6) and data-rate code (0-3). A type with no
// row of its own (0, or 7 and above) is given the smallest row, that of types 1 and 3.
int track_capacity_bytes(int drive_type, int rate_code);

// The sector count offered at the first format of a run, from the type the BIOS reports
// (-1 for none) and the data-rate code, halved in FM. When the type has no row of its own,
// *drive_type is set to 1.
int first_use_sectors(int bios_type, int rate_code, int mfm, int* drive_type);

// GAP3 = (T - S x (L + g) - 178) / S, clamped to 1-255. *too_many becomes 1 when the
// quotient fell below 1 (the layout does not fit the track), else 0.
int compute_gap3(int drive_type, int rate_code, int mfm, int size_code, int sectors,
                 int* too_many);
