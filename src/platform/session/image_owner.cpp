// The owner of each file a run writes (see image_owner.h).
#include "platform/session/image_owner.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/formats/bounded_input.h"
#include "platform/session/file_names.h"
#include "platform/session/file_replace.h"
#include "platform/session/save_trial.h"

namespace pc {

namespace {

// realpath allocates the result itself when given a null buffer, so it is copied and freed here.
// An empty return means failure, with the line already in `error`; a dangling link ends that way.
std::string resolve(const std::string& name, std::string* error) {
    char* r = ::realpath(name.c_str(), nullptr);
    if (!r) {
        *error = shown(name) + ": a symbolic link to nothing usable: " + std::strerror(errno);
        return {};
    }
    std::string out = r;
    std::free(r);
    return out;
}

// Makes each leading part of the path in turn: for "a/b/c" that is "a", "a/b", then "a/b/c".
// Starting at 1 keeps the leading slash of an absolute path from giving an empty name.
bool make_folders(const std::string& path) {
    for (std::size_t i = 1; i <= path.size(); ++i)
        if (i == path.size() || path[i] == '/') {
            std::string part = path.substr(0, i);
            // A part that is already there counts as made; new ones are open to their owner alone.
            if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        }
    return true;
}

// Names other than a backup that is a link of it: a save by rename would separate them.
nlink_t other_names(const std::string& path, const struct stat& st) {
    // The guard keeps the unsigned count from wrapping when the file has no name left. With two
    // links, one of them NAME.bak, this gives 1 and the test below brings it to 0, so the file may
    // be saved.
    nlink_t others = st.st_nlink > 0 ? st.st_nlink - 1 : 0;
    struct stat bst {};
    if (others > 0 && ::lstat((path + ".bak").c_str(), &bst) == 0 && S_ISREG(bst.st_mode) && same_file(bst, st))
        --others;
    return others;
}

// Takes the count of the other names and adds this one back: 1 other reads "2 names". A backup
// that is a link was already left out.
std::string names_reason(nlink_t others) {
    return "it has " + std::to_string(others + 1) +
           " names (hard links), which a save would separate (a copy of its own can be changed)";
}

}  // namespace

// Closing the descriptors is also what gives up their locks, on the file and on its backup.
ImageOwner::~ImageOwner() {
    if (lock_fd_ >= 0) ::close(lock_fd_);
    if (backup_fd_ >= 0) ::close(backup_fd_);
}

// Resetting the descriptor to -1 keeps the destructor from closing it a second time, and lets this
// be called when no lock is held.
void ImageOwner::release_lock() {
    if (lock_fd_ >= 0) ::close(lock_fd_);
    lock_fd_ = -1;
}

// Empty means no obstacle was found; otherwise the first reason met is returned. It asks about
// path_, so the name must be resolved before the call.
std::string ImageOwner::unchangeable_reason(const struct stat& st) const {
    // Tests the write bits of owner, group and others together: 0444 is refused, 0644 passes. It
    // comes before access(), which would let a privileged user through whatever the bits say.
    if ((st.st_mode & 0222) == 0) return "it has no write permission (chmod u+w gives it one)";
    const std::string flags = unchangeable_flags(path_);
    if (!flags.empty()) return flags;
    if (::access(path_.c_str(), W_OK) != 0) {
        if (errno == EROFS) return "it is on a read-only file system";
        return std::string("you may not change it: ") + std::strerror(errno);
    }
    struct statvfs fs {};
    if (::statvfs(path_.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY)) return "it is on a read-only file system";
    return {};
}

// The lock, then a check that the name still leads to the locked file: a save of another
// session may have replaced it in between.
bool ImageOwner::lock_path(struct stat* st, std::string* why) {
    // Another session may rename a new file over the name between the open and the lock. The lock
    // then sits on the old inode and guards nothing, so it is dropped and the name opened afresh,
    // eight times at most.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Open for reading too, because the content and later the backup are read through this
        // same descriptor. O_NONBLOCK keeps the open from waiting should the name have become a
        // pipe.
        int wfd = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (wfd < 0) {
            *why = std::string("it cannot be opened for writing: ") + std::strerror(errno);
            return false;
        }
        // A refused lock is not retried: its holder is another writer, which may keep it for long.
        if (!lock_file(wfd)) {
            ::close(wfd);
            *why = "another session has it open for writing";
            return false;
        }
        struct stat locked {}, now {};
        if (::fstat(wfd, &locked) == 0 && ::stat(path_.c_str(), &now) == 0 && same_file(locked, now)) {
            // From here the member owns the descriptor, and `st` describes the very inode that is
            // locked.
            lock_fd_ = wfd;
            *st = locked;
            return true;
        }
        ::close(wfd);
    }
    *why = "it kept being replaced while it was loaded";
    return false;
}

