// The machine and its media session (see machine_media.h).
#include "platform/app/machine_media.h"

#include "platform/board/board.h"
#include "platform/floppy/floppy.h"
#include "platform/machine/options.h"

namespace pc {

std::unique_ptr<Machine> build_machine_with_media(const MachineOptions& options, MediaSession& media,
                                                  std::string* error) {
    DriveFiles asked[2];
    for (int d = 0; d < 2; ++d) {
        const DriveOptions& o = options.drive[d];
        if (!o.fitted) continue;
        if (o.medium.kind == MediumSpec::Kind::FILE) asked[d].image = o.medium.path;
        asked[d].read_only = o.read_only;
        asked[d].save_to = o.save_to;
    }
    if (!media.open(asked, error)) return nullptr;
    FileMedia files;
    for (int d = 0; d < 2; ++d) {
        files.disk[static_cast<std::size_t>(d)] = media.take_disk(d);
        files.write_protected[static_cast<std::size_t>(d)] = media.write_protected(d);
    }
    std::unique_ptr<Machine> m = build_machine(options, error, &files);
    if (!m) return nullptr;
    Machine* mp = m.get();
    floppy_on_medium_changed(*m, [mp, &media](int d) {
        if (Disk* disk = floppy_medium(*mp, d)) media.medium_changed(d, *disk);
    });
    if (!media.media_ready(floppy_medium(*m, 0), floppy_medium(*m, 1), error)) return nullptr;
    return m;
}

void finish_media(Machine& m, MediaSession& media, std::vector<std::string>* notices) {
    floppy_settle(m);
    media.finish(floppy_medium(m, 0), floppy_medium(m, 1));
    if (notices)
        for (const std::string& l : media.exit_lines()) notices->push_back(l);
}

}  // namespace pc
