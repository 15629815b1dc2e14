// INT 08h, the timer tick on IRQ 0: the tick count at 40:6Ch with the midnight flag, the
// diskette motor time-out, the user hook INT 1Ch and the end of interrupt.
#include "platform/firmware/firmware.h"
#include "platform/machine/machine.h"

namespace pc {

namespace {
constexpr std::uint32_t TICKS_PER_DAY = 0x1800B0;
constexpr std::uint16_t TICKS = 0x6C, MIDNIGHT = 0x70, MOTOR_STATUS = 0x3F, MOTOR_COUNT = 0x40;
}  // namespace

void bios_timer_tick(Machine& m) {
    m.spend(CALL_NS);
    std::uint32_t ticks = m.bda_word(TICKS) | (static_cast<std::uint32_t>(m.bda_word(TICKS + 2)) << 16);
    if (++ticks >= TICKS_PER_DAY) {
        ticks = 0;
        m.set_bda(MIDNIGHT, 1);
    }
    m.set_bda_word(TICKS, static_cast<std::uint16_t>(ticks));
    m.set_bda_word(TICKS + 2, static_cast<std::uint16_t>(ticks >> 16));

    std::uint8_t count = m.bda(MOTOR_COUNT);
    if (count != 0) {
        m.set_bda(MOTOR_COUNT, --count);
        if (count == 0) {
            // All motors off: the DOR keeps the drive selected last (40:3Fh bits 5-4),
            // the controller out of reset and DMA/interrupts enabled.
            std::uint8_t status = m.bda(MOTOR_STATUS);
            m.set_bda(MOTOR_STATUS, static_cast<std::uint8_t>(status & 0xF0));
            fw_out(m, 0x3F2, static_cast<std::uint8_t>(0x0C | ((status >> 4) & 0x03)));
        }
    }

    Regs hook;
    m.call_interrupt(0x1C, hook);
    fw_out(m, 0x20, 0x20);  // non-specific EOI
}

}  // namespace pc
