// The master 8259 interrupt controller as the PC BIOS programs it (IRQ 0-7 on vectors
// 08h-0Fh, edge triggered). Port 20h: EOI commands (20h non-specific, 60h+n specific) and
// OCW3; reads give the request register (the BIOS default) or the in-service register after
// OCW3 0Bh. Port 21h: the mask register.
#pragma once

#include <cstdint>

#include "platform/machine/ports.h"

namespace pc {

class Pic : public PortDevice {
public:
    void reset();
    // A device's interrupt line; a rising edge sets the request bit.
    void set_line(int irq, bool level);
    void raise(int irq) { set_line(irq, true); }
    void lower(int irq) { set_line(irq, false); }
    // Sets a line's level at power-on without it counting as an edge.
    void preset_line(int irq, bool level) {
        if (level) lines_ |= static_cast<std::uint8_t>(1u << irq);
        else lines_ &= static_cast<std::uint8_t>(~(1u << irq));
    }
    // True when an unmasked request is waiting (the cheap test before pending()).
    bool any_request() const { return (irr_ & ~imr_) != 0; }

    // The IRQ the CPU would be given now (highest priority request, unmasked, not blocked by
    // one in service), or -1.
    int pending() const;
    // The CPU takes `irq`: request cleared, in service set.
    void acknowledge(int irq);

    std::uint8_t irr() const { return irr_; }
    std::uint8_t isr() const { return isr_; }
    std::uint8_t imr() const { return imr_; }

    std::uint8_t read(std::uint16_t port) override;
    void write(std::uint16_t port, std::uint8_t value) override;

private:
    std::uint8_t irr_ = 0, isr_ = 0, imr_ = 0, lines_ = 0;
    bool read_isr_ = false;
    int init_step_ = 0;  // which ICW port 21h takes next (0 = none: it is the mask)
    bool init_icw4_ = false, init_single_ = false;
};

}  // namespace pc
