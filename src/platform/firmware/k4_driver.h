// The K4 resident driver of the virtual PC (loaded with --k4 or --k4v): its INT 2Fh answer on
// one multiplex number and its INT 13h answer to reads of head 80h.
#pragma once

#include <cstdint>

namespace pc {

class Machine;

// Hooks INT 2Fh and INT 13h (chaining to the previous handlers). Called by the machine
// builder after the BIOS and the floppy subsystem, when the options ask for a driver.
void install_k4_driver(Machine& m);

// True when a 512-byte boot sector carries the K4 identification mark (docs/k4.md).
bool k4_ident_valid(const std::uint8_t* sector);

}  // namespace pc
