// The 8237 DMA controller of the AT's first DMA chip (channels 0-3, ports 00h-0Fh, page
// registers 81h-8Fh). Channel 2 is the floppy channel and is modelled fully: base and current
// address and count, mode, mask, the byte-pointer flip-flop, terminal count when the count
// passes 0000h -> FFFFh (the channel then masks itself unless auto-initialised) and the
// status register's TC bits. The other channels keep their registers but move nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/machine/memory.h"
#include "platform/machine/ports.h"

namespace pc {

class Dma8237 : public PortDevice {
public:
    explicit Dma8237(Memory& memory) : memory_(memory) { reset(); }
    void reset();  // master clear: every channel masked, flip-flop cleared

    std::uint8_t read(std::uint16_t port) override;
    void write(std::uint16_t port, std::uint8_t value) override;

    // --- the floppy controller's side of channel 2 --------------------------------------
    // True when a request on channel 2 would be served now (unmasked).
    bool channel_ready(int ch) const { return !(mask_ & (1 << ch)); }
    enum class Direction { VERIFY, TO_MEMORY, FROM_MEMORY, ILLEGAL };
    Direction direction(int ch) const;
    // One transfer cycle (the caller checked channel_ready). `value` goes to memory in a
    // write transfer; the return is the byte read from memory in a read transfer (FFh
    // otherwise, a floating bus). `tc` is set when this cycle was the last of the count.
    std::uint8_t cycle(int ch, std::uint8_t value, bool* tc);
    // Up to `n` cycles in a row handing over src[0..n) as cycle() would, stopping after the
    // one that reaches the terminal count (*tc set then): the number of cycles made.
    std::size_t cycles_from(int ch, const std::uint8_t* src, std::size_t n, bool* tc);

    std::uint16_t current_count(int ch) const { return ch_[ch].count; }
    std::uint16_t current_address(int ch) const { return ch_[ch].address; }
    std::uint8_t page(int ch) const { return ch_[ch].page; }
    std::uint8_t mode(int ch) const { return ch_[ch].mode; }

private:
    struct Channel {
        std::uint16_t base_address = 0, base_count = 0;
        std::uint16_t address = 0, count = 0;
        std::uint8_t mode = 0;
        std::uint8_t page = 0;
    };
    void terminal_count(int ch);

    Memory& memory_;
    std::array<Channel, 4> ch_{};
    std::uint8_t mask_ = 0x0F;
    std::uint8_t status_ = 0;     // bits 0-3 TC reached, 4-7 requests
    std::uint8_t command_ = 0;
    std::uint8_t temporary_ = 0;
    bool flip_flop_ = false;      // false: next byte is the low byte
    std::array<std::uint8_t, 16> pages_{};  // 80h-8Fh as written (81h, 82h, 83h, 87h used)
};

}  // namespace pc
