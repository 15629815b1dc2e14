// Fitting the host's own floppy controller in place of the model (--fdc host): the checks
// that refuse it, each with one line, and the bridge put on the controller's ports.
#pragma once

#include <string>

#include "platform/hostfdc/host_ports.h"

namespace pc {

class Machine;

// Opens the controller at the machine's --fdc host base, refuses when the ports cannot be
// had, the kernel's floppy driver is loaded or no controller answers, and maps the bridge.
// False with one line in `error`. Lines for the start (writes refused, no real-time
// priority) go to the floppy board's start notices.
bool fit_host_fdc(Machine& m, std::string* error);

// One line when the kernel's floppy driver is loaded (it would drive the same chip), else
// empty. `module_dir` is where the kernel lists its modules.
std::string floppy_driver_line(const std::string& module_dir = "/sys/module");
// Where fit_host_fdc() looks for the driver (tests point it elsewhere; empty: /sys/module).
void set_kernel_module_dir(const std::string& dir);

// Resets the chip (motors off), asks VERSION (its answer in *version) and takes the statuses
// the reset left, so that the chip is idle with nothing pending. False with the reason when
// no controller answers:
// its status register reads FFh (nothing there; then nothing is written), it never becomes
// ready, or VERSION is answered with neither 90h nor the invalid-command 80h.
bool probe_host_fdc(HostPorts& host, std::uint16_t base, std::uint8_t* version, std::string* error);

}  // namespace pc
