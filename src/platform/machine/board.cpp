// The back of the machine: what is wired where, in power-on order. The interrupt controller
// on 20h-21h, the timer on 40h-43h and 61h, the firmware and its data area, the video
// state, the floppy subsystem (which maps its own ports and IRQ 6), a resident K4 driver
// when asked for, and finally the DOS prompt the program is started from.
#include <cerrno>
#include <cstring>

#include "platform/console/console.h"
#include "platform/firmware/firmware.h"
#include "platform/firmware/k4_driver.h"
#include "platform/floppy/floppy.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/machine.h"
#include "platform/machine/pit.h"
#include "platform/machine/trace.h"

namespace pc {

std::unique_ptr<Machine> build_machine(const MachineOptions& options, std::string* error, FileMedia* files) {
    auto m = std::make_unique<Machine>(options);
    MachineScope scope(*m);

    if (!options.trace.empty()) {
        // "-" is standard output, written as the run goes.
        std::FILE* f = options.trace == "-" ? stdout : std::fopen(options.trace.c_str(), "w");
        if (!f) {
            if (error) *error = "cannot write the trace file " + options.trace + ": " + std::strerror(errno);
            return nullptr;
        }
        m->trace = std::make_unique<Trace>(f);
        m->ports.set_trace(m->trace.get());
    }

    m->pic.reset();
    m->ports.map(0x20, 0x21, &m->pic);
    m->pit->reset();
    m->ports.map(0x40, 0x43, m->pit.get());
    m->ports.map(0x61, 0x61, m->pit.get());

    m->firmware->install();
    video_init(*m);
    m->console->reset();

    std::string floppy_error;
    m->floppy = make_floppy(*m, files, &floppy_error);
    if (!m->floppy) {
        if (error) *error = floppy_error.empty() ? "the diskette drives could not be set up" : floppy_error;
        return nullptr;
    }
    if (options.k4 || options.k4v) install_k4_driver(*m);

    draw_dos_prompt(*m, options.command_line);
    return m;
}

}  // namespace pc
