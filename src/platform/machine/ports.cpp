// The port bus: a table of devices by port number, with tracing of the traced ports.
#include "platform/machine/ports.h"

#include "platform/machine/clock.h"
#include "platform/machine/trace.h"

#include <new>

namespace pc {

// Keeps three parallel tables indexed by the full 16-bit port number, so a lookup needs no range
// check. map fills all three together, and the inline in and out use only the device table.
PortBus::PortBus()
    : devices_(static_cast<PortDevice**>(std::calloc(65536, sizeof(PortDevice*)))),
      promises_(static_cast<const PollPromises**>(std::calloc(65536, sizeof(PollPromises*)))),
      poll_reads_(static_cast<PollRead*>(std::calloc(65536, sizeof(PollRead)))) {
    if (!devices_ || !promises_ || !poll_reads_) throw std::bad_alloc();
}

void PortBus::map(std::uint16_t first, std::uint16_t last, PortDevice* device) {
    const auto* promises = dynamic_cast<const PollPromises*>(device);
    // The counter is 32 bits wide because with last = FFFFh a 16-bit one would wrap to 0 and never
    // end.
    for (std::uint32_t p = first; p <= last; ++p) {
        const auto port = static_cast<std::uint16_t>(p);
        devices_[p] = device;
        promises_[p] = promises;
        // Mapping a null device unwires the port, which then reads a constant FFh, hence HOLDS.
        poll_reads_[p] = !device ? PollRead::HOLDS : promises ? promises->poll_read(port) : PollRead::ENDS_LOOPS;
    }
}

void PortBus::trace_in(std::uint16_t port, std::uint8_t value) {
    // trace_ is not tested here: in calls this only when it is set.
    if (Trace::traced_port(port)) trace_->port(clock_ ? clock_->now() : 0, port, false, value);
}

void PortBus::trace_out(std::uint16_t port, std::uint8_t value) {
    if (Trace::traced_port(port)) trace_->port(clock_ ? clock_->now() : 0, port, true, value);
}

}  // namespace pc
