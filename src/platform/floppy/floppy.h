// The floppy subsystem of the board: controller (ports 3F2h-3F7h, IRQ 6), DMA controller
// (channel 2 wired to the controller with its terminal count), the two drives and their media,
// and the BIOS diskette service on top of them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fdc/platform.h"

namespace pc {

class Machine;

class FloppySubsystem {
public:
    virtual ~FloppySubsystem() = default;
};

// Builds drives, media (loading image files) and devices, maps the ports and the INT 13h
// vector. On a bad image returns null with one line in `error`.
std::unique_ptr<FloppySubsystem> make_floppy(Machine& m, std::string* error);

// End of the run: saves every changed medium as the image rules say; lines for the user
// (where a change was saved instead of the original file) go into `notices`.
void floppy_finish(Machine& m, std::vector<std::string>* notices);
// Lines for standard error before the screen is taken (media loaded write-protected).
std::vector<std::string> floppy_start_notices(Machine& m);
// True when a save of the session failed (the run then ends with status 4).
bool floppy_save_failed(Machine& m);

// INT 13h: AH=00h reset, 02h read sectors, 08h drive parameters (from the options).
void int13_service(Machine& m, Regs& regs);

}  // namespace pc
