// The floppy subsystem of the board: builds the drives and their media from the options
// (taking those of image files as the media session loaded them), maps the controller and
// DMA ports, installs the BIOS diskette interrupt handler (IRQ 6) and INT 13h, and says
// after each command that changed a medium that it did.
#include "platform/floppy/floppy.h"

#include "platform/firmware/firmware.h"
#include "platform/floppy/drive_fit.h"
#include "platform/floppy/floppy_board.h"
#include "platform/machine/machine.h"
#include "platform/machine/trace.h"
#include "platform/media/builtin_media.h"
#include "platform/media/revolutions.h"

namespace pc {

namespace {
const char* drive_letter(int d) { return d == 0 ? "A:" : "B:"; }
}  // namespace

FloppyBoard::FloppyBoard(Machine& m) : machine(m), dma(m.memory), fdc(m.clock, m.pic, dma, drives) {
    fdc.on_medium_changed = [this](int d) {
        if (medium_changed) medium_changed(d);
    };
}

FloppyBoard::~FloppyBoard() = default;

// Dereferences m.floppy without a test, so it must already be set; the entry points at the end of
// this file check it first. The cast relies on make_floppy building a FloppyBoard.
FloppyBoard& floppy_board(Machine& m) { return static_cast<FloppyBoard&>(*m.floppy); }

std::uint8_t FloppyBoard::read(std::uint16_t port) {
    // FFh is what the guest reads from a mapped port that no case serves, such as 3F3h.
    std::uint8_t v = 0xFF;
    // Status polls with nothing due are most of a wait loop: they skip the full update.
    if (port == 0x3F4 && fdc.read_msr_quiet(machine.now(), &v)) return v;
    // When a quiet read succeeds it fills v and returns at once, so neither sync nor replan runs
    // for that access.
    if (port == 0x3F5 && fdc.read_data_quiet(machine.now(), &v)) return v;
    fdc.sync(machine.now());
    // Several ports are different registers for reading and writing: 3F4h reads the main status
    // but writes the data rate select, and 3F7h reads the disk change line but writes the data
    // rate.
    switch (port) {
    case 0x3F2: v = fdc.read_dor(); break;
    case 0x3F4: v = fdc.read_msr(); break;
    case 0x3F5: v = fdc.read_data(); break;
    case 0x3F7: v = fdc.read_dir(); break;
    default:
        // 00h-0Fh are the DMA controller's own registers and 80h-8Fh its page registers, which
        // supply address bits 16 and up.
        if (port < 0x10 || (port >= 0x80 && port <= 0x8F)) v = dma.read(port);
        break;
    }
    fdc.replan();
    return v;
}

void FloppyBoard::write(std::uint16_t port, std::uint8_t value) {
    // The controller catches up before the register changes, so that time already past is played
    // out under the old value. The replan at the end then works from the new one. DMA ports go
    // through the same two steps because the controller's transfers depend on them.
    fdc.sync(machine.now());
    switch (port) {
    case 0x3F2: fdc.write_dor(value); break;
    case 0x3F4: fdc.write_dsr(value); break;
    case 0x3F5: fdc.write_data(value); break;
    case 0x3F7: fdc.write_ccr(value); break;
    default:
        if (port < 0x10 || (port >= 0x80 && port <= 0x8F)) dma.write(port, value);
        break;
    }
    fdc.replan();
}

std::unique_ptr<Disk> make_medium(const MediumSpec& medium, const DriveType& type, std::string* error) {
    switch (medium.kind) {
    case MediumSpec::Kind::NONE:
    case MediumSpec::Kind::FILE:
    case MediumSpec::Kind::LIVE: return nullptr;  // the run's media session and the board give these
    case MediumSpec::Kind::BLANK: {
        auto disk = std::make_unique<Disk>();
        disk->cylinders = type.cylinders;
        return disk;
    }
    case MediumSpec::Kind::BUILTIN: return make_builtin_disk(medium.builtin, error);
    }
    return nullptr;
}

std::unique_ptr<FloppySubsystem> make_floppy(Machine& m, FileMedia* files, std::string* error) {
    auto board = std::make_unique<FloppyBoard>(m);
    for (int d = 0; d < 2; ++d) {
        const DriveOptions& o = m.options.drive[d];
        Drive& dr = board->drives[static_cast<std::size_t>(d)];
        if (!o.fitted) continue;
        std::string why;
        auto fail = [&](const std::string& what) {
            if (error) *error = std::string("drive ") + drive_letter(d) + " " + what;
            return nullptr;
        };
        // An image file's disk comes loaded; the other media are made for the drive they go in.
        std::unique_ptr<Disk> disk;
        bool file_protected = false;
        const bool taken = o.medium.kind == MediumSpec::Kind::FILE || o.medium.kind == MediumSpec::Kind::LIVE;
        if (taken) {
            if (!files || (!files->disk[static_cast<std::size_t>(d)] && !files->live[static_cast<std::size_t>(d)]))
                return fail(o.medium.path + ": no media session has loaded it");
            disk = std::move(files->disk[static_cast<std::size_t>(d)]);
            file_protected = files->write_protected[static_cast<std::size_t>(d)];
            dr.live = files->live[static_cast<std::size_t>(d)];
            if (dr.live)
                for (const std::string& l : dr.live->start_lines()) board->start_notices.push_back(l);
        }
        // Type 0: the drive the medium was made for, read from its tracks.
        int bios_type = o.type;
        if (bios_type == 0) {
            if (!taken) {
                disk = make_medium(o.medium, *drive_type_info(4), &why);
                if (!disk && o.medium.kind != MediumSpec::Kind::NONE) return fail(why);
            }
            bios_type = drive_type_for_disk(disk.get());
            m.options.drive[d].type = bios_type;
        } else if (!taken) {
            const DriveType* type = drive_type_info(bios_type);
            if (type) disk = make_medium(o.medium, *type, &why);
            if (type && !disk && o.medium.kind != MediumSpec::Kind::NONE) return fail(why);
        }
        const DriveType* type = drive_type_info(bios_type);
        if (!type) return fail("type " + std::to_string(o.type) + " is not a BIOS drive type (1-6)");
        dr.fitted = true;
        dr.type = *type;
        dr.read_only = o.read_only || file_protected;
        dr.disk = std::move(disk);
        if (dr.disk) dr.disk->changed = false;
    }
    bios_diskette_state_init(m);
    if (m.trace) {
        Trace* trace = m.trace.get();
        board->fdc.note = [trace](Nanos t, const std::string& text) { trace->note(t, text); };
    }
    board->fdc.set_family(m.options.fdc);
    board->fdc.power_on_settled();
    m.ports.map(0x3F2, 0x3F5, board.get());
    m.ports.map(0x3F7, 0x3F7, board.get());
    m.ports.map(0x00, 0x0F, board.get());
    m.ports.map(0x80, 0x8F, board.get());
    // The BIOS's diskette interrupt handler: note the interrupt, end it at the PIC.
    m.set_vector(0x0E, m.add_host_routine([&m](Regs&) {
        m.set_bda(0x3E, static_cast<std::uint8_t>(m.bda(0x3E) | 0x80));
        fw_out(m, 0x20, 0x20);
    }));
    m.set_vector(0x13, m.add_host_routine([&m](Regs& r) { int13_service(m, r); }));
    return board;
}

void floppy_on_medium_changed(Machine& m, std::function<void(int d)> changed) {
    if (m.floppy) floppy_board(m).medium_changed = std::move(changed);
}

Disk* floppy_medium(Machine& m, int d) {
    if (!m.floppy || d < 0 || d > 1) return nullptr;
    return floppy_board(m).drives[static_cast<std::size_t>(d)].disk.get();
}

void floppy_settle(Machine& m) {
    if (m.floppy) floppy_board(m).fdc.sync(m.now());
}

LiveSource* floppy_live(Machine& m, int d) {
    return m.floppy ? floppy_board(m).drives[static_cast<std::size_t>(d & 1)].live.get() : nullptr;
}

const std::vector<std::string>& floppy_start_notices(Machine& m) {
    static const std::vector<std::string> none;
    return m.floppy ? floppy_board(m).start_notices : none;
}

}  // namespace pc
