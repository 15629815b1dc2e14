// The floppy subsystem as wired on the board: the DMA controller, the two drives, the
// controller, their port decoding, and the keeping of the media (where each came from and
// where its changes go).
#pragma once

#include <array>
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

    // Saves drive `d`'s medium wherever it belongs, if it changed (at_exit: also to the
    // --save file). Problems are kept for the exit notices.
    void save_medium(int d, bool at_exit);
    // The same for a disk in a live reader: its capture of the session.
    void save_live(int d, bool at_exit);
    void finish(std::vector<std::string>* notices);

    Machine& machine;
    Dma8237 dma;
    std::array<Drive, 2> drives;
    Fdc fdc;
    std::array<std::string, 2> notice;  // what the user is told at exit, per drive
    std::array<std::string, 2> sectors_note;  // tracks a sector image held as sectors only
    std::array<bool, 2> live_saved{};  // a live reader's capture written
    std::vector<std::string> start_notices;  // said before the screen is taken
    bool save_failed = false;                // some save of the session did not happen
};

// The board's floppy subsystem (tests).
FloppyBoard& floppy_board(Machine& m);

// Where a change that the medium's own format cannot hold is saved instead: empty while no
// lossless format is available (the change then stays in memory).
std::string fallback_image_path(const std::string& path, const Disk& disk, ImageFormat* format);

// The medium a drive option names; null with one line in `error`.
std::unique_ptr<Disk> load_medium(const MediumSpec& medium, const DriveType& type, ImageFormat* format,
                                  std::string* error);

}  // namespace pc
