// The I/O port bus: devices answer the ports they are wired to; every access of a traced
// port is written to the trace with the virtual time.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace pc {

class PortDevice {
public:
    virtual ~PortDevice() = default;
    virtual std::uint8_t read(std::uint16_t port) = 0;
    virtual void write(std::uint16_t port, std::uint8_t value) = 0;
    // The virtual time until which reading `port` again, with nothing else done, would give
    // the value just read with no other effect (0: no promise). Idle loops skip by it.
    virtual std::int64_t stable_until(std::uint16_t /*port*/) const { return 0; }
    // Whether stable_until(port) can ever promise anything (asked once, when mapped).
    virtual bool may_promise(std::uint16_t /*port*/) const { return false; }
    // For a port that reads a counter running down (a timer's count), asked right after the
    // loop has read one: the virtual time until which the counter runs down steadily, with no
    // reload, wrap or output change, from the instant of the count read before that one; each
    // round until then reads exactly the count of its own instant (0: no promise). Idle loops
    // may then jump over whole rounds whose counts lie between counts the loop sees.
    virtual std::int64_t runs_down_until(std::uint16_t /*port*/) const { return 0; }
    // Whether runs_down_until(port) can ever promise anything (asked once, when mapped).
    virtual bool may_run_down(std::uint16_t /*port*/) const { return false; }
    // Whether writing `value` to `port` only latches a count that the loop's own reads take
    // (so it may be part of a polling loop).
    virtual bool only_latches(std::uint16_t /*port*/, std::uint8_t /*value*/) const { return false; }
};

class Trace;
class Clock;

class PortBus {
public:
    PortBus();
    // Wires ports first..last (inclusive) to `device`; a later map of the same port wins.
    void map(std::uint16_t first, std::uint16_t last, PortDevice* device);
    PortDevice* device_at(std::uint16_t port) const { return devices_[port]; }
    // A read of this port may hold its value for a while (see PortDevice::stable_until).
    bool may_promise(std::uint16_t port) const { return promising(port) & PROMISES; }
    // A read of this port may give a count running down (see PortDevice::runs_down_until).
    bool may_run_down(std::uint16_t port) const { return promising(port) & RUNS_DOWN; }
    // Either of the two: a read an idle loop may be made of.
    bool may_poll(std::uint16_t port) const { return promising(port) != 0; }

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
    static constexpr std::uint8_t PROMISES = 1, RUNS_DOWN = 2;
    // Both tables are zeroed by the allocator (zero pages from the kernel: only the pages
    // of mapped ports are ever touched). `flipped_` holds the flags with PROMISES flipped,
    // so that a port nothing answers (FFh for ever: it promises) reads 0 there.
    std::uint8_t promising(std::uint16_t port) const { return flipped_[port] ^ PROMISES; }
    struct Free {
        void operator()(void* p) const { std::free(p); }
    };
    std::unique_ptr<PortDevice*[], Free> devices_;
    std::unique_ptr<std::uint8_t[], Free> flipped_;
    Trace* trace_ = nullptr;
    const Clock* clock_ = nullptr;
};

}  // namespace pc
