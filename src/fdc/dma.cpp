// Channel 2 of the DMA controller for one transfer, and the cut-short reset that abandons a
// write or format at the moment its DMA count runs out.
#include "fdc/dma.h"

#include "fdc/platform.h"

namespace {

constexpr std::uint16_t PORT_DMA2_ADDRESS = 0x04;
constexpr std::uint16_t PORT_DMA2_COUNT = 0x05;
constexpr std::uint16_t PORT_DMA_MASK = 0x0A;
constexpr std::uint16_t PORT_DMA_MODE = 0x0B;
constexpr std::uint16_t PORT_DMA_FLIPFLOP = 0x0C;
constexpr std::uint16_t PORT_DMA2_PAGE = 0x81;
constexpr std::uint16_t PORT_TIMER2 = 0x42;
constexpr std::uint16_t PORT_TIMER_CONTROL = 0x43;
constexpr std::uint16_t PORT_SPEAKER = 0x61;
constexpr std::uint16_t PORT_DOR = 0x3F2;
constexpr std::uint16_t PORT_MSR = 0x3F4;

constexpr std::uint8_t UNMASK_CHANNEL2 = 0x02;
constexpr std::uint8_t TIMER2_LOW_MODE3 = 0x96;   // counter 2, low byte only, square wave
constexpr std::uint8_t TIMER2_HIGH_MODE3 = 0xA6;  // counter 2, high byte only, square wave
constexpr std::uint8_t MSR_RESULT_PHASE = 0xC0;   // RQM and DIO: controller to processor

// In mode 3 the counter steps by 2, so its high byte changes every 128 input clocks of
// 1.193182 MHz; 9321 changes are 1,193,088 clocks, just under one second. The limit runs on
// the timer because the BIOS tick stands still while interrupts are off.
constexpr int TIME_LIMIT_CHANGES = 9321;
// The reset is held for a fixed time rather than for a count of empty loop passes, whose
// length would depend on the processor.
constexpr unsigned RESET_HOLD_MS = 10;

}  // namespace

void dma_setup(int mode, std::uint16_t count, FarPtr address) {
    const std::uint32_t a = physical_address(address);
    const std::uint16_t last = static_cast<std::uint16_t>(count - 1);  // 0 programs 65536
    port_out(PORT_DMA2_PAGE, static_cast<std::uint8_t>(a >> 16));
    port_out(PORT_DMA_MODE, static_cast<std::uint8_t>(mode));
    port_out(PORT_DMA_FLIPFLOP, 0x00);
    port_out(PORT_DMA2_ADDRESS, static_cast<std::uint8_t>(a));
    port_out(PORT_DMA2_ADDRESS, static_cast<std::uint8_t>(a >> 8));
    port_out(PORT_DMA2_COUNT, static_cast<std::uint8_t>(last));
    port_out(PORT_DMA2_COUNT, static_cast<std::uint8_t>(last >> 8));
    port_out(PORT_DMA_MASK, UNMASK_CHANNEL2);
}

void fdc_cut_transfer(int drive) {
    interrupts_off();
    // Each port access of the virtual PC already takes about a microsecond, more than the
    // timer's recovery time between accesses, so no further delay is inserted.
    port_out(PORT_SPEAKER, static_cast<std::uint8_t>((port_in(PORT_SPEAKER) & 0xFC) | 0x01));
    port_out(PORT_TIMER_CONTROL, TIMER2_LOW_MODE3);
    port_out(PORT_TIMER2, 0x00);
    port_out(PORT_TIMER_CONTROL, TIMER2_HIGH_MODE3);
    port_out(PORT_TIMER2, 0x00);

    std::uint8_t last = port_in(PORT_TIMER2);
    int budget = TIME_LIMIT_CHANGES;
    for (;;) {
        if ((port_in(PORT_MSR) & MSR_RESULT_PHASE) == MSR_RESULT_PHASE) break;  // chip finished
        const std::uint8_t low = port_in(PORT_DMA2_COUNT);
        const std::uint8_t high = port_in(PORT_DMA2_COUNT);
        if (low == 0xFF && high == 0xFF) break;  // the last programmed byte has gone
        const std::uint8_t now = port_in(PORT_TIMER2);
        if (now != last) {
            last = now;
            if (--budget == 0) break;
        }
    }

    // Motor and select kept, DMA/IRQ gate on, reset bit clear: the command stops here.
    const std::uint8_t held = static_cast<std::uint8_t>((1 << (drive + 4)) | drive | 0x08);
    port_out(PORT_DOR, held);
    interrupts_on();
    wait_ms(RESET_HOLD_MS);
    port_out(PORT_DOR, static_cast<std::uint8_t>(held | 0x04));
}