// Opens the image for reading, then tries to swap that descriptor for a locked, writable one.
// Failing to get the lock does not fail the load: the content is still read, and the reason ends
// up in protect_reason_.
bool ImageOwner::load(const std::string& name, const OwnerOptions& o, std::size_t cap, std::string* content,
                      std::string* error) {
    kind_ = Kind::IMAGE;
    name_ = name;
    opt_ = o;
    struct stat lst {};
    if (::lstat(name.c_str(), &lst) != 0) {
        *error = shown(name) + ": " + std::strerror(errno);
        return false;
    }
    path_ = name;
    if (S_ISLNK(lst.st_mode)) {  // resolved once: every save goes to the same target
        path_ = resolve(name, error);
        if (path_.empty()) return false;
    }
    struct stat st {};
    if (o.folder) {  // read by its own reader, never replaced: its changes go beside it
        if (::stat(path_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            *error = shown(name) + ": not a folder";
            return false;
        }
        content->clear();
        // The folder's stat is kept for its mode, from which new_copy_mode() works out the mode of
        // files made beside it.
        known_ = st;
        exists_ = true;
        replaces_ = false;
        writable_ = o.want_write;
        run_.note(path_, what_, false);  // never written itself
        return true;
    }
    // Read-only at first, so that an image the user may not change still loads.
    int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        *error = shown(name) + ": " + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return false;
    }
    if (S_ISREG(st.st_mode)) cap = std::min(cap, image_read_cap(fd));
    // Both refusals go through read_regular for their wording. Should that read succeed after all,
    // the load still fails, with a line of its own.
    if (!S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) > cap) {
        bool ok = read_regular(fd, st, shown(name), cap, content, error);  // says which of the two
        ::close(fd);
        if (ok) *error = shown(name) + ": not readable";
        return false;
    }
    std::string why;
    if (o.want_write) {
        // A file that already has another use in this run is not locked or saved here as well; the
        // reason names that other use.
        const std::string other = run_.at(path_, true, true);
        why = other.empty() ? unchangeable_reason(st) : "it is also " + other + ", which saves it";
        struct stat locked {};
        if (why.empty() && lock_path(&locked, &why)) {
            ::close(fd);
            // The content must come from the locked descriptor, since the name may have been
            // replaced between the two opens. The stat changes with it, so that known_ describes
            // the bytes read.
            fd = lock_fd_;
            st = locked;
        }
    }
    const bool ok = read_regular(fd, st, shown(name), cap, content, error);
    // Without a lock lock_fd_ is -1 and the reading descriptor is closed; with one they are the
    // same and it stays open.
    if (fd != lock_fd_) ::close(fd);
    if (!ok) return false;
    known_ = st;
    exists_ = true;
    writable_ = o.want_write && lock_fd_ >= 0;
    // Protection the user asked for is no refusal, so it leaves the reason empty.
    if (o.want_write && !writable_) protect_reason_ = why;
    run_.note(path_, what_, writable_);
    return true;
}

