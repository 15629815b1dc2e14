// The 8253/8254 interval timer: channel 0 (the BIOS tick on IRQ 0, 65536 clocks = 54.925 ms)
// and channel 2 with its gate and output on port 61h. Input clock 1.193182 MHz. Counts are
// computed for the virtual instant of each read.
#pragma once

#include <cstdint>

#include "platform/machine/clock.h"
#include "platform/machine/ports.h"

namespace pc {

class Machine;

constexpr std::int64_t PIT_HZ = 1193182;

class Pit : public PortDevice, public PollPromises {
public:
    explicit Pit(Machine& m);
    ~Pit() override;
    void reset();
    std::uint8_t read(std::uint16_t port) override;   // 40h-43h, 61h
    void write(std::uint16_t port, std::uint8_t value) override;

    // Idle loops: a read of a channel's count (40h-42h) runs down steadily until the returned
    // instant (see PollPromises::runs_down_until); a latch command (43h) does nothing else.
    PollRead poll_read(std::uint16_t port) const override {
        return port >= 0x40 && port <= 0x42 ? PollRead::RUNS_DOWN : PollRead::ENDS_LOOPS;
    }
    Nanos runs_down_until(std::uint16_t port) const override;
    bool only_latches(std::uint16_t port, std::uint8_t value) const override;

    // For tests: the count channel `ch` holds at this instant.
    std::uint16_t count_now(int ch);
    bool out2_now();

private:
    struct Impl;
    Impl* impl_;
};

}  // namespace pc
