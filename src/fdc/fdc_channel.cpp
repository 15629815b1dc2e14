// The floppy controller's command channel: command and result bytes through the data
// register, the interrupt wait and the program's own IRQ 6 handler, motor bookkeeping kept
// in step with the BIOS, drive selection, reset, SPECIFY and the BIOS drive-type query.
//
// Every time-out counts changes of the low byte of the BIOS tick count (40:6Ch), so it does
// not depend on how fast the processor polls. The BIOS timer interrupt must therefore be
// running (interrupts enabled) while these routines wait.
#include "fdc/fdc_channel.h"

#include <cstdint>

#include "fdc/platform.h"

namespace {

constexpr std::uint16_t PORT_PIC = 0x20;
constexpr std::uint16_t PORT_DOR = 0x3F2;
constexpr std::uint16_t PORT_MSR = 0x3F4;
constexpr std::uint16_t PORT_DATA = 0x3F5;
constexpr std::uint16_t PORT_RATE = 0x3F7;

constexpr std::uint16_t BDA_IRQ_FLAG = 0x3E;   // bit 7: the diskette interrupt came
constexpr std::uint16_t BDA_MOTOR_BITS = 0x3F; // bit n: motor of drive n on
constexpr std::uint16_t BDA_MOTOR_COUNT = 0x40;
constexpr std::uint16_t BDA_TICKS = 0x6C;

constexpr std::uint8_t IRQ_CAME = 0x80;
constexpr std::uint8_t MSR_RQM = 0x80;
constexpr std::uint8_t EOI_IRQ6 = 0x66;  // specific end of interrupt for IRQ 6

constexpr std::uint8_t MOTOR_HOLD_TICKS = 0xFF;     // while the program works with a drive
constexpr std::uint8_t MOTOR_RELEASE_TICKS = 0x37;  // 55 ticks, about 3 s, once it lets go

constexpr int BYTE_TICK_WAITS = 8;
constexpr int IRQ_TICK_WAITS = 37;  // the interrupt must come within the first 36
constexpr unsigned SPIN_UP_MS = 1000;
constexpr unsigned RESET_PULSE_MS = 10;

constexpr std::uint8_t CMD_SPECIFY = 0x03;
constexpr std::uint8_t CMD_SENSE_INTERRUPT = 0x08;
constexpr std::uint8_t HEAD_LOAD_DMA = 0x02;  // head load time 1, DMA mode

// Polls `ready` until it holds or the tick count changes; false when the tick came first.
template <typename Condition>
bool tick_wait(Condition ready) {
    const std::uint8_t start = bios_byte(BDA_TICKS);
    while (bios_byte(BDA_TICKS) == start) {
        if (ready()) return true;
    }
    return false;
}

bool controller_ready() { return (port_in(PORT_MSR) & MSR_RQM) != 0; }

bool wait_for_rqm() {
    for (int i = 0; i < BYTE_TICK_WAITS; ++i) {
        if (tick_wait(controller_ready)) return true;
    }
    return false;
}

void clear_irq_flag() {
    set_bios_byte(BDA_IRQ_FLAG, static_cast<std::uint8_t>(bios_byte(BDA_IRQ_FLAG) & ~IRQ_CAME));
}

void set_motor_bit(int drive) {
    set_bios_byte(BDA_MOTOR_BITS, static_cast<std::uint8_t>(bios_byte(BDA_MOTOR_BITS) | (1 << drive)));
}

}  // namespace

void fdc_out(int byte) {
    if (wait_for_rqm()) port_out(PORT_DATA, static_cast<std::uint8_t>(byte));
}

int fdc_in() {
    if (!wait_for_rqm()) return -1;
    return port_in(PORT_DATA);
}

int fdc_wait_irq() {
    int came = 0;
    for (int wait = 1; wait <= IRQ_TICK_WAITS; ++wait) {
        if (tick_wait([] { return (bios_byte(BDA_IRQ_FLAG) & IRQ_CAME) != 0; })) {
            came = wait < IRQ_TICK_WAITS;  // seen only in the last wait is still too late
            break;
        }
    }
    clear_irq_flag();
    return came;
}

void fdc_irq_handler() {
    interrupts_on();
    set_bios_byte(BDA_IRQ_FLAG, static_cast<std::uint8_t>(bios_byte(BDA_IRQ_FLAG) | IRQ_CAME));
    port_out(PORT_PIC, EOI_IRQ6);
}

void motor_on(int drive) {
    set_bios_byte(BDA_MOTOR_COUNT, MOTOR_HOLD_TICKS);
    // The BIOS's record decides, not the DOR: a motor it believes running gets no spin-up.
    if (bios_byte(BDA_MOTOR_BITS) & (1 << drive)) return;
    port_out(PORT_DOR, static_cast<std::uint8_t>(dor_running(drive)));
    set_motor_bit(drive);
    wait_ms(SPIN_UP_MS);
    set_bios_byte(BDA_MOTOR_COUNT, MOTOR_HOLD_TICKS);
}

void motor_release() { set_bios_byte(BDA_MOTOR_COUNT, MOTOR_RELEASE_TICKS); }

void drive_select(int drive, int rate_code) {
    set_bios_byte(BDA_MOTOR_COUNT, MOTOR_HOLD_TICKS);
    port_out(PORT_DOR, static_cast<std::uint8_t>(dor_running(drive)));
    set_motor_bit(drive);
    fdc_specify(rate_code);
    motor_release();
}

void fdc_reset(int drive) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        clear_irq_flag();
        port_out(PORT_PIC, EOI_IRQ6);  // ends an IRQ 6 that may still be in service
        port_out(PORT_DOR, static_cast<std::uint8_t>(dor_reset(drive)));
        wait_ms(RESET_PULSE_MS);
        port_out(PORT_DOR, static_cast<std::uint8_t>(dor_running(drive)));
        if (fdc_wait_irq()) {
            // One SENSE INTERRUPT STATUS per reset; its ST0 and cylinder are not needed.
            fdc_out(CMD_SENSE_INTERRUPT);
            fdc_in();
            fdc_in();
            break;
        }
    }
    motor_release();
}

void fdc_specify(int rate_code) {
    port_out(PORT_RATE, static_cast<std::uint8_t>(rate_code));
    // Step rate in the high nibble, head unload time in the low one, per data rate.
    int step_unload = 0xDF;  // 300 and 250 kbit/s
    if (rate_code == 3) step_unload = 0xAF;
    else if (rate_code == 0) step_unload = 0xBF;
    fdc_out(CMD_SPECIFY);
    fdc_out(step_unload);
    fdc_out(HEAD_LOAD_DMA);
}

int bios_drive_type(int drive) {
    Regs r;
    r.ax = 0x0800;
    r.dx = static_cast<std::uint16_t>(drive);
    r.set_bl(0xFF);
    call_interrupt(0x13, r);
    if (r.carry || r.bl() == 0xFF) return -1;
    return r.bl();
}
