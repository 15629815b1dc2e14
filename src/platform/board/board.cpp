// The back of the machine: what is wired where, in power-on order. The interrupt controller
// on 20h-21h, the timer on 40h-43h and 61h, the firmware and its data area, the video
// state, the console, the floppy subsystem (which maps its own ports and IRQ 6), a resident
// K4 driver when asked for, and finally the DOS prompt the program is started from.
#include "platform/board/board.h"

#include <cerrno>
#include <cstring>

#include "platform/console/console.h"
#include "platform/firmware/firmware.h"
#include "platform/firmware/k4_driver.h"
#include "platform/firmware/video_bios.h"
#include "platform/floppy/floppy.h"
#include "platform/hostfdc/host_start.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/pit.h"
#include "platform/machine/trace.h"

namespace pc {
namespace {

// The machine with the parts above it, which the machine names and the board owns. They go
// before the machine's own devices and its clock. (Each part is a block of its own, as they
// were when the machine made them: the machine's hot fields stay where the seam's fastest
// operations measured them.)
class Board final : public Machine {
public:
    explicit Board(const MachineOptions& options)
        : Machine(options),
          firmware_(std::make_unique<Firmware>(*this)),
          console_(std::make_unique<Console>(*this)) {
        firmware = firmware_.get();
        console = console_.get();
        // The console's text window follows a mode set of INT 10h.
        firmware_->after_mode_set = [this] { console_->reset(); };
    }
    ~Board() override {
        // The host controller's bridge moves data through the floppy subsystem's DMA: first.
        wall_clock = nullptr;
        host_fdc.reset();
        floppy = nullptr;
        floppy_.reset();
    }

    void fit_floppy(std::unique_ptr<FloppySubsystem> f) {
        floppy_ = std::move(f);
        floppy = floppy_.get();
    }

private:
    std::unique_ptr<Firmware> firmware_;
    std::unique_ptr<Console> console_;
    std::unique_ptr<FloppySubsystem> floppy_;
};

}  // namespace

std::unique_ptr<Machine> build_machine(const MachineOptions& options, std::string* error, FileMedia* files) {
    auto m = std::make_unique<Board>(options);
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
    std::unique_ptr<FloppySubsystem> floppy = make_floppy(*m, files, &floppy_error);
    if (!floppy) {
        if (error) *error = floppy_error.empty() ? "the diskette drives could not be set up" : floppy_error;
        return nullptr;
    }
    m->fit_floppy(std::move(floppy));
    // --fdc host: the host's own controller on the controller's ports instead of the model.
    if (options.host_fdc_base && !fit_host_fdc(*m, error)) return nullptr;
    if (options.k4 || options.k4v) install_k4_driver(*m);

    draw_dos_prompt(*m, options.command_line);
    return m;
}

}  // namespace pc
