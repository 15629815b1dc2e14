// Placeholder: replaced by its owner.
#include "tui/boxes.h"

void box3d(int, int, int, int, int, int, int, int) {}
void line_box(int, int, int, int, int, int, int) {}
void double_box3d(int, int, int, int, int, int, int, int, int) {}
void double_line_box(int, int, int, int, int, int, int, int) {}
void double_box_window(int, int, int, int, int) {}
void key_caption(int, int, int, int, int, int, const char*) {}
int cp437_active() { return 1; }
