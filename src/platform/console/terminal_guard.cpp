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

volatile std::sig_atomic_t ending_signal = 0;
volatile std::sig_atomic_t ending_count = 0;
volatile std::sig_atomic_t stop_requested = 0;
volatile std::sig_atomic_t resumed = 0;
int screen_fd = STDOUT_FILENO;
char reset_string[512];
std::size_t reset_length = 0;
termios saved_termios;
bool have_termios = false;

const int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
const int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
const int JOB_SIGNALS[] = {SIGTSTP, SIGCONT};
constexpr int GUARDED = 10;
struct sigaction old_actions[GUARDED];

void (*exit_routine)() = nullptr;
std::terminate_handler previous_terminate = nullptr;

// Puts the terminal back as it was found.
void emergency_restore() {
    if (reset_length) {
        ssize_t n = write(screen_fd, reset_string, reset_length);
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

extern "C" void on_job_signal(int sig) {
    if (sig == SIGTSTP) stop_requested = 1;
    else resumed = 1;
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

void guard_install(int fd) {
    screen_fd = fd;
    ending_signal = 0;
    ending_count = 0;
    stop_requested = 0;
    resumed = 0;
    reset_length = 0;
    have_termios = tcgetattr(STDIN_FILENO, &saved_termios) == 0;
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    int i = 0;
    sa.sa_handler = on_ending_signal;
    for (int sig : ENDING_SIGNALS) sigaction(sig, &sa, &old_actions[i++]);
    sa.sa_handler = on_fatal_signal;
    for (int sig : FATAL_SIGNALS) sigaction(sig, &sa, &old_actions[i++]);
    sa.sa_handler = on_job_signal;
    sa.sa_flags = SA_RESTART;
    for (int sig : JOB_SIGNALS) sigaction(sig, &sa, &old_actions[i++]);
}

void guard_remove() {
    reset_length = 0;
    int i = 0;
    for (int sig : ENDING_SIGNALS) sigaction(sig, &old_actions[i++], nullptr);
    for (int sig : FATAL_SIGNALS) sigaction(sig, &old_actions[i++], nullptr);
    for (int sig : JOB_SIGNALS) sigaction(sig, &old_actions[i++], nullptr);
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

bool guard_take_stop_request() {
    if (!stop_requested) return false;
    stop_requested = 0;
    return true;
}

bool guard_take_resumed() {
    if (!resumed) return false;
    resumed = 0;
    return true;
}

void guard_stop_process_group() {
    struct sigaction dfl {}, ours {};
    sigemptyset(&dfl.sa_mask);
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGTSTP, &dfl, &ours);
    // The whole group, as a shell's job is (a pipeline stops together); the process goes on
    // from here when it is resumed, or at once where no shell can resume it (an orphaned group).
    kill(0, SIGTSTP);
    sigaction(SIGTSTP, &ours, nullptr);
    stop_requested = 0;
}

void guard_set_exit_routine(void (*routine)()) {
    if (exit_routine) return;
    exit_routine = routine;
    std::atexit(run_exit_routine);
    previous_terminate = std::set_terminate(terminate_after_routine);
}

}  // namespace pc
