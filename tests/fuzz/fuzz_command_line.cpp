// libFuzzer target: the command line (arguments split at NUL bytes) and the key script
// parser on the same bytes. Options that read files name none here: a keys file could be
// anything on this machine, so that option is left out.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/app/command_line.h"
#include "platform/app/key_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::vector<pc::ScriptItem> items;
    std::string error;
    (void)pc::parse_key_script(bytes, &items, &error);

    std::vector<std::string> args;
    std::size_t from = 0;
    while (from <= bytes.size() && args.size() < 64) {
        std::size_t nul = bytes.find('\0', from);
        if (nul == std::string::npos) nul = bytes.size();
        args.push_back(bytes.substr(from, nul - from));
        from = nul + 1;
    }
    for (std::string& a : args)
        if (a.rfind("--keys-file", 0) == 0) a = "--shift";
    pc::Invocation inv;
    (void)pc::parse_command_line(args, &inv, &error);
    return 0;
}
