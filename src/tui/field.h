// The one-line entry field every dialog uses.
#pragma once

extern int insert_mode;  // 1 = insert (underline cursor), 0 = overwrite (block cursor)

constexpr int FIELD_ANY = 0;     // characters 20h-FFh
constexpr int FIELD_DIGITS = 1;  // "0"-"9" only

// Edits `text` (a buffer of at least width + 1 bytes holding the preset) at the cursor.
// 1 = Enter with a non-empty text, 0 = ESC or Enter on an empty text.
int edit_field(char* text, int kind, int width, int fg, int bg);
