// The I/O port bus: devices answer the ports they are wired to; every access of a traced
// port is written to the trace with the virtual time. What a device promises for the idle
// loops (PollPromises) is an interface of its own, beside the two of every device.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "platform/machine/clock.h"

namespace pc {

// A device on the bus: it answers the ports it is wired to.
class PortDevice {
public:
    virtual ~PortDevice() = default;
    virtual std::uint8_t read(std::uint16_t port) = 0;
    virtual void write(std::uint16_t port, std::uint8_t value) = 0;
};

// How reads of a port may take part in a polling loop that IdleLoops runs through at machine
// speed. HOLDS is the value of a port nothing answers (it reads FFh for ever).
enum class PollRead : std::uint8_t {
    HOLDS,       // the value may hold for a while: PollPromises::stable_until says until when
    RUNS_DOWN,   // a count running down (a timer's): PollPromises::runs_down_until
    ENDS_LOOPS,  // no promise ever: any loop reading it runs in full
};

// What a device promises about its ports for the skipping of idle loops. A device that
// promises nothing does not implement this, and its ports end every loop (ENDS_LOOPS).
class PollPromises {
public:
    virtual ~PollPromises() = default;
    // What reads of `port` may promise (asked once, when the port is mapped).
    virtual PollRead poll_read(std::uint16_t port) const = 0;
    // HOLDS: the virtual time until which reading `port` again, with nothing else done, would
    // give the value just read with no other effect (0: no promise now).
    virtual Nanos stable_until(std::uint16_t /*port*/) const { return 0; }
    // RUNS_DOWN, asked right after the loop has read one count: the virtual time until which
    // the counter runs down steadily, with no reload, wrap or output change, from the instant
    // of the count read before that one; each round until then reads exactly the count of its
    // own instant (0: no promise). Idle loops may then jump over whole rounds whose counts lie
    // between counts the loop sees.
    virtual Nanos runs_down_until(std::uint16_t /*port*/) const { return 0; }
    // Whether writing `value` to `port` only latches a count that the loop's own reads take
    // (so that it may be part of a polling loop).
    virtual bool only_latches(std::uint16_t /*port*/, std::uint8_t /*value*/) const { return false; }
};

class Trace;

class PortBus {
public:
    PortBus();
    // Wires ports first..last (inclusive) to `device`, with its promises when it makes any;
    // a later map of the same port wins.
    void map(std::uint16_t first, std::uint16_t last, PortDevice* device);
    PortDevice* device_at(std::uint16_t port) const { return devices_[port]; }
    // The promises of the device at `port` (null where it makes none or nothing answers).
    const PollPromises* promises_at(std::uint16_t port) const { return promises_[port]; }
    PollRead poll_read(std::uint16_t port) const { return poll_reads_[port]; }

    // FFh where nothing answers. (Inline: every access of the program comes this way.)
    std::uint8_t in(std::uint16_t port) {
        PortDevice* d = devices_[port];
        std::uint8_t v = d ? d->read(port) : 0xFF;
        if (trace_) trace_in(port, v);
        return v;
    }
    void out(std::uint16_t port, std::uint8_t value) {
        if (trace_) trace_out(port, value);
        if (PortDevice* d = devices_[port]) d->write(port, value);
    }

    void set_trace(Trace* trace) { trace_ = trace; }
    void set_clock(const Clock* clock) { clock_ = clock; }  // time stamps of the trace

private:
    void trace_in(std::uint16_t port, std::uint8_t value);
    void trace_out(std::uint16_t port, std::uint8_t value);
    // The tables are zeroed by the allocator (zero pages from the kernel: only the pages of
    // mapped ports are ever touched); a zero is no device, no promises, PollRead::HOLDS.
    static_assert(static_cast<int>(PollRead::HOLDS) == 0);
    struct Free {
        void operator()(void* p) const { std::free(p); }
    };
    std::unique_ptr<PortDevice*[], Free> devices_;
    std::unique_ptr<const PollPromises*[], Free> promises_;
    std::unique_ptr<PollRead[], Free> poll_reads_;
    Trace* trace_ = nullptr;
    const Clock* clock_ = nullptr;
};

}  // namespace pc
