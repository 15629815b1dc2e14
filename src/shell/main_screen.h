// The main screen (title, menu, status frame) and its status line.
#pragma once

void show_main_screen();
void show_status_line(int drive, int rate_code, int mfm, int cylinder, int head);