// Where claim() and plan_target() report an error, a refusal here just turns writable_ off, and
// the image stays loaded as write-protected.
void ImageOwner::plan_saves(bool replaced, std::uint64_t bytes, const std::vector<std::string>& beside) {
    replaces_ = replaced;
    if (!writable_) return;
    std::string why;
    SaveTrial t;
    const std::string bak = path_ + ".bak";
    if (replaced) {
        struct stat bst {};
        const bool bak_exists = ::lstat(bak.c_str(), &bst) == 0;
        if (nlink_t others = other_names(path_, known_)) why = names_reason(others);
        if (why.empty() && opt_.backup) {
            const std::string other = run_.at(bak, false);
            if (!other.empty())
                why = "no backup can be made: " + shown(bak) + " is " + other;
            else if (bak_exists && !S_ISREG(bst.st_mode) && !S_ISLNK(bst.st_mode))
                why = "no backup can be made: " + shown(bak) + " is " + file_kind(bst) +
                      " (move it away, or --no-backup)";
        }
        if (why.empty()) why = cannot_rename_over(path_);
        t.path = path_;
        if (opt_.backup) {
            t.beside.push_back(bak);
            if (bak_exists) t.replaced.push_back(bak);
            // The backup is a copy of the image as it stands, so the first save writes that many
            // bytes besides its own content.
            t.first_bytes = size();
            t.backup_named = true;
        }
        // Tried with no less than the present size: for an image of 737280 bytes and saves of
        // 368640, the trial uses 737280.
        t.bytes = std::max(bytes, size());
    } else {
        release_lock();  // the file itself is never written
        // No file beside the image is planned, so there is nothing to try and the image stays
        // writable.
        if (beside.empty()) return;
        t.path = beside.front();
        t.bytes = bytes;
    }
    t.beside.insert(t.beside.end(), beside.begin(), beside.end());
    if (why.empty()) why = try_saves(t);
    if (!why.empty()) {
        // From now on save() returns false at its first test, without making a recovery file.
        writable_ = false;
        protect_reason_ = why;
        release_lock();
        return;
    }
    // Reached once the trial has passed, so a refused image neither books its backup name nor has
    // old temporary files cleared.
    std::vector<std::string> names = beside;
    if (replaced) {
        names.push_back(path_);
        if (opt_.backup) {
            names.push_back(bak);
            run_.note(bak, "the backup of " + what_);
        }
    }
    remove_stale_temps(names);
}

// Checks and locks an existing target without reading it; a free name leaves exists_ false, which
// makes the first save create the file. The names are booked after every check has passed.
bool ImageOwner::claim(const std::string& name, const OwnerOptions& o, std::string* error) {
    kind_ = Kind::TARGET;
    name_ = name;
    opt_ = o;
    path_ = name;
    new_mode_ = new_file_mode();
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0) {
        // ENOENT means the name is free; any other failure leaves it unknown what is there, so the
        // claim is refused.
        if (errno != ENOENT) {
            *error = shown(name) + ": " + std::strerror(errno);
            return false;
        }
    } else {
        if (S_ISLNK(st.st_mode)) {
            path_ = resolve(name, error);
            if (path_.empty()) return false;
            // `st` still describes the link itself, so it is taken again from the target before
            // the type is judged.
            if (::stat(path_.c_str(), &st) != 0) {
                *error = shown(name) + ": " + std::strerror(errno);
                return false;
            }
        }
        if (!S_ISREG(st.st_mode)) {
            *error = shown(name) + ": not written: it is " + file_kind(st) + ", not an image file";
            return false;
        }
        exists_ = true;
    }
    std::string why;
    const std::string other = run_.at(path_);
    if (!other.empty()) why = "it is " + other;
    if (why.empty() && exists_) {
        why = unchangeable_reason(st);
        if (why.empty())
            if (nlink_t others = other_names(path_, st)) why = names_reason(others);
        struct stat locked {};
        // known_ comes from the locked descriptor, not from the earlier stat, because the file may
        // have been replaced since.
        if (why.empty() && lock_path(&locked, &why)) known_ = locked;
    }
    const std::string bak = path_ + ".bak";
    if (why.empty() && exists_ && opt_.backup) {
        const std::string bak_other = run_.at(bak, false);
        struct stat bst {};
        if (!bak_other.empty())
            why = "no backup can be made: " + shown(bak) + " is " + bak_other;
        else if (::lstat(bak.c_str(), &bst) == 0 && !S_ISREG(bst.st_mode) && !S_ISLNK(bst.st_mode))
            why = "no backup can be made: " + shown(bak) + " is " + file_kind(bst) + " (move it away, or --no-backup)";
    }
    if (!why.empty()) {
        *error = shown(name) + ": not written: " + why;
        // The lock may already be held when the backup's name is what stands in the way.
        release_lock();
        return false;
    }
    writable_ = true;
    run_.note(path_, what_);
    if (exists_ && opt_.backup) run_.note(bak, "the backup of " + what_);
    remove_stale_temps({path_, bak});
    return true;
}

