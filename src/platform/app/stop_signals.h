// SIGINT, SIGTERM and SIGHUP during a headless run of the process: the run is ended as if
// the script had run out (images saved, dumps written) instead of the process dying.
#pragma once

#include <csignal>

namespace pc {

// The signal that asked the run to stop, or 0.
extern volatile std::sig_atomic_t stop_signal;
void install_stop_signals();

}  // namespace pc
