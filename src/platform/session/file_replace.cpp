// Atomic file replacement (see file_replace.h).
#include "platform/session/file_replace.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace pc {

namespace {
// Replaces a file by writing a temporary one in the same folder, flushing it and renaming it over
// the old name, so a reader finds either the old content or the new. The temporary is locked from
// its creation, and that lock is how remove_stale_temps tells a save in progress from a leftover.
// The prefix, the length and the cleanup all depend on one name layout: a dot, the base name, this
// tag and the random characters.
constexpr const char* TEMP_TAG = ".dltmp-";
// Must equal the number of X in make_temp_beside's pattern, or the cleanup would not recognise the
// names.
constexpr std::size_t RANDOM_CHARS = 6;

// Renames `from` to `to` only where `to` is free (EEXIST otherwise); a file system without
// the no-replace rename gets a link and an unlink, which fail the same way.
int rename_to_free_name(const char* from, const char* to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    // These two mean the flag is not supported; any other error, EEXIST included, is the answer
    // itself.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    if (::link(from, to) != 0) return errno;
    ::unlink(from);
    return 0;
}
}  // namespace

std::string folder_of_path(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_of_path(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string temp_prefix(const std::string& path) {
    std::string folder = folder_of_path(path);
    // The root folder is dropped to avoid a double slash: "/a.img" gives "/.a.img.dltmp-".
    return (folder == "/" ? "" : folder) + "/." + base_of_path(path) + TEMP_TAG;
}

std::size_t temp_name_length(const std::string& path) {
    // For "a.img" this is 1 + 5 + 7 + 6 = 19.
    return 1 + base_of_path(path).size() + std::strlen(TEMP_TAG) + RANDOM_CHARS;
}

std::size_t name_limit(const std::string& folder) {
    long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : 255;
}

mode_t new_file_mode() {
    // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives
    // 0644.
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

bool lock_file(int fd) {
    // Zeroed fields matter: l_len 0 reaches to the end of the file, and open file description
    // locks require l_pid 0.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return true;
    // A file system without locks cannot tell us about other writers; nothing to hold.
    return errno != EAGAIN && errno != EACCES;
}

bool file_is_locked(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    // The query overwrites l_type with F_UNLCK when nothing stands in the way. A file that cannot
    // be opened or queried counts as not locked.
    bool locked = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
    ::close(fd);
    return locked;
}

int make_temp_beside(const std::string& path, mode_t mode, std::string* temp) {
    std::string pattern = temp_prefix(path) + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkostemp writes the chosen characters over the X's, hence the writable, zero-terminated
    // copy.
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    lock_file(fd);
    ::fchmod(fd, mode);
    *temp = name.data();
    return fd;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool unchanged(const struct stat& a, const struct stat& b) {
    // The status time also catches a change after which the modification time was set back.
    return same_file(a, b) && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
           a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

void sync_folder(const std::string& path) {
    // Flushing the folder makes the rename itself last through a crash; a failure here is not
    // reported.
    int dfd = ::open(folder_of_path(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

bool replace_file(const std::string& path, const std::string& content, const ReplaceOptions& o, Replaced* keep,
                  std::string* error, int* err_no, std::string* kept_note) {
    std::string temp;
    int fd = make_temp_beside(path, o.mode, &temp);
    if (fd < 0) {
        if (err_no) *err_no = errno;
        *error = path + ": cannot create a temporary file beside it: " + std::strerror(errno);
        return false;
    }
    const char* p = content.data();
    std::size_t left = content.size();
    int failed = 0;
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that takes nothing and sets no error is treated as a full disk, which also
            // keeps the loop from running forever.
            failed = n < 0 ? errno : ENOSPC;
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (!failed) {
        std::string note;
        // Done after the last write, since writing can clear set-id bits, and before the fsync.
        // What could not be kept becomes a note and does not fail the save.
        if (o.metadata) note = copy_metadata(*o.metadata, fd, temp, o.mode);
        else if (!o.create_only) keep_owner(path, fd, o.mode);
        if (kept_note) *kept_note = note;
    }
    // The data must be on disk before the rename, or a crash could leave the name leading to an
    // incomplete file.
    if (!failed && ::fsync(fd) != 0) failed = errno;
    if (!failed) {
        if (o.create_only) failed = rename_to_free_name(temp.c_str(), path.c_str());
        else if (::rename(temp.c_str(), path.c_str()) != 0) failed = errno;
    }
    struct stat st {};
    if (failed) {
        ::unlink(temp.c_str());
        ::close(fd);
        if (err_no) *err_no = failed;
        *error = path + ": cannot save: " + std::strerror(failed);
        return false;
    }
    ::fstat(fd, &st);  // after the rename, which may change its status time
    sync_folder(path);
    // The caller takes over the open descriptor, and with it the lock set when the temporary was
    // made.
    if (keep) {
        keep->fd = fd;
        keep->st = st;
    } else if (::close(fd) != 0) {
        // The data was flushed and renamed already; a late close error changes nothing.
    }
    return true;
}

int remove_stale_temps(const std::vector<std::string>& paths) {
    std::vector<std::string> folders;
    for (const std::string& p : paths)
        if (std::find(folders.begin(), folders.end(), folder_of_path(p)) == folders.end())
            folders.push_back(folder_of_path(p));
    int removed = 0;
    for (const std::string& folder : folders) {
        std::vector<std::string> prefixes;
        for (const std::string& p : paths)
            if (folder_of_path(p) == folder) prefixes.push_back("." + base_of_path(p) + TEMP_TAG);
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) continue;
        while (const dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            const bool ours = std::any_of(prefixes.begin(), prefixes.end(), [&](const std::string& prefix) {
                // Both length and prefix must match: for "a.img", 13 characters of prefix and 6
                // more.
                return name.size() == prefix.size() + RANDOM_CHARS && name.compare(0, prefix.size(), prefix) == 0;
            });
            if (!ours) continue;
            std::string full = (folder == "/" ? "" : folder) + "/" + name;
            struct stat st {};
            // lstat keeps links and folders that happen to bear such a name from being removed.
            if (::lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            if (file_is_locked(full)) continue;  // a save of a living process
            if (::unlink(full.c_str()) == 0) ++removed;
        }
        ::closedir(dir);
    }
    return removed;
}

}  // namespace pc
