// Small DMA buffers of the format and K4 commands: far memory that the 8237 can reach
// without crossing a 64 KB physical page.
#pragma once

#include <cstdint>

#include "fdc/platform.h"

// True when `bytes` bytes from `p` lie inside one 64 KB physical page.
bool within_dma_page(FarPtr p, std::uint32_t bytes);

// Allocates a DOS block twice as large as `bytes` and returns the far address of `bytes`
// bytes inside it that do not cross a 64 KB page (a page boundary can cut at most one of
// the two halves). *block receives the block for far_free; both are null when DOS has no
// block that large. `bytes` must be at most 32768.
FarPtr dma_area_alloc(std::uint32_t bytes, FarPtr* block);
