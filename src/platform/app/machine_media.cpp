// The machine and its media session (see machine_media.h).
#include "platform/app/machine_media.h"

#include "platform/board/board.h"
#include "platform/floppy/floppy.h"
#include "platform/gwlive/gw_live.h"
#include "platform/media/revolutions.h"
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
    // A disk in a live flux reader: the reader opened and its first tracks read.
    for (int d = 0; d < 2; ++d) {
        const DriveOptions& o = options.drive[d];
        if (!o.fitted || o.medium.kind != MediumSpec::Kind::LIVE) continue;
        GwLiveSetup setup;
        setup.port = o.medium.path;
        setup.shugart = options.gw.shugart;
        setup.unit = o.gw_unit;
        setup.revs = options.gw.revs;
        setup.write = options.gw.write && !o.read_only;
        setup.letter = d ? 'B' : 'A';
        std::string why;
        std::unique_ptr<Disk> disk;
        std::shared_ptr<GwLive> live = GwLive::open(setup, &disk, &why);
        if (!live) {
            if (error) *error = std::string("drive ") + setup.letter + ": " + why;
            return nullptr;
        }
        files.disk[static_cast<std::size_t>(d)] = std::move(disk);
        files.live[static_cast<std::size_t>(d)] = live;
    }
    std::unique_ptr<Machine> m = build_machine(options, error, &files);
    if (!m) return nullptr;
    Machine* mp = m.get();
    floppy_on_medium_changed(*m, [mp, &media](int d) {
        // A live disk's writes go to the reader's disk as they are made; its capture is
        // saved at the end.
        if (floppy_live(*mp, d)) return;
        if (Disk* disk = floppy_medium(*mp, d)) media.medium_changed(d, *disk);
    });
    if (!media.media_ready(floppy_medium(*m, 0), floppy_medium(*m, 1), error)) return nullptr;
    return m;
}

void finish_media(Machine& m, MediaSession& media, std::vector<std::string>* notices) {
    floppy_settle(m);
    // A live reader's drive: what was written goes to the real disk, and the disk its --save
    // file gets is the capture of every revolution the session read.
    std::unique_ptr<Disk> capture[2];
    Disk* disk[2] = {floppy_medium(m, 0), floppy_medium(m, 1)};
    for (int d = 0; d < 2; ++d)
        if (LiveSource* live = floppy_live(m, d)) {
            live->flush(live->medium_gone() ? nullptr : disk[d]);
            capture[d] = live->archive();
            disk[d] = capture[d].get();
        }
    media.finish(disk[0], disk[1]);
    if (!notices) return;
    for (int d = 0; d < 2; ++d)
        if (LiveSource* live = floppy_live(m, d))
            for (const std::string& l : live->exit_lines(capture[d] && !m.options.drive[d].save_to.empty() &&
                                                         !media.save_failed()))
                notices->push_back(l);
    for (const std::string& l : media.exit_lines()) notices->push_back(l);
}

}  // namespace pc
