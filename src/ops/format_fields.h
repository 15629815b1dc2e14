// Entry fields of the format dialogs: a decimal number or a yes/no answer at a given place
// of the current window, in the dialogs' colours (15 on 5).
#pragma once

// Moves to (x, y), edits `preset` in a decimal field of `width` digits. 1 with *value set
// on Enter; 0 on ESC or an empty text.
int format_number_field(int x, int y, const char* preset, int width, long* value);

// Moves to (x, y), edits a one-character field preset to `yes` ? "S"/"Y" : "N". 1 with
// *yes set (only "n" or "N" counts as no) on Enter; 0 on ESC or an empty text.
int format_yes_no_field(int x, int y, int* yes);
