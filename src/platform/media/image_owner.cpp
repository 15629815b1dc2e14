// The owner of a user's image file for the session (see image_owner.h).
#include "platform/media/image_owner.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/formats/bounded_input.h"
#include "platform/media/file_replace.h"

namespace pc {

namespace {

// Device and inode together identify a file; an inode number alone can repeat on another file
// system.
bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The inode shows a replaced file; size and modification time show one rewritten in place. The
// mode is not compared, so a change of permissions alone does not count.
bool unchanged(const struct stat& a, const struct stat& b) {
    return same_file(a, b) && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Returns an empty string on failure, with the reason in `error`. realpath allocates the result
// with malloc, so it is copied and freed here.
std::string resolve(const std::string& name, std::string* error) {
    char* r = ::realpath(name.c_str(), nullptr);
    if (!r) {
        *error = name + ": a symbolic link to nothing usable (" + std::strerror(errno) + ")";
        return {};
    }
    std::string out = r;
    std::free(r);
    return out;
}

// Creates each leading part in turn: "/a/b" tries "/a", then "/a/b". Starting at 1 skips the root
// slash. Folders that already exist are accepted, and new ones are open to their owner only.
bool make_folders(const std::string& path) {
    for (std::size_t i = 1; i <= path.size(); ++i)
        if (i == path.size() || path[i] == '/') {
            std::string part = path.substr(0, i);
            if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        }
    return true;
}

// Links `from` to `to` through a temporary name, so that an existing `to` is replaced in
// one step; falls back to a flushed copy of `copy` where the file system has no links.
bool keep_as(const std::string& from, const std::string& to, const std::string* copy, mode_t mode,
             std::string* why) {
    std::string temp;
    // Only the name is wanted. The file is closed and removed again at once because link() refuses
    // a name that exists.
    int fd = make_temp_beside(to, 0600, &temp);
    if (fd < 0) {
        *why = std::string("cannot create a file beside it: ") + std::strerror(errno);
        return false;
    }
    ::close(fd);
    ::unlink(temp.c_str());
    if (::link(from.c_str(), temp.c_str()) == 0) {
        if (::rename(temp.c_str(), to.c_str()) == 0) {
            // Flushes the folder, so that the new name itself survives a crash.
            sync_folder(to);
            return true;
        }
        *why = std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    // A null `copy` means "link or nothing". make_backup tries that first and reads the file only
    // when it fails.
    if (!copy) {
        *why = std::strerror(errno);
        return false;
    }
    std::string error;
    if (replace_file(to, *copy, mode, nullptr, &error)) return true;
    *why = error;
    return false;
}

// Reads the file behind `fd` whole (the copy of a backup where links cannot be made).
bool read_back(int fd, const struct stat& st, std::string* out) {
    // Discarded, since the caller gives its own message; that is also why an empty name is passed
    // to the reader.
    std::string error;
    return read_regular(fd, st, "", static_cast<std::size_t>(st.st_size), out, &error);
}

}  // namespace

std::string format_extension(ImageFormat format) { return recovery_extension(format); }

// XDG_STATE_HOME counts only as an absolute path; a relative one is ignored. Otherwise the base is
// ".local/state" under HOME, then under the home folder of the user's account, and under /tmp when
// there is no account entry.
std::string recovery_folder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    std::string base;
    if (state && state[0] == '/') {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            const passwd* pw = ::getpwuid(::getuid());
            home = pw ? pw->pw_dir : "/tmp";
        }
        base = std::string(home) + "/.local/state";
    }
    return base + "/disklens";
}

// load() and save() leave the locked descriptor open between calls, so it is closed here at the
// end of the session.
ImageOwner::~ImageOwner() {
    if (lock_fd_ >= 0) ::close(lock_fd_);
}

// False means the content could not be read. A file that can be read but not saved still loads
// with true: `writable_` stays false and `protect_reason_` says why.
bool ImageOwner::load(const std::string& name, const OwnerOptions& o, std::size_t cap, std::string* content,
                      std::string* error) {
    name_ = name;
    opt_ = o;
    // lstat looks at the name itself, so that a symbolic link is noticed and resolved.
    struct stat lst {};
    if (::lstat(name.c_str(), &lst) != 0) {
        *error = name + ": " + std::strerror(errno);
        return false;
    }
    path_ = name;
    if (S_ISLNK(lst.st_mode)) {  // resolved once: every save goes to the same target
        path_ = resolve(name, error);
        if (path_.empty()) return false;
    }
    struct stat st {};
    int fd = open_input(path_, &st, error);
    if (fd < 0) return false;
    if (S_ISREG(st.st_mode)) cap = std::min(cap, image_read_cap(fd));
    if (!S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) > cap) {
        // Called for its error message: it is expected to refuse a file that is too large or not
        // regular. Should it succeed all the same, the load still fails, with a general message.
        bool ok = read_regular(fd, st, name, cap, content, error);  // says which of the two
        ::close(fd);
        if (ok) *error = name + ": not readable";
        return false;
    }

