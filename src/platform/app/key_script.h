// The headless key script: printable characters stand for themselves, <Name> is one key,
// <Shift> holds both Shift keys until the next key is taken, <after:N> makes the next key
// arrive N ms of virtual time after the previous one was taken.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pc {

struct ScriptItem {
    enum class Kind { KEY, SHIFT, AFTER };
    Kind kind = Kind::KEY;
    std::uint16_t key = 0;  // KEY: scan code << 8 | character, as the BIOS buffer holds it
    long after_ms = 0;      // AFTER
};

// Parses a script; false with one line in `error` on an unknown name or a broken <...>.
bool parse_key_script(const std::string& script, std::vector<ScriptItem>* items, std::string* error);

// The key word of one named key ("Enter", "F1", "A-x", ...), or 0 when the name is unknown.
std::uint16_t named_key(const std::string& name);

}  // namespace pc
