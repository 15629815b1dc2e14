// The host PC's own floppy controller as the bridge reaches it: its registers by their
// offset from the controller's base (2 DOR, 4 MSR/DSR, 5 data, 7 DIR/CCR), the wall clock
// and a pause. The real one is the I/O ports themselves (io_ports.h); tests put something
// else behind the same face.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/machine/clock.h"

namespace pc {

// Register offsets from the controller's base.
constexpr int HOST_DOR = 2;
constexpr int HOST_MSR = 4;  // read: main status; write: data rate select (DSR)
constexpr int HOST_DATA = 5;
constexpr int HOST_DIR = 7;  // read: digital input; write: configuration control (CCR)

class HostPorts {
public:
    virtual ~HostPorts() = default;
    virtual std::uint8_t in(int reg) = 0;
    virtual void out(int reg, std::uint8_t value) = 0;
    // A monotonic clock in nanoseconds.
    virtual Nanos wall_ns() = 0;
    // Gives the processor away for about `ns`.
    virtual void pause(Nanos ns) = 0;
    // Makes the process's polling hard to delay (real-time priority, memory locked) where
    // it may; one line saying what could not be had, or empty.
    virtual std::string hold_real_time() { return {}; }
};

// Opens the controller at `base` (3F0h or 370h); null with the reason in `error`.
using HostPortsOpener = std::function<std::unique_ptr<HostPorts>(std::uint16_t base, std::string* error)>;

// The opener --fdc host uses: the I/O ports unless a test has put another in.
const HostPortsOpener& host_ports_opener();
void set_host_ports_opener(HostPortsOpener opener);  // an empty one restores the ports

}  // namespace pc
