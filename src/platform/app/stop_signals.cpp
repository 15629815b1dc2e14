// Stop signals of a headless process (see stop_signals.h).
#include "platform/app/stop_signals.h"

#include <initializer_list>

namespace pc {

volatile std::sig_atomic_t stop_signal = 0;

namespace {
void on_stop(int sig) { stop_signal = sig; }
}  // namespace

void install_stop_signals() {
    struct sigaction sa {};
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

}  // namespace pc
