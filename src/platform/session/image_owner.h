// The one owner of each file a run writes, whatever the file is to the run: an image in a
// drive (loaded, then saved back), a file the user named for output (--save-a, --convert's
// OUT), or a file the session names itself (the lossless copy beside an image, a recovery
// file). It resolves the name once (a symbolic link is saved through to its target), says
// whether the file may be written and why not, takes the lock that keeps a second writer out,
// and tries at the start what its saves will do. At each save it checks that the name is
// still the file it loaded or last wrote, keeps the file as it was as NAME.bak (a copy, made
// once, before the first replace), and replaces it atomically, keeping its owner, mode, ACL
// and user attributes; a save that cannot be done goes to a recovery file instead, and so do
// the later saves of the session. Every file it names at exit is one it wrote and that is
// still as it wrote it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/session/file_metadata.h"
#include "platform/session/run_files.h"

namespace pc {

struct OwnerOptions {
    bool want_write = true;  // false: the user asked for a write-protected medium
    bool backup = true;      // keep NAME.bak before the first change
    bool folder = false;     // the image is a folder its reader reads whole (a KryoFlux stream set)
};

class ImageOwner {
public:
    // `what` names the file in the book of the run ("the image in drive A:").
    ImageOwner(RunFiles& run, std::string what) : run_(run), what_(std::move(what)) {}
    ~ImageOwner();
    ImageOwner(const ImageOwner&) = delete;
    ImageOwner& operator=(const ImageOwner&) = delete;

    // An image: opens and reads `name` whole (at most `cap` bytes), locked when it may be
    // written; false with one line in `error` when it is missing, not a regular file or too
    // large. A folder is taken as it is (`content` left empty): its reader reads it.
    bool load(const std::string& name, const OwnerOptions& o, std::size_t cap, std::string* content,
              std::string* error);
    // Once the image's format is known: `replaced` when saves replace the file itself (its
    // format can be written), `bytes` the most one save writes, `beside` the names its saves
    // may make beside it. Tries those saves; when they cannot be made the image is
    // write-protected and protect_reason() says why.
    void plan_saves(bool replaced, std::uint64_t bytes, const std::vector<std::string>& beside);

    // A file the user names for output: false with one line in `error` when it is not a
    // file an image may be written to, or cannot be written (nothing is written then).
    bool claim(const std::string& name, const OwnerOptions& o, std::string* error);
    // Once the first content is known: tries the saves (`beside` as above); false with one line.
    bool plan_target(std::uint64_t bytes, const std::vector<std::string>& beside, std::string* error);

    // A new file the session names itself, `stem + ext` (or `stem-2 + ext`...: the first free
    // in the run and on disk). Its mode and metadata are those of `like` (null: `mode`, and
    // no more). False when every name is taken.
    bool create(const std::string& stem, const std::string& ext, const ImageOwner* like, mode_t mode);

    // A file that does not exist yet is created with at most the permissions `mode` gives
    // (the umask's are the most it ever gets).
    void narrow_new_mode(mode_t mode) { new_mode_ &= mode; }
    // The mode a copy of this file made by the session takes: its own (a folder's read and
    // write bits, less the umask's), or for a file not written yet the one it will get.
    mode_t new_copy_mode() const;

    // Saves of this file that fail are not sent to a recovery file (the caller keeps the
    // content, as --convert keeps its input).
    void without_recovery() { recovery_allowed_ = false; }

    bool writable() const { return writable_; }
    // An image whose saves replace the file itself (a KryoFlux set's never are).
    bool replaces() const { return replaces_; }
    // Why a writable load or an output was refused (one line), empty otherwise.
    const std::string& protect_reason() const { return protect_reason_; }
    const std::string& name() const { return name_; }
    const std::string& path() const { return path_; }
    bool exists() const { return exists_; }
    // The mode of the file as loaded or last written (0 when there is none yet).
    mode_t mode() const { return exists_ ? known_.st_mode & 07777 : 0; }
    std::uint64_t size() const { return exists_ ? static_cast<std::uint64_t>(known_.st_size) : 0; }

    // Saves `content` (`ext`: the extension of a recovery file). False when it could not
    // write the file: the content then went to the recovery file (see failure()).
    bool save(const std::string& content, const std::string& ext);
    // Content that cannot go into the file itself goes straight to the recovery file.
    void save_elsewhere(const std::string& content, const std::string& ext, const std::string& why) {
        recover(content, ext, why);
    }
    bool failed() const { return failed_; }
    // Why the first save that failed did (one line).
    const std::string& failure() const { return failure_; }
    // True when this session wrote the file and it is still as written.
    bool written_and_kept() const;
    // What the user is told at exit: the backup kept, saves that failed and where they went,
    // metadata a file system could not keep.
    std::vector<std::string> exit_lines() const;

private:
    std::string unchangeable_reason(const struct stat& st) const;
    bool make_backup(std::string* why);
    void recover(const std::string& content, const std::string& ext, const std::string& why);
    bool still_ours(std::string* why) const;
    bool lock_path(struct stat* st, std::string* why);
    MetadataSource metadata_source() const;
    void release_lock();

    enum class Kind { IMAGE, TARGET, NEW };
    RunFiles& run_;
    std::string what_;
    Kind kind_ = Kind::IMAGE;
    std::string name_, path_;
    std::string stem_, ext_;  // a new file's name before its number
    OwnerOptions opt_;
    const ImageOwner* like_ = nullptr;
    mode_t new_mode_ = 0600;
    bool writable_ = false, replaces_ = true, exists_ = false;
    std::string protect_reason_;
    int lock_fd_ = -1;
    struct stat known_ {};  // the file as loaded or last written
    bool written_ = false;
    bool backup_made_ = false, backup_replaced_older_ = false;
    int backup_fd_ = -1;
    struct stat backup_st_ {};
    std::string metadata_note_;
    bool recovery_allowed_ = true;
    bool failed_ = false;
    std::string failure_, recovery_error_;
    std::unique_ptr<ImageOwner> recovery_;
};

}  // namespace pc
