// Running DISKLENS on a freshly built machine: the command line parsed, the machine built,
// the program run to its end (or to the end of the key script), the images saved, the final
// screen taken. The process's main() and the tests share this one path.
#pragma once

#include <string>
#include <vector>

#include "fdc/platform.h"

namespace pc {
class Machine;
}

// The result of one run: exit status, the final screen (25 lines of text and of attributes,
// as --screen-out and --attrs-out write them), what went to standard output and to standard
// error (notices come after the screen is given back), and the --screen-log text.
struct RunResult {
    int status = 0;
    std::vector<std::string> screen, attrs;
    std::string out, err, log;
    // The files named "-" (--screen-out, --attrs-out, --screen-log), for standard output; when
    // any output option is "-", `out` belongs on standard error instead.
    std::string dumps;
    bool out_to_stderr = false;
    // `out` is what the program printed (UTF-8), not a tool's report or the help.
    bool out_from_program = false;
};

// The exit status of a run in which a save of an image failed (its changes went to a
// recovery file); it replaces a 0, never the program's own status.
constexpr int SAVE_FAILED_STATUS = 4;

using ProgramEntry = int (*)(int, char**);

namespace pc {
// `terminal`: use the terminal front end when no key script is given (the process);
// otherwise the run is headless with an empty script when none is given.
// `at_exit`: the caller ends the process right after (the real binary): the machine's memory
// (its laid-out tracks among it) is left to the exit to give back rather than freed piece by
// piece; its trace is closed and its files are closed by the exit as ever.
RunResult run_with_entry(const std::vector<std::string>& args, ProgramEntry entry, bool terminal,
                         bool at_exit = false);
}  // namespace pc

// Runs the program headless with `args` (those after the program name), in this process.
inline RunResult run_disklens(const std::vector<std::string>& args) {
    return pc::run_with_entry(args, &disklens_main, false);
}
