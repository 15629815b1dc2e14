// Placeholder until the floppy subsystem lands.
#include "platform/floppy/floppy.h"

#include "platform/machine/machine.h"

namespace pc {

std::unique_ptr<FloppySubsystem> make_floppy(Machine&, std::string*) {
    return std::make_unique<FloppySubsystem>();
}
void floppy_finish(Machine&, std::vector<std::string>*) {}
void int13_service(Machine&, Regs& regs) { regs.carry = true; regs.set_ah(1); }

}  // namespace pc
