// DMA-safe placement of the format's ID table and of other small transfer areas.
#include "ops/format_dma_area.h"

bool within_dma_page(FarPtr p, std::uint32_t bytes) {
    if (bytes == 0) return true;
    std::uint32_t first = physical_address(p);
    std::uint32_t last = first + bytes - 1;
    return (first >> 16) == (last >> 16);
}

FarPtr dma_area_alloc(std::uint32_t bytes, FarPtr* block) {
    *block = far_alloc(bytes * 2);
    if (far_is_null(*block)) return FarPtr{};
    if (within_dma_page(*block, bytes)) return *block;
    return far_advance(*block, bytes);
}
