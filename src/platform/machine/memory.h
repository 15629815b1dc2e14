// The 1 MiB real-mode address space (vectors, BIOS data area, conventional memory, text video
// memory at B800h and B000h, the ROM area of host routines).
#pragma once

#include <cstdint>
#include <vector>

namespace pc {

constexpr std::uint32_t MEMORY_BYTES = 1u << 20;

class Memory {
public:
    Memory() : bytes_(MEMORY_BYTES, 0) {}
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
    std::uint8_t* data() { return bytes_.data(); }
    const std::uint8_t* data() const { return bytes_.data(); }

private:
    std::vector<std::uint8_t> bytes_;
};

inline std::uint32_t phys(std::uint16_t seg, std::uint16_t off) {
    return (static_cast<std::uint32_t>(seg) << 4) + off;
}

}  // namespace pc
