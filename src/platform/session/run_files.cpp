// The book of a run's files (see run_files.h).
#include "platform/session/run_files.h"

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/session/file_replace.h"

namespace pc {

namespace {

// The name with its folder resolved (the folder's symbolic links and "." or ".." taken out),
// so that two spellings of one name compare equal; the last component is kept as it is.
std::string key_of(const std::string& path) {
    const std::string folder = folder_of_path(path);
    std::string base = base_of_path(path);
    char* r = ::realpath(folder.c_str(), nullptr);
    // A folder that realpath cannot resolve keeps its given spelling, so two spellings of it then
    // give different keys.
    std::string f = r ? r : folder;
    std::free(r);
    // The root folder becomes empty here, so that "/a.img" does not turn into "//a.img".
    return (f == "/" ? "" : f) + "/" + base;
}

}  // namespace

void RunFiles::note(const std::string& path, const std::string& what, bool written) {
    Entry e;
    e.key = key_of(path);
    e.what = what;
    e.written = written;
    struct stat st {};
    // stat follows links, so a symbolic link is noted with the inode of the file it leads to; a
    // file not made yet can be matched by name only.
    if (::stat(path.c_str(), &st) == 0) {
        e.has_inode = true;
        e.dev = st.st_dev;
        e.ino = st.st_ino;
    }
    entries_.push_back(e);
}

std::string RunFiles::at(const std::string& path, bool by_inode, bool written_only) const {
    const std::string key = key_of(path);
    struct stat st {};
    const bool exists = by_inode && ::stat(path.c_str(), &st) == 0;
    // The entry noted first wins when several match.
    for (const Entry& e : entries_) {
        if (written_only && !e.written) continue;
        if (e.key == key) return e.what;
        if (exists && e.has_inode && e.dev == st.st_dev && e.ino == st.st_ino) return e.what;
    }
    return {};
}

std::string RunFiles::free_name(const std::string& stem, const std::string& ext) const {
    for (int n = 1; n < 100; ++n) {
        const std::string candidate = stem + (n == 1 ? "" : "-" + std::to_string(n)) + ext;
        struct stat st {};
        // The book is asked as well as the disk because a noted name may have no file yet. With
        // x.hfe noted and x-2.hfe on disk, stem "x" gives x-3.hfe.
        if (at(candidate, false).empty() && ::lstat(candidate.c_str(), &st) != 0) return candidate;
    }
    return {};
}

std::string recovery_folder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    std::string base;
    // A relative XDG_STATE_HOME is passed over as if it were unset.
    if (state && state[0] == '/') {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            // An unset or empty HOME falls back to the user's password entry, then to /tmp.
            const passwd* pw = ::getpwuid(::getuid());
            home = pw ? pw->pw_dir : "/tmp";
        }
        base = std::string(home) + "/.local/state";
    }
    return base + "/disklens";
}

}  // namespace pc