    std::string why;
    if (o.want_write) {
        why = unchangeable_reason(st);
        // The lock, then a check that the name still leads to the locked file: a save of
        // another session may have replaced it in between.
        for (int attempt = 0; why.empty(); ++attempt) {
            // Eight tries at most, so a file that is replaced over and over cannot hold up loading
            // for ever. The image then opens without write access.
            if (attempt == 8) {
                why = "it kept being replaced while it was loaded";
                break;
            }
            // Neither O_CREAT nor O_TRUNC: a file that has vanished is not made anew, and the
            // content is left alone until a save.
            int wfd = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (wfd < 0) {
                why = std::string("it cannot be opened for writing (") + std::strerror(errno) + ")";
                break;
            }
            if (!lock_file(wfd)) {
                ::close(wfd);
                why = "another session has it open for writing";
                break;
            }
            struct stat locked {}, now {};
            // Compares the locked file with the one the name leads to now. If they differ, the
            // lock is on a file that has been replaced, so it is given up and the new file is
            // tried.
            if (::fstat(wfd, &locked) == 0 && ::stat(path_.c_str(), &now) == 0 && same_file(locked, now)) {
                ::close(fd);
                // From here the content is read through the locked descriptor and judged by its
                // own stat, not by those of the first open, which may have been another file.
                fd = wfd;
                st = locked;
                lock_fd_ = wfd;
                break;
            }
            ::close(wfd);
        }
    }
    if (!read_regular(fd, st, name, cap, content, error)) {
        // A locked descriptor belongs to the object by now and is closed by the destructor;
        // closing it here as well would close it twice.
        if (fd != lock_fd_) ::close(fd);
        return false;
    }
    if (fd != lock_fd_) ::close(fd);
    // The state that still_ours() compares with before each save.
    known_ = st;
    writable_ = o.want_write && lock_fd_ >= 0;
    if (o.want_write && !writable_) protect_reason_ = why;
    if (writable_) remove_stale_temps(path_);
    return true;
}

