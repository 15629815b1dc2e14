// The floppy subsystem as wired on the board: the DMA controller, the two drives, the
// controller and their port decoding. It holds the media and says when one changed; where
// a medium came from and where its changes go is the media session's.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/floppy/dma.h"
#include "platform/floppy/drive.h"
#include "platform/floppy/fdc.h"
#include "platform/floppy/floppy.h"
#include "platform/machine/options.h"
#include "platform/machine/ports.h"

namespace pc {

class FloppyBoard : public FloppySubsystem, public PortDevice, public PollPromises {
public:
    explicit FloppyBoard(Machine& m);
    ~FloppyBoard() override;

    // Ports 3F2h-3F5h, 3F7h, 00h-0Fh and 80h-8Fh. Every access first brings the controller
    // up to the present instant.
    std::uint8_t read(std::uint16_t port) override;
    void write(std::uint16_t port, std::uint8_t value) override;
    // The main status register holds while the controller is quiet, until its next event.
    PollRead poll_read(std::uint16_t port) const override {
        return port == 0x3F4 ? PollRead::HOLDS : PollRead::ENDS_LOOPS;
    }
    Nanos stable_until(std::uint16_t port) const override { return port == 0x3F4 ? fdc.quiet_until() : 0; }

    Machine& machine;
    Dma8237 dma;
    std::array<Drive, 2> drives;
    Fdc fdc;
    std::function<void(int d)> medium_changed;  // told after a command changed drive d's medium
    // Said before the screen is taken, besides what the media session says (the host
    // controller's bridge: what it may and may not do).
    std::vector<std::string> start_notices;
};

// The board's floppy subsystem (tests).
FloppyBoard& floppy_board(Machine& m);

// The medium a drive option names that is no file (blank, built-in, none); null with one
// line in `error` when a built-in one is unknown.
std::unique_ptr<Disk> make_medium(const MediumSpec& medium, const DriveType& type, std::string* error);

}  // namespace pc
