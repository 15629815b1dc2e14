// The terminal guard: everything here that a signal handler touches is a plain static, and
// the handlers only write(2), tcsetattr(3) and re-raise, which are async-signal-safe.
#include "platform/console/terminal_guard.h"

#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace pc {
namespace {

// The first ending signal is only recorded; a second one, or a fatal signal, writes the stored
// reset bytes, restores the saved modes and re-raises under the default action. guard_install
// clears this state and keeps the old actions for guard_remove. guard_add_reset has to come after
// it, because installing empties the string. The exit routine works apart from signals, through
// atexit and std::terminate.
volatile std::sig_atomic_t ending_signal = 0;
volatile std::sig_atomic_t ending_count = 0;
char reset_string[512];
std::size_t reset_length = 0;
termios saved_termios;
bool have_termios = false;

const int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
const int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Three ending plus five fatal signals; both lists share one running index into old_actions, so a
// longer list needs a larger count.
constexpr int GUARDED = 8;
struct sigaction old_actions[GUARDED];

void (*exit_routine)() = nullptr;
std::terminate_handler previous_terminate = nullptr;

// Puts the terminal back as it was found.
void emergency_restore() {
    if (reset_length) {
        ssize_t n = write(STDOUT_FILENO, reset_string, reset_length);
        (void)n;
    }
    if (have_termios) tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
}

extern "C" void on_ending_signal(int sig) {
    ending_signal = sig;
    ending_count = ending_count + 1;
    if (ending_count >= 2) {  // asked twice: stop waiting for the program
        emergency_restore();
        std::signal(sig, SIG_DFL);
        std::raise(sig);
    }
}

extern "C" void on_fatal_signal(int sig) {
    emergency_restore();
    // Without the default action back in place, the raise would enter this handler again.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void run_exit_routine() {
    if (exit_routine) exit_routine();
}

[[noreturn]] void terminate_after_routine() {
    run_exit_routine();
    if (previous_terminate) previous_terminate();
    std::abort();
}

}  // namespace

void guard_install() {
    ending_signal = 0;
    ending_count = 0;
    reset_length = 0;
    have_termios = tcgetattr(STDIN_FILENO, &saved_termios) == 0;
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    int i = 0;
    sa.sa_handler = on_ending_signal;
    for (int sig : ENDING_SIGNALS) sigaction(sig, &sa, &old_actions[i++]);
    sa.sa_handler = on_fatal_signal;
    for (int sig : FATAL_SIGNALS) sigaction(sig, &sa, &old_actions[i++]);
}

void guard_remove() {
    // Emptied first, so a fatal signal during removal writes no reset bytes.
    reset_length = 0;
    int i = 0;
    for (int sig : ENDING_SIGNALS) sigaction(sig, &old_actions[i++], nullptr);
    for (int sig : FATAL_SIGNALS) sigaction(sig, &old_actions[i++], nullptr);
    if (have_termios) tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
}

void guard_add_reset(const char* sequence) {
    if (!sequence) return;
    std::size_t n = std::strlen(sequence);
    // A sequence that does not fit is dropped whole, never cut: with 500 bytes stored, 11 more fit
    // and 12 do not.
    if (reset_length + n >= sizeof reset_string) return;
    std::memcpy(reset_string + reset_length, sequence, n);
    reset_length += n;
}

int guard_ending_signal() { return ending_signal; }

void guard_set_exit_routine(void (*routine)()) {
    if (exit_routine) return;
    exit_routine = routine;
    std::atexit(run_exit_routine);
    previous_terminate = std::set_terminate(terminate_after_routine);
}

}  // namespace pc
