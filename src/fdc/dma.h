// DMA channel 2 set-up and the cut-short reset of a write or format in progress.
#pragma once

#include <cstdint>

#include "fdc/platform.h"

constexpr int DMA_TO_MEMORY = 0x46;    // controller to memory (reads)
constexpr int DMA_FROM_MEMORY = 0x4A;  // memory to controller (writes, format)

// Programs channel 2 for `count` bytes (0 = 65536) at `address` and unmasks it.
void dma_setup(int mode, std::uint16_t count, FarPtr address);
// Waits with interrupts off for the result phase, the DMA count to run out or about one
// second, then holds the controller in reset and releases it.
void fdc_cut_transfer(int drive);
