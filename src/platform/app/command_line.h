// The command line: `disklens [machine options] [--] [program arguments]`. Machine options
// begin with "--" (and -h) and may come anywhere before a "--"; every other argument, and
// everything after "--", is the DOS command tail the program sees. With --image-info every
// such argument is one more file or folder to report instead.
#pragma once

#include <string>
#include <vector>

#include "platform/machine/options.h"

namespace pc {

struct Invocation {
    MachineOptions options;
    bool help = false;
    std::string help_text;
    std::string image_info;              // --image-info FILE
    std::vector<std::string> image_info_paths;  // --image-info FILE... (image_info is the first)
    bool json = false, summary = false, recursive = false;  // --json, --summary, --recursive
    std::string disk_map;                // --disk-map OUT.png
    std::string files_from;              // --files-from FILE (or -): more paths for --image-info
    bool null_separated = false;         // -0: --files-from names end in NUL, not newline
    std::vector<std::string> convert;    // --convert IN OUT
    bool lossy = false;
    bool force = false;                  // --force: --convert replaces an existing OUT
    bool check = false;                  // --check: --convert only says what it would do
    std::string raw_format;              // --raw-format NAME: raw images of its size are NAME
    std::string memory_mb;               // --memory MB: what a survey's images read at once may hold
    bool keys_given = false;             // --keys or --keys-file: the headless front end
    std::string keys_from;               // how errors in the key script name it: "--keys", "--keys-file F"
};

// Parses `args` (without the program name). False with one line in `error` on a bad option
// or value (the process then ends with status 2); the line names the option and the value,
// says what is valid and points to --help.
bool parse_command_line(const std::vector<std::string>& args, Invocation* inv, std::string* error);

// What an error line about the command line ends with.
extern const char* const SEE_HELP;

// The country DOS reports when --country is not given: from the locale (LC_ALL, then LANG).
int country_from_locale();

}  // namespace pc
