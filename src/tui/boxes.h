// Single-line frames, half-block 3-D boxes, their nested pairs and key captions.
#pragma once

void box3d(int left, int top, int width, int height, int raised, int colour, int back_a, int back_b);
void line_box(int left, int top, int width, int height, int raised, int colour, int back);
void double_box3d(int left, int top, int width, int height, int raised, int gap, int colour,
                  int back_a, int back_b);
void double_line_box(int left, int top, int width, int height, int raised, int gap, int colour,
                     int back);
void double_box_window(int left, int top, int width, int height, int gap);
void key_caption(int column, int row, int key_colour, int label_colour, int next_fg, int next_bg,
                 const char* text);
// 1 = half blocks DDh/DEh may be used: DOS before 3.30, or code page 437 active. Asked once
// and kept; cp437_forget makes the next call ask again (a new run in the same process).
int cp437_active();
void cp437_forget();

inline int light_colour(int c) { return c < 8 ? c + 8 : c; }
inline int dark_colour(int c) { return c > 7 ? c - 8 : c; }
