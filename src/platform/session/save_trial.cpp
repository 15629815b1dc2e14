// Trying at the start what the saves will do (see save_trial.h).
#include "platform/session/save_trial.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/session/file_metadata.h"
#include "platform/session/file_names.h"
#include "platform/session/file_replace.h"

namespace pc {

namespace {

std::string bytes_text(std::uint64_t n) { return std::to_string(n) + " bytes"; }

}  // namespace

std::string cannot_rename_over(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {};
    if (S_ISREG(st.st_mode)) {
        const std::string flags = unchangeable_flags(path);
        if (!flags.empty()) return flags;
    }
    struct stat folder {};
    if (::geteuid() != 0 && ::stat(folder_of_path(path).c_str(), &folder) == 0 && (folder.st_mode & S_ISVTX) &&
        st.st_uid != ::geteuid() && folder.st_uid != ::geteuid())
        return "it belongs to another user, in a folder where only a file's owner may replace it";
    return {};
}

std::string try_saves(const SaveTrial& t) {
    const std::string folder = folder_of_path(t.path);
    // The longest name the saves make is that of the temporary file of their longest name.
    std::string longest = t.path;
    for (const std::string& b : t.beside)
        if (base_of_path(b).size() > base_of_path(longest).size()) longest = b;
    const std::size_t limit = name_limit(folder);
    if (temp_name_length(longest) > limit)
        return "its name leaves no room for the temporary and backup names saving needs (" +
               std::to_string(temp_name_length(longest)) + " characters, the folder allows " + std::to_string(limit) +
               "): a shorter name will do";
    struct statvfs fs {};
    if (::statvfs(folder.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY)) return "it is on a read-only file system";
    std::string probe, second;
    int fd = make_temp_beside(longest, 0600, &probe);
    if (fd < 0)
        return "no temporary file can be made in its folder " + shown(folder) + ": " + std::strerror(errno);
    ::close(fd);
    // A save renames its temporary file over the name: tried over a second file of ours.
    int sfd = make_temp_beside(t.path, 0600, &second);
    std::string reason;
    if (sfd < 0) {
        reason = "no temporary file can be made in its folder " + shown(folder) + ": " + std::strerror(errno);
    } else {
        ::close(sfd);
        if (::rename(probe.c_str(), second.c_str()) != 0)
            reason = "no file can be renamed in its folder " + shown(folder) + ": " + std::strerror(errno);
        else
            probe = second;
        ::unlink(second.c_str());
    }
    ::unlink(probe.c_str());
    if (!reason.empty()) return reason;
    for (const std::string& r : t.replaced) {
        std::string why = cannot_rename_over(r);
        if (!why.empty()) return shown(base_of_path(r)) + " beside it cannot be replaced: " + why;
    }
    struct rlimit lim {};
    const std::uint64_t largest = std::max(t.bytes, t.first_bytes);
    if (::getrlimit(RLIMIT_FSIZE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur < largest)
        return "the file-size limit (ulimit -f) of " + bytes_text(lim.rlim_cur) + " is below the " +
               bytes_text(largest) + " a save writes: raise it";
    if (::statvfs(folder.c_str(), &fs) == 0) {
        // Root may use the blocks kept back for it; a save needs its file's room while the old
        // file still stands, and the first save a backup copy's as well.
        const std::uint64_t blocks = ::geteuid() == 0 ? fs.f_bfree : fs.f_bavail;
        const std::uint64_t free_bytes = blocks * fs.f_frsize;
        const std::uint64_t needed = t.bytes + t.first_bytes + 64 * 1024;
        if (free_bytes < needed)
            return "no room for a save: its file system has " + bytes_text(free_bytes) + " free, a save needs " +
                   bytes_text(needed) + (t.backup_named ? " (free some room, or --no-backup)" : " (free some room)");
        if (fs.f_files > 0 && fs.f_favail < 4) return "no room for a save: its file system has no free inodes";
    }
    return {};
}

}  // namespace pc