bool ImageOwner::plan_target(std::uint64_t bytes, const std::vector<std::string>& beside, std::string* error) {
    SaveTrial t;
    t.path = path_;
    // size() is 0 for a file not there yet, so `bytes` alone counts then.
    t.bytes = std::max(bytes, size());
    std::string why;
    if (exists_) {
        why = cannot_rename_over(path_);
        if (opt_.backup) {
            const std::string bak = path_ + ".bak";
            struct stat bst {};
            t.beside.push_back(bak);
            if (::lstat(bak.c_str(), &bst) == 0) t.replaced.push_back(bak);
            t.first_bytes = size();
            t.backup_named = true;
        }
    }
    t.beside.insert(t.beside.end(), beside.begin(), beside.end());
    if (why.empty()) why = try_saves(t);
    if (!why.empty()) {
        *error = shown(name_) + ": not written: " + why;
        // Clearing this makes a later save() refuse at once, even though claim() had succeeded.
        writable_ = false;
        release_lock();
        return false;
    }
    remove_stale_temps(beside);
    return true;
}

// Chooses and books a name but makes no file; that happens at the first save. `like` is kept as a
// plain pointer and read then, so it must live until that save.
bool ImageOwner::create(const std::string& stem, const std::string& ext, const ImageOwner* like, mode_t mode) {
    kind_ = Kind::NEW;
    stem_ = stem;
    ext_ = ext;
    like_ = like;
    new_mode_ = mode;
    path_ = name_ = run_.free_name(stem, ext);
    if (path_.empty()) {
        protect_reason_ = "every name from " + shown(stem + ext) + " to " + shown(stem + "-99" + ext) + " is taken";
        return false;
    }
    run_.note(path_, what_);
    remove_stale_temps({path_});
    writable_ = true;
    return true;
}

MetadataSource ImageOwner::metadata_source() const { return MetadataSource{lock_fd_, path_}; }

// A copy made from this file (beside it, or its backup) has its mode: a folder's gives the
// read and write bits of its files.
mode_t ImageOwner::new_copy_mode() const {
    if (!exists_) return new_mode_;
    // The masks drop the execute bits a folder has: 0755 under a umask of 022 gives 0644, and 0700
    // gives 0600. A file's mode is passed on whole, so 0640 stays 0640.
    return S_ISDIR(known_.st_mode) ? (known_.st_mode & 0666 & new_file_mode()) : (known_.st_mode & 07777);
}

// Asks about the name, not the locked descriptor: a file renamed over the name would leave the
// descriptor on the old inode, looking unchanged.
bool ImageOwner::still_ours(std::string* why) const {
    struct stat now {};
    if (::stat(path_.c_str(), &now) != 0) {
        *why = std::string("it is gone: ") + std::strerror(errno);
        return false;
    }
    if (!unchanged(now, known_)) {
        *why = "another program changed it during the session";
        return false;
    }
    return true;
}

