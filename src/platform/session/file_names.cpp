// File names in messages (see file_names.h).
#include "platform/session/file_names.h"

#include <cstdio>

namespace pc {

namespace {

// Makes names and message lines fit for one line of output. Both public functions first look for a
// control byte and return the text untouched when there is none; bytes from 0x80 up pass, so UTF-8
// stays readable.
bool control(unsigned char c) { return c < 0x20 || c == 0x7F; }

std::string escaped(const std::string& s, bool quote) {
    std::string out;
    for (unsigned char c : s) {
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        // Doubled inside quotes, so that a real backslash followed by n differs from an escaped
        // newline.
        case '\\': out += quote ? "\\\\" : "\\"; break;
        case '\'': out += quote ? "\\'" : "'"; break;
        default:
            if (control(c)) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02X", c);
                out += hex;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}

}  // namespace

std::string shown(const std::string& name) {
    for (unsigned char c : name)
        if (control(c)) return "'" + escaped(name, true) + "'";
    return name;
}

std::string one_line(const std::string& line) {
    for (unsigned char c : line)
        if (control(c)) return escaped(line, false);
    return line;
}

}  // namespace pc
