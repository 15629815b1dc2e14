// The fields the sector read and sector write dialogs share: sector number, size code and
// data length, count with its correction, cylinder and side, and a yes/no question. Each
// writes its prompt at an interior position of the open pop-up and edits a field right
// behind it in white on red. Every function returns 1 when the field was accepted and 0 on
// ESC or an empty text.
#pragma once

#include "lang/text.h"

// A decimal field of `width` digits preset with `preset`; the value typed in *value.
int ask_decimal(int x, int y, const char* prompt, int width, const char* preset, int* value);
// A one-character field preset with `preset`; 1 in *no when the answer is "n" or "N".
int ask_yes_no(int x, int y, const char* prompt, const char* preset, int* no);

// Sector number R at (2,3), at most 255.
int ask_sector(int* sector);
// The size table, the size code and, for code 0, the data length (0 -> 1, above 255 -> 255).
int ask_size(int* size_code, int* data_length);
// The number of sectors, corrected for sectors of `sector_bytes` and shown again.
int ask_count(int preset, unsigned sector_bytes, int* count);
// Cylinder and side, each at most 255.
int ask_cylinder(int preset, int* cylinder);
int ask_side(int preset, int* side);

// The size-code table of the sector and format dialogs: its heading at (2, row) and five lines
// below it. The cursor is left after the last line's "Val", where SIZE_VALUE_END and the field
// follow.
void show_size_table(int row);
extern const Text SIZE_VALUE_END;

// The yes/no preset: "N" when `no` is set, else "S" or "Y" by language.
const char* yes_no_preset(int no);