// Copies the file through the locked descriptor, before save() replaces it. On failure the file is
// left alone and save() turns to the recovery file.
bool ImageOwner::make_backup(std::string* why) {
    const std::string bak = path_ + ".bak";
    std::string copy, error;
    if (!read_regular(lock_fd_, known_, shown(name_), static_cast<std::size_t>(known_.st_size), &copy, &error)) {
        *why = "it cannot be read back";
        return false;
    }
    struct stat old {};
    // Must be asked before the replace, after which the name exists in either case; exit_lines()
    // tells the user of the older backup.
    const bool older = ::lstat(bak.c_str(), &old) == 0;
    ReplaceOptions ro;
    ro.mode = known_.st_mode & 07777;
    const MetadataSource from = metadata_source();
    ro.metadata = &from;
    Replaced r;
    std::string note;
    int err = 0;
    if (!replace_file(bak, copy, ro, &r, &error, &err, &note)) {
        *why = std::strerror(err);
        return false;
    }
    backup_made_ = true;
    backup_replaced_older_ = older;
    backup_fd_ = r.fd;  // locked for the session, as the file it keeps
    backup_st_ = r.st;
    if (!note.empty()) metadata_note_ = note;
    // A backup that was a second name of the file is gone now, which moves the file's
    // status time and nothing else.
    struct stat now {};
    // The new stat is adopted only if inode, size and modification time all agree, so that a write
    // by another program is not taken for the effect of the backup.
    if (::fstat(lock_fd_, &now) == 0 && same_file(now, known_) && now.st_size == known_.st_size &&
        now.st_mtim.tv_sec == known_.st_mtim.tv_sec && now.st_mtim.tv_nsec == known_.st_mtim.tv_nsec)
        known_ = now;
    return true;
}

// The steps run in a fixed order: check that the name is unchanged, make the backup, then replace.
// Any failure goes to recover() with its reason, and the result is false even if the recovery file
// was written.
bool ImageOwner::save(const std::string& content, const std::string& ext) {
    if (!writable_) return false;
    std::string why;
    if (failed_) {  // once a save failed, the session goes on in the recovery file
        recover(content, ext, why);
        return false;
    }
    if (exists_ && !still_ours(&why)) {
        recover(content, ext, why);
        return false;
    }
    // A file the session named itself gets no backup, and backup_made_ keeps later saves from
    // overwriting the first copy with the session's own content.
    if (exists_ && kind_ != Kind::NEW && opt_.backup && !backup_made_ && !make_backup(&why)) {
        recover(content, ext, "no backup could be made: " + why);
        return false;
    }
    for (int attempt = 0;; ++attempt) {
        ReplaceOptions ro;
        // Declared outside the branches because ro.metadata points at it until replace_file
        // returns.
        MetadataSource from;
        if (exists_) {
            ro.mode = known_.st_mode & 07777;
            from = metadata_source();
            ro.metadata = &from;
        } else if (like_ && like_->exists_ && !S_ISDIR(like_->known_.st_mode)) {
            ro.mode = like_->new_copy_mode();  // a copy of that file: its mode, ACL and attributes
            from = like_->metadata_source();
            ro.metadata = &from;
        } else {
            // A folder, or a file not written yet, lends just its permission bits, cut down by
            // new_mode_: 0644 with a new_mode_ of 0600 gives 0600.
            ro.mode = like_ ? (like_->new_copy_mode() & new_mode_) : new_mode_;
        }
        // A file not there at the start must still be absent; if the name was taken since, this
        // yields EEXIST instead of overwriting it.
        ro.create_only = !exists_;
        Replaced r;
        std::string error, note;
        int err = 0;
        if (replace_file(path_, content, ro, &r, &error, &err, &note)) {
            if (!note.empty()) metadata_note_ = note;
            release_lock();  // the lock is already held on the new file
            // The old descriptor is closed first, or overwriting the member would leak it. It had
            // to stay open until now, as the metadata source refers to it.
            lock_fd_ = r.fd;
            known_ = r.st;
            exists_ = true;
            written_ = true;
            return true;
        }
        // A name this session chose was taken in the meantime: the next free one.
        if (err == EEXIST && kind_ == Kind::NEW && attempt < 8) {
            const std::string next = run_.free_name(stem_, ext_);
            if (!next.empty()) {
                path_ = name_ = next;
                run_.note(path_, what_);
                continue;
            }
        }
        why = err == EEXIST ? "another program made a file of that name during the session" : std::strerror(err);
        recover(content, ext, why);
        return false;
    }
}