// Gives the first reason why a save could not work, or an empty string. It tries the steps of a
// save on temporary files, so the user learns of trouble at loading and not after the work is
// done. `path_` and `opt_` must be set before.
std::string ImageOwner::unchangeable_reason(const struct stat& st) const {
    if ((st.st_mode & 0222) == 0) return "it has no write permission";
    if (::access(path_.c_str(), W_OK) != 0) {
        if (errno == EROFS) return "it is on a read-only file system";
        return std::string("you may not change it (") + std::strerror(errno) + ")";
    }
    struct statvfs fs {};
    if (::statvfs(path_.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY)) return "it is on a read-only file system";
    if (!temp_name_fits(path_)) return "its name leaves no room for the temporary and backup names saving needs";
    const std::string folder = folder_of_path(path_);
    std::string probe;
    // A save makes a new file and renames it over the old one, so write permission on the image is
    // not enough; its folder must accept files too. The probe stays until the backup test has used
    // it.
    int pfd = make_temp_beside(path_, 0600, &probe);
    if (pfd < 0)
        return "no temporary file can be made in its folder " + folder + " (" + std::strerror(errno) + ")";
    ::close(pfd);
    const std::string bak = path_ + ".bak";
    struct stat bst {};
    const bool bak_exists = ::lstat(bak.c_str(), &bst) == 0;
    std::string reason;
    if (opt_.backup) {
        // A regular file or a link under the backup name can be replaced by a rename. Anything
        // else, such as a folder, stands in the way.
        if (bak_exists && !S_ISREG(bst.st_mode) && !S_ISLNK(bst.st_mode)) {
            reason = "no backup can be made: " + bak + " is " + file_kind(bst);
        } else {
            // A link costs no room; where the file system has none, the copy needs the file's size.
            std::string second;
            int sfd = make_temp_beside(path_, 0600, &second);
            bool linked = false;
            if (sfd >= 0) {
                ::close(sfd);
                ::unlink(second.c_str());
                // Tries a real hard link between two temporary names, since that shows directly
                // whether make_backup() can do without a copy.
                linked = ::link(probe.c_str(), second.c_str()) == 0;
                if (linked) ::unlink(second.c_str());
            }
            // Asks for the image's size plus 64 KiB: an image of 737280 bytes needs 802816 free.
            // The casts make the sums in 64 bits even where the system's types are narrower.
            if (!linked && ::statvfs(folder.c_str(), &fs) == 0 &&
                static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize <
                    static_cast<unsigned long long>(st.st_size) + 65536)
                reason = "no backup can be made: no room for a copy in " + folder;
        }
    }
    ::unlink(probe.c_str());
    if (!reason.empty()) return reason;
    // Other names of the file would keep the old content after a replace. A backup left by
    // a session whose saves all failed is not another name.
    nlink_t others = st.st_nlink - 1;
    // With two names, one of them the ".bak" of this very file, `others` drops from 1 to 0 and the
    // image stays writable.
    if (others > 0 && bak_exists && same_file(bst, st)) --others;
    // The count in the message includes the name in use but not such a backup: three links, one of
    // them the backup, are reported as 2 names.
    if (others > 0)
        return "it has " + std::to_string(others + 1) + " names (hard links), which a save would separate";
    return {};
}

// Looks at the name and not at the locked descriptor, which would still show the old file after
// another program had replaced it.
bool ImageOwner::still_ours(std::string* why) const {
    struct stat now {};
    if (::stat(path_.c_str(), &now) != 0) {
        *why = std::string("it is gone (") + std::strerror(errno) + ")";
        return false;
    }
    if (!unchanged(now, known_)) {
        *why = "another program changed it during the session";
        return false;
    }
    return true;
}

// Must run before the image is replaced, while `path_` still leads to the content to be kept. The
// fallback reads through `lock_fd_`, so it needs a writable session.
bool ImageOwner::make_backup(std::string* why) {
    if (keep_as(path_, path_ + ".bak", nullptr, 0, why)) return true;  // a link: no copy read
    std::string copy;
    if (!read_back(lock_fd_, known_, &copy)) {
        *why = "cannot read it back";
        return false;
    }
    return keep_as(path_, path_ + ".bak", &copy, known_.st_mode & 07777, why);
}

// True only when the image itself was replaced. False does not mean the content is lost, as it may
// be in the recovery file; exit_lines() tells which. The order matters: ownership is checked
// first, then the backup is made, then the file is replaced.
bool ImageOwner::save(const std::string& content, const std::string& ext) {
    if (!writable_) return false;
    std::string why;
    if (failed_) {  // once a save failed, the session goes on in the recovery file
        recover(content, ext, why);
        return false;
    }
    if (!still_ours(&why)) {
        recover(content, ext, why);
        return false;
    }
    if (opt_.backup && !backup_made_) {
        if (!make_backup(&why)) {
            recover(content, ext, "no backup could be made: " + why);
            return false;
        }
        // Set only after success and never cleared, so later saves do not overwrite the backup
        // with content from this session.
        backup_made_ = true;
    }
    Replaced r;
    std::string error;
    int err_no = 0;
    if (!replace_file(path_, content, known_.st_mode & 07777, &r, &error, &err_no)) {
        recover(content, ext, std::strerror(err_no));
        return false;
    }
    ::close(lock_fd_);  // the lock is already held on the new file
    // The descriptor and stat of the new file replace the old ones together. If `known_` kept the
    // old values, the next still_ours() would take this save for another program's change.
    lock_fd_ = r.fd;
    known_ = r.st;
    return true;
}

