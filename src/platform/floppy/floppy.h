// The floppy subsystem of the board: controller (ports 3F2h-3F7h, IRQ 6), DMA controller
// (channel 2 wired to the controller with its terminal count), the two drives and their media,
// and the BIOS diskette service on top of them.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fdc/platform.h"
#include "platform/media/disk.h"

namespace pc {

class LiveSource;

class Machine;

class FloppySubsystem {
public:
    virtual ~FloppySubsystem() = default;
};

// The media of the drives whose options name an image file, loaded by whoever owns the
// files of the run (the media session) and handed to the board, which holds them from then on.
struct FileMedia {
    std::array<std::unique_ptr<Disk>, 2> disk;
    std::array<bool, 2> write_protected{};  // the file may not be written this session
    // A disk in a live flux reader (its disk above is what the reader read at start).
    std::array<std::shared_ptr<LiveSource>, 2> live;
};

// Builds drives, media and devices, maps the ports and the INT 13h vector. A drive whose
// medium is an image file takes its disk from `files`; null with one line in `error` when
// that is missing or the drive cannot be fitted.
std::unique_ptr<FloppySubsystem> make_floppy(Machine& m, FileMedia* files, std::string* error);

// Called after every command that changed drive `d`'s medium (its disk's `changed` is set).
void floppy_on_medium_changed(Machine& m, std::function<void(int d)> changed);
// The medium in drive `d` (null: no medium, no such drive).
Disk* floppy_medium(Machine& m, int d);
// Brings the controller up to the present: a command that has run its course ends, and says
// so, before the media are looked at for the last time.
void floppy_settle(Machine& m);

// What the floppy subsystem has to say before the screen is taken (the host controller's
// limits); empty for the model.
const std::vector<std::string>& floppy_start_notices(Machine& m);

// Drive `d`'s live flux reader, null when its medium is no live disk.
LiveSource* floppy_live(Machine& m, int d);

// INT 13h: AH=00h reset, 02h read sectors, 08h drive parameters (from the options).
void int13_service(Machine& m, Regs& regs);

}  // namespace pc
