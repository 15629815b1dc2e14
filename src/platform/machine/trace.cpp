// The --trace file. One line per access of the controller, DMA, interrupt controller and
// timer ports: virtual time in microseconds, port, direction and byte, e.g.
//      1234.567 us  3F5h out 46h
#include "platform/machine/trace.h"

#include <cinttypes>

namespace pc {

Trace::~Trace() {
    if (out_ && out_ != stdout && out_ != stderr) std::fclose(out_);
}

bool Trace::traced_port(std::uint16_t port) {
    switch (port) {
    case 0x04: case 0x05: case 0x0A: case 0x0B: case 0x0C: case 0x81:
    case 0x20: case 0x40: case 0x41: case 0x42: case 0x43: case 0x61:
    case 0x3F2: case 0x3F3: case 0x3F4: case 0x3F5: case 0x3F6: case 0x3F7:
        return true;
    default:
        return false;
    }
}

static void put_time(std::FILE* f, Nanos t) {
    std::fprintf(f, "%10" PRId64 ".%03d us  ", t / NS_PER_US, static_cast<int>(t % NS_PER_US));
}

void Trace::port(Nanos t, std::uint16_t port, bool out, std::uint8_t value) {
    if (!out_) return;
    put_time(out_, t);
    std::fprintf(out_, "%03Xh %s %02Xh\n", port, out ? "out" : "in ", value);
}

void Trace::note(Nanos t, const std::string& text) {
    if (!out_) return;
    put_time(out_, t);
    std::fprintf(out_, "-- %s\n", text.c_str());
}

}  // namespace pc
