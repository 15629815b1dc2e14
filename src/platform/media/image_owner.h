// The one owner of a user's image file for a session. At load it resolves the name once
// (a symbolic link is saved through to its target), decides whether the file may be changed
// (and says why not), takes the lock that keeps a second writer out, and removes temporary
// files a crash left. At each save it checks that the name is still the file it loaded or
// last saved, keeps the file as it was beside it as NAME.bak before the first replace, and
// replaces it atomically; a save that cannot be done goes to a recovery file instead, and
// the later saves of the session with it.
#pragma once

#include <string>
#include <memory>
#include <sys/stat.h>
#include <vector>

#include "platform/formats/image_file.h"

namespace pc {

struct OwnerOptions {
    bool want_write = true;  // false: the user asked for a write-protected medium
    bool backup = true;      // keep NAME.bak before the first change
};

class ImageOwner {
public:
    ImageOwner() = default;
    ~ImageOwner();
    ImageOwner(const ImageOwner&) = delete;
    ImageOwner& operator=(const ImageOwner&) = delete;

    // Opens and reads the image `name` (at most `cap` bytes); false with one line in `error`
    // when it is missing, not a regular file or too large.
    bool load(const std::string& name, const OwnerOptions& o, std::size_t cap, std::string* content,
              std::string* error);

    bool writable() const { return writable_; }
    // Why a writable load was refused (one line), empty otherwise.
    const std::string& protect_reason() const { return protect_reason_; }
    const std::string& path() const { return path_; }

    // Saves the image's new content (`ext`: the extension of a recovery file). False when
    // it could not replace the image: the content then went to the recovery file.
    bool save(const std::string& content, const std::string& ext);

    // Saves content that cannot go into the image itself straight to the recovery file.
    void save_elsewhere(const std::string& content, const std::string& ext, const std::string& why) {
        recover(content, ext, why);
    }

    bool save_failed() const { return failed_; }
    // What the user is told at exit: the backup kept, saves that failed and where they went.
    std::vector<std::string> exit_lines() const;

private:
    bool make_backup(std::string* why);
    void recover(const std::string& content, const std::string& ext, const std::string& why);
    bool still_ours(std::string* why) const;
    std::string unchangeable_reason(const struct stat& st) const;

    std::string name_, path_;
    OwnerOptions opt_;
    bool writable_ = false;
    std::string protect_reason_;
    int lock_fd_ = -1;
    struct stat known_ {};  // the file as loaded or last saved
    bool backup_made_ = false;
    std::string backup_error_;
    bool failed_ = false;
    std::string failure_, recovery_path_, recovery_error_;
};

// The extension a file of `format` is saved under (".hfe", ".img", ...).
std::string format_extension(ImageFormat format);

// The folder recovery files go to: ${XDG_STATE_HOME:-~/.local/state}/disklens.
std::string recovery_folder();

// An output the user names (--save-a, --convert OUT): looked at without following a last
// symbolic link first, so that a device, FIFO, socket or folder is never replaced.
class OutputTarget {
public:
    // False with one line in `error` when `name` is not a file an image may be written to.
    bool check(const std::string& name, bool backup, std::string* error);
    // Writes `content`, keeping an existing file as NAME.bak first; false with one line.
    bool save(const std::string& content, std::string* error);
    const std::string& path() const { return path_; }
    const std::string& backup_path() const { return backup_path_; }

private:
    std::string path_, backup_path_;
    bool existed_ = false, backup_ = true, backup_made_ = false;
};

}  // namespace pc
