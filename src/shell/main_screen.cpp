// Placeholder: replaced by its owner.
#include "shell/main_screen.h"

void show_main_screen() {}
void show_status_line(int, int, int, int, int) {}
