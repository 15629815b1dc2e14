// The 1 MiB real-mode address space (vectors, BIOS data area, conventional memory, text video
// memory at B800h and B000h, the ROM area of host routines).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

namespace pc {

constexpr std::uint32_t MEMORY_BYTES = 1u << 20;

class Memory {
public:
    // Zeroed by the allocator: a block this large comes straight from the kernel as zero
    // pages, so that a start pays only for the pages the machine touches.
    Memory() : bytes_(static_cast<std::uint8_t*>(std::calloc(MEMORY_BYTES, 1))) {
        if (!bytes_) throw std::bad_alloc();
    }
    // Addresses wrap at 1 MiB, as on an 8086 (A20 off).
    std::uint8_t read8(std::uint32_t phys) const { return bytes_[phys & (MEMORY_BYTES - 1)]; }
    void write8(std::uint32_t phys, std::uint8_t v) { bytes_[phys & (MEMORY_BYTES - 1)] = v; }
    std::uint16_t read16(std::uint32_t phys) const {
        return static_cast<std::uint16_t>(read8(phys) | (read8(phys + 1) << 8));
    }
    void write16(std::uint32_t phys, std::uint16_t v) {
        write8(phys, static_cast<std::uint8_t>(v));
        write8(phys + 1, static_cast<std::uint8_t>(v >> 8));
    }
    std::uint8_t* data() { return bytes_.get(); }
    const std::uint8_t* data() const { return bytes_.get(); }

private:
    struct Free {
        void operator()(std::uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<std::uint8_t[], Free> bytes_;
};

inline std::uint32_t phys(std::uint16_t seg, std::uint16_t off) {
    return (static_cast<std::uint32_t>(seg) << 4) + off;
}

}  // namespace pc
