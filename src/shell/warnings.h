// Start-up warnings: OS/2 DOS session and a memory manager's small DMA buffer.
#pragma once

#include <cstdint>

int os2_warning();  // 0 = go on, 1 = stop
int os2_present();
void dma_buffer_warning(int dma_warning_kb);
std::uint32_t vds_max_dma_buffer(std::uint16_t* product_ptr);
int cpu_is_386();
