// The media of one run and every file the run writes for them. For each drive: the image it
// was loaded from and is saved back to, its --save file, the lossless copies beside either,
// and, through their owners, the backups and recovery files; for --convert, the input and the
// output. Each file has one owner (image_owner.h) and all of them are in one book
// (run_files.h), so that no two meet. The floppy board holds the disks and says when one
// changed; the session loads (one way for every image, a KryoFlux stream set included),
// judges what each format can hold, saves, falls back to a lossless file beside, recovers,
// and says at the start what cannot be written and at the end what it did.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/disk.h"
#include "platform/formats/convert.h"
#include "platform/formats/image_file.h"
#include "platform/session/image_owner.h"
#include "platform/session/run_files.h"

namespace pc {

// What the run asks of one drive's files.
struct DriveFiles {
    std::string image;      // the image file or stream set (empty: a medium that is no file)
    bool read_only = false;  // the user asked for a write-protected medium
    std::string save_to;    // --save-a / --save-b (empty: none)
};

class MediaSession {
public:
    // `backup`: keep NAME.bak of each file before its first replace (--no-backup: false).
    explicit MediaSession(bool backup = true) : backup_(backup) {}
    MediaSession(const MediaSession&) = delete;
    MediaSession& operator=(const MediaSession&) = delete;

    // Opens what the drives ask for: each image loaded (write-protected, with a start line,
    // when its saves cannot be made), each --save file looked at and claimed. False with one
    // line in `error` when an image cannot be loaded or a --save file cannot be written.
    bool open(const DriveFiles (&drives)[2], std::string* error);
    // The disk loaded for drive `d`, handed over once (null when the drive names no image).
    std::unique_ptr<Disk> take_disk(int d);
    // True when drive `d`'s image may not be written this session.
    bool write_protected(int d) const;
    // Once the drives hold their disks (null: none): tries the first save of each --save
    // file; false with one line when one cannot be written.
    bool media_ready(Disk* a, Disk* b, std::string* error);
    // Lines for standard error before the screen is taken.
    const std::vector<std::string>& start_lines() const { return start_lines_; }

    // After a command that changed drive `d`'s medium: saved where it belongs.
    void medium_changed(int d, Disk& disk) { save(d, disk, false); }
    // The end of the run: every changed medium saved, every --save file written.
    void finish(Disk* a, Disk* b);
    // What the user is told at the end, a line each.
    std::vector<std::string> exit_lines() const;
    // True when a save of the session did not happen (the run then ends with status 4).
    bool save_failed() const { return save_failed_; }

    // --convert IN OUT (OUT's format that of the file its name resolves to): refuses with
    // status 2 and the reasons in `err` to drop anything unless `lossy`, to replace a file
    // unless `force`, to write over its input, or when OUT cannot be written; `said` gets
    // what was written (convert_disk says it), `err` the backup kept.
    int convert(const std::string& in, const std::string& out, const ConvertOptions& options, std::string* said,
                std::string* err);

private:
    struct Drive {
        std::string letter;
        DriveFiles asked;
        std::unique_ptr<ImageOwner> image;
        ImageFormat format = ImageFormat::UNKNOWN;
        std::unique_ptr<Disk> disk;  // until the board takes it
        std::unique_ptr<ImageOwner> target;
        ImageFormat target_format = ImageFormat::UNKNOWN;
        // The lossless files beside the image and beside the --save file, by format.
        std::map<ImageFormat, std::unique_ptr<ImageOwner>> beside, target_beside;
        std::string notice, target_notice, sectors_note;
    };
    void save(int d, Disk& disk, bool at_exit);
    void save_image(Drive& dr, Disk& disk);
    void save_target(Drive& dr, Disk& disk);
    // The owner of the lossless file of `disk` in `f` beside `owner`'s file (made on first use).
    ImageOwner* beside_owner(Drive& dr, bool of_target, const Disk& disk, ImageFormat f);
    void check_recovery_folder();

    bool backup_ = true;
    RunFiles run_;
    Drive drives_[2];
    std::vector<std::string> start_lines_;
    bool save_failed_ = false;
};

}  // namespace pc
