// The process: builds the machine from the command line, runs the program on it, then
// writes what the program printed and the notices of the run, after the terminal is back.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/app/run.h"
#include "platform/app/stop_signals.h"
#include "platform/console/locale_text.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // The terminal front end handles these itself; for a headless run they end the run.
    pc::install_stop_signals();
    RunResult r = pc::run_with_entry(args, &disklens_main, true, true);
    // What the program printed is shown as the screen is: in the locale's character set.
    if (r.out_from_program) r.out = pc::text_for_locale(r.out);
    std::fwrite(r.out.data(), 1, r.out.size(), r.out_to_stderr ? stderr : stdout);
    std::fwrite(r.dumps.data(), 1, r.dumps.size(), stdout);
    std::fflush(stdout);
    std::fwrite(r.err.data(), 1, r.err.size(), stderr);
    return r.status;
}
