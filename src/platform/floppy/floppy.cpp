// The floppy subsystem of the board: builds the drives and their media from the options,
// maps the controller and DMA ports, installs the BIOS diskette interrupt handler (IRQ 6)
// and INT 13h, and saves media after the commands that changed them and at the end.
#include "platform/floppy/floppy.h"

#include "platform/firmware/firmware.h"
#include "platform/floppy/drive_fit.h"
#include "platform/floppy/floppy_board.h"
#include "platform/machine/machine.h"
#include "platform/machine/trace.h"
#include "platform/media/builtin_media.h"
#include "platform/media/format_capacity.h"
#include "platform/media/image_tools.h"

namespace pc {

namespace {
const char* drive_letter(int d) { return d == 0 ? "A:" : "B:"; }
}  // namespace

FloppyBoard::FloppyBoard(Machine& m) : machine(m), dma(m.memory), fdc(m.clock, m.pic, dma, drives) {
    fdc.on_medium_changed = [this](int d) { save_medium(d, false); };
}

FloppyBoard::~FloppyBoard() = default;

FloppyBoard& floppy_board(Machine& m) { return static_cast<FloppyBoard&>(*m.floppy); }

std::uint8_t FloppyBoard::read(std::uint16_t port) {
    std::uint8_t v = 0xFF;
    // Status polls with nothing due are most of a wait loop: they skip the full update.
    if (port == 0x3F4 && fdc.read_msr_quiet(machine.now(), &v)) return v;
    fdc.sync(machine.now());
    switch (port) {
    case 0x3F2: v = fdc.read_dor(); break;
    case 0x3F4: v = fdc.read_msr(); break;
    case 0x3F5: v = fdc.read_data(); break;
    case 0x3F7: v = fdc.read_dir(); break;
    default:
        if (port < 0x10 || (port >= 0x80 && port <= 0x8F)) v = dma.read(port);
        break;
    }
    fdc.replan();
    return v;
}

void FloppyBoard::write(std::uint16_t port, std::uint8_t value) {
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

std::string fallback_image_path(const std::string& path, const Disk& disk, ImageFormat* format) {
    return lossless_fallback_path(path, disk, format);
}

void FloppyBoard::save_medium(int d, bool at_exit) {
    Drive& dr = drives[static_cast<std::size_t>(d)];
    if (!dr.disk) return;
    Disk& disk = *dr.disk;
    bool changed = disk.changed;
    if (changed && !dr.path.empty()) {
        std::string error;
        const Capacity cap = judge_capacity(dr.format, disk);
        const std::string why = cap.reasons(3);
        if (cap.holds()) {
            if (save_image(disk, dr.path, dr.format, &error)) {
                disk.changed = false;
                notice[d].clear();
                const std::string kept = not_kept_line(dr.format, cap);
                sectors_note[d] = kept.empty() ? "" : std::string(drive_letter(d)) + " " + dr.path + ": " + kept;
            } else {
                notice[d] = std::string(drive_letter(d)) + " " + error;
            }
        } else {
            ImageFormat f = ImageFormat::UNKNOWN;
            std::string beside = fallback_image_path(dr.path, disk, &f);
            if (!beside.empty() && save_image(disk, beside, f, &error)) {
                notice[d] = std::string(drive_letter(d)) + " " + dr.path + " cannot hold the changes (" +
                            why + "); they were saved losslessly beside it as " + beside;
            } else {
                notice[d] = std::string(drive_letter(d)) + " " + dr.path + " was left unchanged: a " +
                            image_format_name(dr.format) + " cannot hold the changes (" + why +
                            "); they were kept in memory only";
            }
        }
    }
    if (!dr.save_to.empty() && (changed || at_exit)) {
        std::string error;
        ImageFormat f = format_from_extension(dr.save_to);
        if (f == ImageFormat::UNKNOWN) f = ImageFormat::RAW;
        const Capacity cap = judge_capacity(f, disk);
        const std::string why = cap.reasons(3);
        if (dr.path.empty() && cap.holds()) {
            const std::string kept = not_kept_line(f, cap);
            sectors_note[d] = kept.empty() ? "" : std::string(drive_letter(d)) + " " + dr.save_to + ": " + kept;
        }
        if (!cap.holds()) {
            // Never less than the disk: it goes losslessly beside the file asked for.
            ImageFormat lossless = ImageFormat::UNKNOWN;
            std::string beside = fallback_image_path(dr.save_to, disk, &lossless);
            if (!beside.empty() && save_image(disk, beside, lossless, &error))
                notice[d] = std::string(drive_letter(d)) + " " + dr.save_to + " cannot hold this disk (" +
                            why + "); it was saved losslessly beside it as " + beside;
            else
                notice[d] = std::string(drive_letter(d)) + " " + dr.save_to + " was not written: a " +
                            image_format_name(f) + " cannot hold this disk (" + why + ")";
        } else if (!save_image(disk, dr.save_to, f, &error)) {
            notice[d] = std::string(drive_letter(d)) + " " + error;
        } else if (dr.path.empty()) {
            disk.changed = false;
        }
    }
}

void FloppyBoard::finish(std::vector<std::string>* notices) {
    fdc.sync(machine.now());
    for (int d = 0; d < 2; ++d) {
        save_medium(d, true);
        if (notices && !sectors_note[d].empty()) notices->push_back(sectors_note[d]);
        if (notices && !notice[d].empty()) notices->push_back(notice[d]);
    }
}

std::unique_ptr<Disk> load_medium(const MediumSpec& medium, const DriveType& type, ImageFormat* format,
                                  std::string* error) {
    switch (medium.kind) {
    case MediumSpec::Kind::NONE: return nullptr;
    case MediumSpec::Kind::BLANK: {
        auto disk = std::make_unique<Disk>();
        disk->cylinders = type.cylinders;
        return disk;
    }
    case MediumSpec::Kind::BUILTIN: return make_builtin_disk(medium.builtin, error);
    case MediumSpec::Kind::FILE: return load_image(medium.path, format, error);
    }
    return nullptr;
}

std::unique_ptr<FloppySubsystem> make_floppy(Machine& m, std::string* error) {
    auto board = std::make_unique<FloppyBoard>(m);
    for (int d = 0; d < 2; ++d) {
        const DriveOptions& o = m.options.drive[d];
        Drive& dr = board->drives[static_cast<std::size_t>(d)];
        if (!o.fitted) continue;
        // Type 0: the drive the medium was made for, read from its tracks.
        std::unique_ptr<Disk> fitted_disk;
        std::string why;
        ImageFormat fitted_format{};
        int bios_type = o.type;
        if (bios_type == 0) {
            fitted_disk = load_medium(o.medium, *drive_type_info(4), &fitted_format, &why);
            if (!fitted_disk && o.medium.kind != MediumSpec::Kind::NONE) {
                if (error) *error = std::string("drive ") + drive_letter(d) + " " + why;
                return nullptr;
            }
            bios_type = drive_type_for_disk(fitted_disk.get());
            m.options.drive[d].type = bios_type;
        }
        const DriveType* type = drive_type_info(bios_type);
        if (!type) {
            if (error)
                *error = std::string("drive ") + drive_letter(d) + " type " + std::to_string(o.type) +
                         " is not a BIOS drive type (1-6)";
            return nullptr;
        }
        dr.fitted = true;
        dr.type = *type;
        dr.read_only = o.read_only;
        dr.save_to = o.save_to;
        if (fitted_disk) {
            dr.disk = std::move(fitted_disk);
            dr.format = fitted_format;
        } else {
            dr.disk = load_medium(o.medium, *type, &dr.format, &why);
        }
        if (!dr.disk && o.medium.kind != MediumSpec::Kind::NONE) {
            if (error) *error = std::string("drive ") + drive_letter(d) + " " + why;
            return nullptr;
        }
        if (o.medium.kind == MediumSpec::Kind::FILE) dr.path = o.medium.path;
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

void floppy_finish(Machine& m, std::vector<std::string>* notices) {
    if (m.floppy) floppy_board(m).finish(notices);
}

}  // namespace pc
