// A host controller for the bridge's tests: the floppy board of a second virtual machine
// (our own controller model, its drives and its medium) behind the face the bridge reaches
// real ports through, on a wall clock of its own that every register access moves on by a
// microsecond, as an ISA access takes. The far machine's clock follows that wall clock, so
// the model turns its disk, steps its heads and streams its bytes in that time.
//
// Installed with install(): every --fdc host run of the test process then reaches it.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/app/machine_media.h"
#include "platform/board/board.h"
#include "platform/floppy/floppy_board.h"
#include "platform/hostfdc/host_ports.h"
#include "platform/hostfdc/host_start.h"
#include "platform/machine/machine.h"

namespace hostfdc_test {

constexpr pc::Nanos CLOCK_READ_NS = 100;

struct FarController {
    // The far drive's image is the media session's, as in a run: each change is saved.
    std::unique_ptr<pc::MediaSession> media = std::make_unique<pc::MediaSession>(false);
    std::shared_ptr<pc::Machine> machine;
    pc::Nanos wall = 0;
    std::vector<int> dor_writes;
    int opened = 0;
    bool answers = true;        // false: nothing at the base, every register reads FFh
    pc::Nanos access_ns = 1000;  // what one register access takes

    explicit FarController(const std::vector<std::string>& medium_args = {}) { build(medium_args); }
    ~FarController() {
        if (machine) pc::finish_media(*machine, *media, nullptr);
        machine.reset();
    }

    // The far machine with the model's options (its medium, its family).
    void build(const std::vector<std::string>& options) {
        pc::MachineOptions o;
        o.drive[0].fitted = true;
        o.drive[0].medium.kind = pc::MediumSpec::Kind::BUILTIN;
        o.drive[0].medium.builtin = "1440";
        for (std::size_t i = 0; i + 1 < options.size(); i += 2) {
            if (options[i] == "--drive-a") {
                o.drive[0].medium = pc::MediumSpec{pc::MediumSpec::Kind::FILE, options[i + 1], ""};
                o.no_backup = true;
            } else if (options[i] == "--fdc" && options[i + 1] == "765a") {
                o.fdc = pc::FdcFamily::UPD765A;
            }
        }
        std::string error;
        machine = std::shared_ptr<pc::Machine>(pc::build_machine_with_media(o, *media, &error).release());
        if (!machine) throw std::runtime_error("far machine: " + error);
        wall = machine->now();
    }

    pc::FloppyBoard& board() { return pc::floppy_board(*machine); }

    void sync() {
        if (wall > machine->clock.now()) machine->clock.run_until(wall);
    }
};

class ModelPorts : public pc::HostPorts {
public:
    explicit ModelPorts(std::shared_ptr<FarController> far) : far_(std::move(far)) {}
    std::uint8_t in(int reg) override {
        step();
        if (!far_->answers) return 0xFF;
        return far_->board().read(static_cast<std::uint16_t>(0x3F0 + reg));
    }
    void out(int reg, std::uint8_t value) override {
        step();
        if (reg == pc::HOST_DOR) far_->dor_writes.push_back(value);
        if (far_->answers) far_->board().write(static_cast<std::uint16_t>(0x3F0 + reg), value);
    }
    pc::Nanos wall_ns() override {
        far_->wall += CLOCK_READ_NS;
        return far_->wall;
    }
    void pause(pc::Nanos ns) override {
        far_->wall += ns;
        far_->sync();
    }

private:
    void step() {
        far_->wall += far_->access_ns;
        far_->sync();
    }
    std::shared_ptr<FarController> far_;
};

// Every --fdc host run of this process reaches `far` until the returned guard goes; the
// kernel's module list is looked for in `module_dir`.
struct Installed {
    Installed(std::shared_ptr<FarController> far, const std::string& module_dir) {
        pc::set_kernel_module_dir(module_dir);
        pc::set_host_ports_opener([far](std::uint16_t, std::string*) -> std::unique_ptr<pc::HostPorts> {
            ++far->opened;
            return std::make_unique<ModelPorts>(far);
        });
    }
    ~Installed() {
        pc::set_host_ports_opener(nullptr);
        pc::set_kernel_module_dir("");
    }
};

}  // namespace hostfdc_test
