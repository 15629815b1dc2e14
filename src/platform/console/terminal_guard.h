// What gives the terminal back when the front end's own way out is not taken: signal
// handlers, the reset sequence a crash writes, and the exit and terminate hooks.
#pragma once

namespace pc {

// Taken before curses takes the terminal (so that curses leaves these signals alone):
// SIGINT, SIGTERM and SIGHUP are noted for the front end to end the run (a second one gives
// the terminal back and ends the process); a crash gives the terminal back, then takes its
// default course. The terminal's modes are saved here.
void guard_install();
// The previous handlers back and the saved terminal modes restored.
void guard_remove();
// Appended to what is written to the terminal on a crash (null is skipped).
void guard_add_reset(const char* sequence);
// The ending signal received since guard_install, or 0.
int guard_ending_signal();
// Run at exit() and on std::terminate while a front end holds the terminal (set once).
void guard_set_exit_routine(void (*routine)());

}  // namespace pc
