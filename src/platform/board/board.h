// The whole virtual PC: the machine (platform/machine) with the firmware, the console and the
// floppy subsystem fitted and wired to it.
#pragma once

#include <memory>
#include <string>

#include "platform/machine/machine.h"

namespace pc {

struct FileMedia;

// Builds the whole machine from its options: memory and BIOS data area, devices, firmware,
// floppy drives with their media (those of image files from `files`, as the media session
// loaded them), DOS prompt screen. On a bad option returns null and puts one line into `error`.
std::unique_ptr<Machine> build_machine(const MachineOptions& options, std::string* error,
                                       FileMedia* files = nullptr);

}  // namespace pc