void ImageOwner::recover(const std::string& content, const std::string& ext, const std::string& why) {
    // Keeps the first reason. Later calls come from the `failed_` branch of save() with an empty
    // `why`, which would wipe it out.
    if (!failed_) failure_ = why;
    failed_ = true;
    // The name is chosen once per session, so each later save replaces the same recovery file and
    // does not leave a row of them.
    if (recovery_path_.empty()) {
        char stamp[32];
        std::time_t now = std::time(nullptr);
        std::tm tm {};
        ::localtime_r(&now, &tm);
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
        std::string base = base_of_path(path_);
        // Leaves room for what follows. The stamp takes 15 characters, so 200 bytes with two
        // dashes, a seven-digit process number and ".img" come to 228, below the usual limit of
        // 255.
        if (base.size() > 200) base.resize(200);
        recovery_path_ = recovery_folder() + "/" + base + "-" + stamp + "-" + std::to_string(::getpid()) + ext;
    }
    std::string error;
    if (!make_folders(recovery_folder())) {
        recovery_error_ = recovery_folder() + ": " + std::strerror(errno);
        return;
    }
    // `recovery_error_` tells only of the latest attempt: a later success clears an earlier error,
    // and a later failure sets it again.
    if (replace_file(recovery_path_, content, new_file_mode(), nullptr, &error))
        recovery_error_.clear();
    else
        recovery_error_ = error;
}

// Empty when there is nothing to tell. The backup line and the failure line can both appear, as
// when the backup was made and a save failed afterwards.
std::vector<std::string> ImageOwner::exit_lines() const {
    std::vector<std::string> out;
    if (backup_made_) out.push_back(name_ + ": the file as it was before this session is kept as " + path_ + ".bak");
    if (failed_) {
        if (recovery_error_.empty())
            out.push_back(name_ + " could not be saved (" + failure_ + "); the session's disk is saved in " +
                          recovery_path_);
        else
            out.push_back(name_ + " could not be saved (" + failure_ + "), nor could the recovery file (" +
                          recovery_error_ + "): the session's changes are lost");
    }
    return out;
}

// Must run before save(), which relies on the path and flags set here. It writes nothing, so a bad
// target is refused before any work is done.
bool OutputTarget::check(const std::string& name, bool backup, std::string* error) {
    backup_ = backup;
    path_ = name;
    struct stat st {};
    // lstat also finds a link whose target is missing. Such a link then fails in resolve() and is
    // not taken for a new file.
    if (::lstat(name.c_str(), &st) != 0) {
        if (errno == ENOENT) return true;  // a new file
        *error = name + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        path_ = resolve(name, error);
        if (path_.empty()) return false;
        if (::stat(path_.c_str(), &st) != 0) {
            *error = name + ": " + std::strerror(errno);
            return false;
        }
    }
    if (!S_ISREG(st.st_mode)) {
        *error = name + ": not written: it is " + file_kind(st) + ", not an image file";
        return false;
    }
    existed_ = true;
    return true;
}

bool OutputTarget::save(const std::string& content, std::string* error) {
    struct stat st {};
    const bool exists = ::stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    // Only a file that check() already found is backed up, and only before the first replacement,
    // so a second save keeps the backup of the original.
    if (exists && existed_ && backup_ && !backup_made_) {
        std::string copy, why;
        // No descriptor is held open here, so the content is read up front in case keep_as()
        // cannot make a link. Any failure returns before the target is touched.
        if (!read_input_file(path_, static_cast<std::size_t>(st.st_size), &copy, &why) ||
            !keep_as(path_, path_ + ".bak", &copy, st.st_mode & 07777, &why)) {
            *error = path_ + ": not replaced: no backup could be made (" + why + ")";
            return false;
        }
        backup_made_ = true;
        backup_path_ = path_ + ".bak";
    }
    return replace_file(path_, content, exists ? (st.st_mode & 07777) : new_file_mode(), nullptr, error);
}

}  // namespace pc
