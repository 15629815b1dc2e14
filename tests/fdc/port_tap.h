// Test helpers for the controller channel: a tap that records every access of a set of ports
// on its way to the real device behind them, and a controller that never asks for a byte.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/machine/machine.h"
#include "shell/machine_helpers.h"

struct PortAccess {
    std::uint16_t port;
    bool out;
    std::uint8_t value;
    pc::Nanos time;
    bool operator==(const PortAccess& o) const {
        return port == o.port && out == o.out && value == o.value;
    }
};

inline PortAccess wr(std::uint16_t port, std::uint8_t value) { return {port, true, value, 0}; }

// Sits in front of the devices already mapped on [first, last] and forwards every access.
class PortTap : public pc::PortDevice {
public:
    PortTap(pc::Machine& m, std::uint16_t first, std::uint16_t last) : m_(m), first_(first) {
        for (int p = first; p <= last; ++p) behind_.push_back(m.ports.device_at(static_cast<std::uint16_t>(p)));
        m.ports.map(first, last, this);
    }
    std::uint8_t read(std::uint16_t port) override {
        pc::PortDevice* d = behind_[port - first_];
        std::uint8_t v = d ? d->read(port) : 0xFF;
        log.push_back({port, false, v, m_.now()});
        return v;
    }
    void write(std::uint16_t port, std::uint8_t value) override {
        log.push_back({port, true, value, m_.now()});
        if (pc::PortDevice* d = behind_[port - first_]) d->write(port, value);
    }
    // The writes to `port`, in order.
    std::vector<std::uint8_t> writes_to(std::uint16_t port) const {
        std::vector<std::uint8_t> v;
        for (const PortAccess& a : log)
            if (a.out && a.port == port) v.push_back(a.value);
        return v;
    }
    std::vector<PortAccess> writes() const {
        std::vector<PortAccess> v;
        for (const PortAccess& a : log)
            if (a.out) v.push_back(a);
        return v;
    }
    std::vector<PortAccess> log;

private:
    pc::Machine& m_;
    std::uint16_t first_;
    std::vector<pc::PortDevice*> behind_;
};

// A floppy controller that is there but never raises RQM: its status register reads 00h.
class SilentController : public pc::PortDevice {
public:
    std::uint8_t read(std::uint16_t) override { return 0x00; }
    void write(std::uint16_t port, std::uint8_t value) override {
        if (port == 0x3F5) data_writes.push_back(value);
    }
    std::vector<std::uint8_t> data_writes;
};
