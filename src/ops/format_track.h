// Track format, normal or cut short, and the editor of its ID table.
#pragma once

#include "fdc/platform.h"

void format_track(int drive, int mfm, int rate, int cylinder, int head);
// 1 = Enter (format now), 0 = ESC; the table (4 bytes C, H, R, N per entry) changes in place.
int special_format_options(FarPtr id_table, int count);
