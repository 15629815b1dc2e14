// What gives the terminal back when the front end's own way out is not taken: signal
// handlers, the reset sequence a crash writes, and the exit and terminate hooks.
#pragma once

namespace pc {

// Taken before curses takes the terminal (so that curses leaves these signals alone):
// SIGINT, SIGTERM and SIGHUP are noted for the front end to end the run (a second one gives
// the terminal back and ends the process); a crash gives the terminal back, then takes its
// default course. SIGTSTP (a stop asked from outside) and SIGCONT (a resumed process) are
// noted for the front end to give the terminal back and to draw it again. The terminal's
// modes are saved here; `screen_fd` is where the screen is drawn, and a crash writes there.
void guard_install(int screen_fd);
// The previous handlers back and the saved terminal modes restored.
void guard_remove();
// Appended to what is written to the terminal on a crash (null is skipped).
void guard_add_reset(const char* sequence);
// The ending signal received since guard_install, or 0.
int guard_ending_signal();
// A stop asked by SIGTSTP since the last call (then cleared).
bool guard_take_stop_request();
// The process resumed (SIGCONT) since the last call (then cleared).
bool guard_take_resumed();
// Stops the process group as the shell's job control expects (SIGTSTP with its default
// action, the guard's handler put back once the process is resumed).
void guard_stop_process_group();
// Run at exit() and on std::terminate while a front end holds the terminal (set once).
void guard_set_exit_routine(void (*routine)());

}  // namespace pc
