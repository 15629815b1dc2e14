// The controller's I/O ports themselves, reached with ioperm(2): only its own registers
// (base + 2 to base + 5, base + 7) are asked for, so no other port can be touched.
#pragma once

#include "platform/hostfdc/host_ports.h"

namespace pc {

// Null, with one line in `error`, when the ports cannot be had (neither root nor
// CAP_SYS_RAWIO, or no I/O ports on this processor).
std::unique_ptr<HostPorts> open_io_ports(std::uint16_t base, std::string* error);

}  // namespace pc
