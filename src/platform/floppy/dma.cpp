// The 8237 DMA controller; see dma.h.
#include "platform/floppy/dma.h"

#include <algorithm>
#include <cstring>

namespace pc {

namespace {
// Page register port of each channel (80h + index).
constexpr int PAGE_OF_CHANNEL[4] = {0x87, 0x83, 0x81, 0x82};
}  // namespace

void Dma8237::reset() {
    for (Channel& c : ch_) {
        std::uint8_t page = c.page;
        c = Channel{};
        c.page = page;  // page registers are outside the 8237 and keep their contents
    }
    mask_ = 0x0F;
    status_ = 0;
    command_ = 0;
    temporary_ = 0;
    flip_flop_ = false;
}

Dma8237::Direction Dma8237::direction(int ch) const {
    switch ((ch_[ch].mode >> 2) & 3) {
    case 0: return Direction::VERIFY;
    case 1: return Direction::TO_MEMORY;
    case 2: return Direction::FROM_MEMORY;
    default: return Direction::ILLEGAL;
    }
}

std::uint8_t Dma8237::cycle(int ch, std::uint8_t value, bool* tc) {
    Channel& c = ch_[ch];
    std::uint32_t phys = (static_cast<std::uint32_t>(c.page) << 16) | c.address;
    std::uint8_t out = 0xFF;
    switch (direction(ch)) {
    case Direction::TO_MEMORY: memory_.write8(phys, value); break;
    case Direction::FROM_MEMORY: out = memory_.read8(phys); break;
    default: break;
    }
    // The address wraps inside its 64 KB page: the page register is not part of the count.
    c.address = static_cast<std::uint16_t>((c.mode & 0x20) ? c.address - 1 : c.address + 1);
    bool last = c.count == 0;
    c.count = static_cast<std::uint16_t>(c.count - 1);
    if (last) terminal_count(ch);
    if (tc) *tc = last;
    return out;
}

// The count has passed 0000h: the status bit is set, and the channel either starts again
// from its base (auto-initialise) or masks itself.
void Dma8237::terminal_count(int ch) {
    Channel& c = ch_[ch];
    status_ |= static_cast<std::uint8_t>(1 << ch);
    if (c.mode & 0x10) {
        c.address = c.base_address;
        c.count = c.base_count;
    } else {
        mask_ |= static_cast<std::uint8_t>(1 << ch);
    }
}

std::size_t Dma8237::cycles_from(int ch, const std::uint8_t* src, std::size_t n, bool* tc) {
    Channel& c = ch_[ch];
    const bool to_memory = direction(ch) == Direction::TO_MEMORY;
    const bool down = (c.mode & 0x20) != 0;
    const std::uint32_t page = static_cast<std::uint32_t>(c.page) << 16;
    *tc = false;
    std::size_t i = 0;
    while (i < n) {
        // The cycles up to the terminal count or the end of the address's 64 KB page, whichever
        // is first, are one run of consecutive addresses.
        std::size_t run = std::min<std::size_t>(n - i, static_cast<std::size_t>(c.count) + 1);
        const std::size_t room = down ? static_cast<std::size_t>(c.address) + 1 : 0x10000u - c.address;
        run = std::min(run, room);
        if (to_memory) {
            if (down) {
                for (std::size_t k = 0; k < run; ++k) memory_.write8(page | (c.address - k), src[i + k]);
            } else {
                // A run stays inside its 64 KB page, so it never meets the 1 MiB wrap either.
                const std::uint32_t at = (page | c.address) & (MEMORY_BYTES - 1);
                std::memcpy(memory_.data() + at, src + i, run);
            }
        }
        c.address = static_cast<std::uint16_t>(down ? c.address - run : c.address + run);
        const bool last = run == static_cast<std::size_t>(c.count) + 1;
        c.count = static_cast<std::uint16_t>(c.count - run);
        i += run;
        if (last) {
            terminal_count(ch);
            *tc = true;
            break;
        }
    }
    return i;
}

std::uint8_t Dma8237::read(std::uint16_t port) {
    if (port >= 0x80 && port <= 0x8F) {
        for (int ch = 0; ch < 4; ++ch)
            if (PAGE_OF_CHANNEL[ch] == port) return ch_[ch].page;
        return pages_[port - 0x80];
    }
    if (port < 8) {
        Channel& c = ch_[port >> 1];
        std::uint16_t v = (port & 1) ? c.count : c.address;
        std::uint8_t b = flip_flop_ ? static_cast<std::uint8_t>(v >> 8) : static_cast<std::uint8_t>(v);
        flip_flop_ = !flip_flop_;
        return b;
    }
    switch (port) {
    case 0x08: {  // status: reading clears the TC bits
        std::uint8_t s = status_;
        status_ &= 0xF0;
        return s;
    }
    case 0x0D: return temporary_;
    case 0x0F: return static_cast<std::uint8_t>(0xF0 | mask_);
    default: return 0xFF;
    }
}

void Dma8237::write(std::uint16_t port, std::uint8_t value) {
    if (port >= 0x80 && port <= 0x8F) {
        pages_[port - 0x80] = value;
        for (int ch = 0; ch < 4; ++ch)
            if (PAGE_OF_CHANNEL[ch] == port) ch_[ch].page = value;
        return;
    }
    if (port < 8) {
        Channel& c = ch_[port >> 1];
        std::uint16_t& base = (port & 1) ? c.base_count : c.base_address;
        std::uint16_t& cur = (port & 1) ? c.count : c.address;
        if (flip_flop_)
            base = static_cast<std::uint16_t>((base & 0x00FF) | (value << 8));
        else
            base = static_cast<std::uint16_t>((base & 0xFF00) | value);
        cur = base;  // writing a base register writes the current one too
        flip_flop_ = !flip_flop_;
        return;
    }
    switch (port) {
    case 0x08: command_ = value; break;
    case 0x09:  // software request: not used by the floppy path
        break;
    case 0x0A:
        if (value & 4)
            mask_ |= static_cast<std::uint8_t>(1 << (value & 3));
        else
            mask_ &= static_cast<std::uint8_t>(~(1 << (value & 3)));
        break;
    case 0x0B: ch_[value & 3].mode = value; break;
    case 0x0C: flip_flop_ = false; break;
    case 0x0D: reset(); break;
    case 0x0E: mask_ = 0; break;
    case 0x0F: mask_ = value & 0x0F; break;
    default: break;
    }
}

}  // namespace pc
