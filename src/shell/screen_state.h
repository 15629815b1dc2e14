// Saving the user's screen at start-up and giving it back at exit.
#pragma once

constexpr int SCREEN_SAVE = 1;
constexpr int SCREEN_RESTORE_FREE = 2;
constexpr int SCREEN_RESTORE_KEEP = 3;
constexpr int SCREEN_RESHOW = 4;

int screen_state(int mode);
