// The one reader and display of the result phase of the data commands.
#pragma once

constexpr int RESULTS_READ = 4;
constexpr int RESULTS_WRITE = 5;
constexpr int RESULTS_FORMAT = 6;

// Reads ST0-ST2, C, H, R, N, asks SENSE DRIVE STATUS and shows them; ESC is consumed, any
// other key stays pending for the main loop.
void show_results(int kind, int drive, int head);
