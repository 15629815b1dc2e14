// Machines for the shell's tests: the standard one-drive PC with its options open to change.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "platform/board/board.h"
#include "platform/machine/machine.h"

// Option sets start here as a one-drive PC, are changed field by field or given another drive, and
// then become machines; a failed build throws its error text, so a test never gets a null machine.
inline pc::MachineOptions standard_options() {
    pc::MachineOptions o;
    o.drive[0].fitted = true;
    o.drive[0].type = 4;
    o.drive[0].medium.kind = pc::MediumSpec::Kind::BUILTIN;
    o.drive[0].medium.builtin = "1440";
    return o;
}

// The number indexes the array directly and must lie within it; a medium chosen earlier is
// dropped.
inline void fit_drive(pc::MachineOptions& o, int drive, int type) {
    o.drive[drive].fitted = true;
    o.drive[drive].type = type;
    o.drive[drive].medium.kind = pc::MediumSpec::Kind::NONE;
}

inline std::unique_ptr<pc::Machine> make_machine(const pc::MachineOptions& o) {
    std::string error;
    auto m = pc::build_machine(o, &error);
    if (!m) throw std::runtime_error("machine not built: " + error);
    return m;
}
