// Replacing a file whole and atomically: the new content goes to a temporary file beside
// it (named `.NAME.dltmp-XXXXXX`), locked from the moment it exists, flushed, and renamed
// over the name only once it is complete, so that a crash leaves the old file or the new.
#pragma once

#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace pc {

// The folder of `path` ("." for a bare name) and its last component.
std::string folder_of_path(const std::string& path);
std::string base_of_path(const std::string& path);

// The temporary name pattern for `path` (without the six random characters).
std::string temp_prefix(const std::string& path);
// True when the temporary (and backup) names of `path` fit in its folder's name limit.
bool temp_name_fits(const std::string& path);

// The mode a new file gets: 0666 less the process's umask.
mode_t new_file_mode();

// Takes an open-file-description write lock on `fd`; false when another holds one.
bool lock_file(int fd);
// True when some open file description holds a lock on `path` (a living writer).
bool file_is_locked(const std::string& path);

// Creates a locked temporary file beside `path` with the given mode; -1 and errno on failure.
int make_temp_beside(const std::string& path, mode_t mode, std::string* temp);

struct Replaced {
    int fd = -1;            // the new file, still open and locked (when asked to keep it)
    struct stat st {};      // the new file as written
};

// Replaces `path` by `content` (mode: `mode`; owner and group those of the file replaced,
// where this process may give them). With `keep` the new file's descriptor stays
// open (and so locked) in `keep->fd`. False with one line in `error`, errno in `err_no`.
bool replace_file(const std::string& path, const std::string& content, mode_t mode, Replaced* keep,
                  std::string* error, int* err_no = nullptr);

// Removes temporary files of `path` that no living process holds (left by a crash).
int remove_stale_temps(const std::string& path);

// Flushes the folder of `path`, so that a rename in it is durable.
void sync_folder(const std::string& path);

}  // namespace pc
