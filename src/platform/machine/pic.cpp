// The master 8259 as the BIOS leaves it: vectors 08h-0Fh, edge triggered, fully nested,
// all lines unmasked. A request bit is set on a rising edge of its line and, as on the chip,
// lost again when the line falls before the CPU has taken it.
#include "platform/machine/pic.h"

namespace pc {

void Pic::reset() {
    irr_ = isr_ = imr_ = lines_ = 0;
    read_isr_ = false;
    init_step_ = 0;
}

void Pic::set_line(int irq, bool level) {
    std::uint8_t bit = static_cast<std::uint8_t>(1u << (irq & 7));
    if (level) {
        if (!(lines_ & bit)) irr_ |= bit;
        lines_ |= bit;
    } else {
        lines_ &= static_cast<std::uint8_t>(~bit);
        irr_ &= static_cast<std::uint8_t>(~bit);
    }
}

int Pic::pending() const {
    std::uint8_t req = irr_ & static_cast<std::uint8_t>(~imr_);
    if (!req) return -1;
    for (int i = 0; i < 8; ++i) {
        std::uint8_t bit = static_cast<std::uint8_t>(1u << i);
        if (isr_ & bit) return -1;  // one of higher or equal priority is in service
        if (req & bit) return i;
    }
    return -1;
}

void Pic::acknowledge(int irq) {
    std::uint8_t bit = static_cast<std::uint8_t>(1u << (irq & 7));
    irr_ &= static_cast<std::uint8_t>(~bit);
    isr_ |= bit;
}

std::uint8_t Pic::read(std::uint16_t port) {
    if (port & 1) return imr_;
    return read_isr_ ? isr_ : irr_;
}

void Pic::write(std::uint16_t port, std::uint8_t value) {
    if (!(port & 1)) {
        if (value & 0x10) {  // ICW1: start of initialisation, ICW2-ICW4 follow on port 21h
            init_step_ = 2;
            init_icw4_ = value & 1;
            init_single_ = value & 2;
            imr_ = isr_ = irr_ = 0;
            read_isr_ = false;
            return;
        }
        if (value & 0x08) {  // OCW3
            if (value & 0x02) read_isr_ = value & 0x01;
            return;
        }
        // OCW2
        int op = value >> 5;
        if (op == 1 || op == 5) {  // non-specific EOI (rotation is not modelled)
            for (int i = 0; i < 8; ++i)
                if (isr_ & (1u << i)) {
                    isr_ &= static_cast<std::uint8_t>(~(1u << i));
                    break;
                }
        } else if (op == 3 || op == 7) {  // specific EOI for level value & 7
            isr_ &= static_cast<std::uint8_t>(~(1u << (value & 7)));
        }
        return;
    }
    if (init_step_ == 2) {  // ICW2: vector base (the board keeps 08h)
        init_step_ = init_single_ ? (init_icw4_ ? 4 : 0) : 3;
        return;
    }
    if (init_step_ == 3) {
        init_step_ = init_icw4_ ? 4 : 0;
        return;
    }
    if (init_step_ == 4) {
        init_step_ = 0;
        return;
    }
    imr_ = value;
}

}  // namespace pc
