// The floppy subsystem of the board: builds the drives and their media from the options,
// maps the controller and DMA ports, installs the BIOS diskette interrupt handler (IRQ 6)
// and INT 13h, and saves media after the commands that changed them and at the end.
#include "platform/floppy/floppy.h"

#include "platform/firmware/firmware.h"
#include "platform/floppy/drive_fit.h"
#include "platform/floppy/floppy_board.h"
#include "platform/machine/machine.h"
#include "platform/machine/trace.h"
#include "platform/formats/kryoflux.h"
#include "platform/media/builtin_media.h"
#include "platform/formats/capacity.h"
#include "platform/formats/bounded_input.h"
#include "platform/formats/image_file.h"
#include "platform/media/image_owner.h"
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
    if (port == 0x3F5 && fdc.read_data_quiet(machine.now(), &v)) return v;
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
            std::string content;
            if (!dr.owner) {
                notice[d] = std::string(drive_letter(d)) + " " + dr.path + ": not saved: no owner";
            } else if (!encode_image(disk, dr.format, &content, &error)) {
                notice[d] = std::string(drive_letter(d)) + " " + dr.path + ": " + error;
                save_failed = true;
            } else {
                // A save that cannot replace the image went to the recovery file; the
                // owner says so at exit.
                if (dr.owner->save(content, format_extension(dr.format))) notice[d].clear();
                else save_failed = true;
                disk.changed = false;
                const std::string kept = not_kept_line(dr.format, cap);
                sectors_note[d] = kept.empty() ? "" : std::string(drive_letter(d)) + " " + dr.path + ": " + kept;
            }
        } else {
            ImageFormat f = ImageFormat::UNKNOWN;
            std::string beside = fallback_image_path(dr.path, disk, &f);
            if (!beside.empty() && save_image(disk, beside, f, &error)) {
                notice[d] = std::string(drive_letter(d)) + " " + dr.path + " cannot hold the changes (" +
                            why + "); they were saved losslessly beside it as " + beside;
            } else {
                std::string content;
                if (f != ImageFormat::UNKNOWN && dr.owner && encode_image(disk, f, &content, &error))
                    dr.owner->save_elsewhere(content, format_extension(f),
                                             "no file beside it could be made: " + error);
                notice[d] = std::string(drive_letter(d)) + " " + dr.path + " was left unchanged: a " +
                            image_format_name(dr.format) + " cannot hold the changes (" + why + ")" +
                            (dr.owner && f != ImageFormat::UNKNOWN ? "" : "; they were kept in memory only");
                save_failed = true;
                disk.changed = false;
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
            else {
                notice[d] = std::string(drive_letter(d)) + " " + dr.save_to + " was not written: a " +
                            image_format_name(f) + " cannot hold this disk (" + why + ")";
                save_failed = true;
            }
        } else if (std::string content; !encode_image(disk, f, &content, &error) ||
                                        !dr.save_target || !dr.save_target->save(content, &error)) {
            notice[d] = std::string(drive_letter(d)) + " " + error;
            save_failed = true;
        } else if (dr.path.empty()) {
            disk.changed = false;
        }
    }
}

void FloppyBoard::finish(std::vector<std::string>* notices) {
    fdc.sync(machine.now());
    for (int d = 0; d < 2; ++d) {
        save_medium(d, true);
        if (!notices) continue;
        if (!sectors_note[d].empty()) notices->push_back(sectors_note[d]);
        if (!notice[d].empty()) notices->push_back(notice[d]);
        const Drive& dr = drives[static_cast<std::size_t>(d)];
        if (dr.owner)
            for (const std::string& l : dr.owner->exit_lines()) notices->push_back(drive_letter(d) + (" " + l));
        if (dr.save_target && !dr.save_target->backup_path().empty())
            notices->push_back(std::string(drive_letter(d)) + " " + dr.save_target->path() +
                               ": the file it replaced is kept as " + dr.save_target->backup_path());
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
        std::string why;
        auto fail = [&](const std::string& what) {
            if (error) *error = std::string("drive ") + drive_letter(d) + " " + what;
            return nullptr;
        };
        if (!o.save_to.empty()) {
            // Looked at now, before anything is written: only a regular file is replaced.
            dr.save_target = std::make_shared<OutputTarget>();
            if (!dr.save_target->check(o.save_to, !m.options.no_backup, &why)) {
                if (error) *error = std::string("--save-") + (d ? "b " : "a ") + why;
                return nullptr;
            }
        }
        // An image file is opened through the one owner it has for the session; the other
        // media are made for the drive they go in.
        std::unique_ptr<Disk> disk;
        ImageFormat format{};
        bool loaded = false;
        // (A KryoFlux stream folder is read whole by its reader and never written: a changed
        // disk from it is saved beside it.)
        if (o.medium.kind == MediumSpec::Kind::FILE && !is_kryoflux_folder(o.medium.path)) {
            dr.owner = std::make_shared<ImageOwner>();
            OwnerOptions own{!o.read_only, !m.options.no_backup};
            std::string content;
            if (dr.owner->load(o.medium.path, own, any_image_size_cap(), &content, &why))
                disk = decode_image(o.medium.path, content, &format, &why);
            if (!disk) return fail(why);
            // Saved back into its own file: what its first save keeps is made meanwhile.
            if (!o.read_only && o.save_to.empty() && dr.owner->writable()) keep_from_load(*disk, format);
            loaded = true;
        }
        // Type 0: the drive the medium was made for, read from its tracks.
        int bios_type = o.type;
        if (bios_type == 0) {
            if (!loaded) {
                disk = load_medium(o.medium, *drive_type_info(4), &format, &why);
                if (!disk && o.medium.kind != MediumSpec::Kind::NONE) return fail(why);
                loaded = true;
            }
            bios_type = drive_type_for_disk(disk.get());
            m.options.drive[d].type = bios_type;
        }
        const DriveType* type = drive_type_info(bios_type);
        if (!type) return fail("type " + std::to_string(o.type) + " is not a BIOS drive type (1-6)");
        dr.fitted = true;
        dr.type = *type;
        dr.read_only = o.read_only;
        dr.save_to = o.save_to;
        if (!loaded) disk = load_medium(o.medium, *type, &format, &why);
        dr.disk = std::move(disk);
        dr.format = format;
        if (!dr.disk && o.medium.kind != MediumSpec::Kind::NONE) return fail(why);
        if (dr.disk && dr.owner && !dr.owner->writable()) {
            dr.read_only = true;
            if (!o.read_only)
                board->start_notices.push_back(std::string(drive_letter(d)) + " " + o.medium.path +
                                               " is write-protected for this session: " +
                                               dr.owner->protect_reason());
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

std::vector<std::string> floppy_start_notices(Machine& m) {
    return m.floppy ? floppy_board(m).start_notices : std::vector<std::string>{};
}

bool floppy_save_failed(Machine& m) { return m.floppy && floppy_board(m).save_failed; }

}  // namespace pc
