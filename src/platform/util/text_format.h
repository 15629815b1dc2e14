// printf-style formatting into a std::string, for the image reports' lines.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

namespace pc {

std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
inline std::string fmt(const char* f, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, f);
    std::vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}

}  // namespace pc
