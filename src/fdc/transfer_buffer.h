// The 32768-byte transfer area that every read, write and the editor use.
#pragma once

#include <cstdint>

#include "fdc/platform.h"

constexpr std::uint16_t TRANSFER_BYTES = 32768;

extern FarPtr TransferBuffer;
extern std::uint16_t buffer_size;  // bytes of TransferBuffer that count as its contents

// Allocates the 65536-byte block, places TransferBuffer in it so that 32768 bytes never cross
// a 64 KB physical boundary, and returns the block (null after the message screen).
FarPtr transfer_buffer_alloc(FarPtr* buffer_var);