// Later saves reuse the same recovery owner and so replace the same file with newer content. The
// folder is made each time, in case it was removed meanwhile.
void ImageOwner::recover(const std::string& content, const std::string& ext, const std::string& why) {
    // The first cause is kept; later calls arrive with an empty or secondary reason.
    if (!failed_) failure_ = why;
    failed_ = true;
    if (!recovery_allowed_) return;
    const std::string folder = recovery_folder();
    if (!make_folders(folder)) {
        recovery_error_ = shown(folder) + ": " + std::strerror(errno);
        return;
    }
    if (!recovery_) {
        char stamp[32];
        std::time_t now = std::time(nullptr);
        std::tm tm {};
        ::localtime_r(&now, &tm);
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
        std::string base = base_of_path(path_);
        // Leaves room under a usual limit of 255 bytes: 200, a 16-byte stamp with its dash and 8
        // for a seven-digit process number make 224. The temporary name adds 14, which leaves 17
        // for a number and the extension.
        if (base.size() > 200) base.resize(200);
        auto r = std::make_unique<ImageOwner>(run_, "the recovery file of " + what_);
        // Without this, a recovery file that cannot be saved would start a recovery of its own,
        // and so on without end.
        r->without_recovery();
        // Never readable by more than the file it stands for.
        const mode_t own = mode();
        // An original of 0640 under a umask of 022 gives 0640, and one of 0600 gives 0600. With no
        // file yet, mode() is 0 and the umask alone decides.
        const mode_t allowed = new_file_mode() & (own ? own : 0666);
        if (!r->create(folder + "/" + base + "-" + stamp + "-" + std::to_string(::getpid()), ext, nullptr, allowed)) {
            recovery_error_ = r->protect_reason();
            return;
        }
        // Stored only once a name was found, so after a failure the next save tries again with a
        // fresh stamp.
        recovery_ = std::move(r);
    }
    // A success clears an earlier error, because the file now holds the newest content.
    if (recovery_->save(content, ext))
        recovery_error_.clear();
    else
        recovery_error_ = recovery_->failure();
}

// written_ is needed too: a file that was merely loaded would also compare as unchanged.
bool ImageOwner::written_and_kept() const {
    struct stat now {};
    return written_ && ::stat(path_.c_str(), &now) == 0 && unchanged(now, known_);
}

// Looks at the files again when called, so a backup or recovery file that has changed since is
// reported as such and not as kept.
std::vector<std::string> ImageOwner::exit_lines() const {
    std::vector<std::string> out;
    const std::string n = shown(name_);
    if (backup_made_) {
        const std::string bak = path_ + ".bak";
        struct stat now {};
        if (::stat(bak.c_str(), &now) == 0 && unchanged(now, backup_st_))
            out.push_back(n + ": the file " + (kind_ == Kind::IMAGE ? "as it was before this session" : "it replaced") +
                          " is kept as " + shown(bak) +
                          (backup_replaced_older_ ? " (it replaced an older " + shown(base_of_path(bak)) + ")" : ""));
        else
            out.push_back(n + ": the backup this session made of it, " + shown(bak) +
                          ", has since been changed or removed by another program");
    }
    // With recovery switched off no line is given here; the caller has failure() to report.
    if (failed_ && recovery_allowed_) {
        if (recovery_error_.empty() && recovery_ && recovery_->written_and_kept())
            out.push_back(n + " could not be saved (" + failure_ + "); the session's disk is saved in " +
                          shown(recovery_->path()));
        else if (recovery_error_.empty() && recovery_)
            out.push_back(n + " could not be saved (" + failure_ + "); the session's disk was saved in " +
                          shown(recovery_->path()) + ", which another program has since changed or removed");
        else
            out.push_back(n + " could not be saved (" + failure_ + "), nor could the recovery file (" +
                          recovery_error_ + "): the session's changes are lost");
    }
    if (!metadata_note_.empty()) out.push_back(n + ": " + metadata_note_);
    return out;
}

}  // namespace pc
