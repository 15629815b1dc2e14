// The --trace file: one line per access of a traced port, with the virtual time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/machine/clock.h"

namespace pc {

class Trace {
public:
    explicit Trace(std::FILE* out) : out_(out) {}
    ~Trace();
    static bool traced_port(std::uint16_t port);
    void port(Nanos t, std::uint16_t port, bool out, std::uint8_t value);
    void note(Nanos t, const std::string& text);  // a free-form line (reset, IRQ...)

private:
    std::FILE* out_;
};

}  // namespace pc
