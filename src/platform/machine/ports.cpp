// The port bus: a table of devices by port number, with tracing of the traced ports.
#include "platform/machine/ports.h"

#include "platform/machine/clock.h"
#include "platform/machine/trace.h"

#include <new>

namespace pc {

PortBus::PortBus()
    : devices_(static_cast<PortDevice**>(std::calloc(65536, sizeof(PortDevice*)))),
      flipped_(static_cast<std::uint8_t*>(std::calloc(65536, 1))) {
    // If only one allocation succeeded, its unique_ptr is already built and frees it during the
    // throw.
    if (!devices_ || !flipped_) throw std::bad_alloc();
}

void PortBus::map(std::uint16_t first, std::uint16_t last, PortDevice* device) {
    // The counter is 32 bits wide because a 16-bit one would wrap at last = FFFFh and never end
    // the loop.
    for (std::uint32_t p = first; p <= last; ++p) {
        devices_[p] = device;
        const auto port = static_cast<std::uint16_t>(p);
        const auto flags = static_cast<std::uint8_t>(
            (!device || device->may_promise(port) ? PROMISES : 0) | (device && device->may_run_down(port) ? RUNS_DOWN : 0));
        // Port 40h on the timer has flags 2 and stores 3; a null device has flags 1 and stores 0,
        // as if never mapped.
        flipped_[p] = static_cast<std::uint8_t>(flags ^ PROMISES);
    }
}

// Needs a non-null trace_, which in() checks; without a clock the stamp is 0.
void PortBus::trace_in(std::uint16_t port, std::uint8_t value) {
    if (Trace::traced_port(port)) trace_->port(clock_ ? clock_->now() : 0, port, false, value);
}

// out() calls this before the device gets the byte.
void PortBus::trace_out(std::uint16_t port, std::uint8_t value) {
    if (Trace::traced_port(port)) trace_->port(clock_ ? clock_->now() : 0, port, true, value);
}

}  // namespace pc
