// Reading a keys file (see keys_file.h).
#include "platform/app/keys_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "platform/app/stop_signals.h"
#include "platform/formats/bounded_input.h"

namespace pc {

// Gets a descriptor and its stat data from either source, then chooses the way of reading by file
// type. On failure the text may hold what was read so far.
bool read_keys_file(const std::string& name, std::string* text, std::string* error) {
    struct stat st {};
    // "-" is standard input, read through a descriptor of its own that is closed here.
    const bool standard_input = name == "-";
    const std::string path = standard_input ? "- (standard input)" : name;
    int fd = -1;
    if (standard_input) {
        // The duplicate lets the close at the end apply to both sources while the process keeps
        // its own standard input open.
        fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            *error = "--keys-file - (standard input): " + std::string(std::strerror(errno));
            // The message is built before this close, which could change errno.
            if (fd >= 0) ::close(fd);
            return false;
        }
    } else {
        fd = open_input(name, &st, error);
    }
    if (fd < 0) {
        *error = "--keys-file " + *error;
        return false;
    }
    bool ok = false;
    if (S_ISREG(st.st_mode)) {
        ok = read_regular(fd, st, path, KEYS_FILE_CAP, text, error);
        if (!ok) *error = "--keys-file " + *error;
    } else if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode)) {
        // A pipe (or a terminal, /dev/null) is read as its writer goes on, until it ends.
        text->clear();
        char buf[65536];
        for (;;) {
            if (stop_signal) {
                *error = "--keys-file " + path + ": stopped while waiting for the keys";
                break;
            }
            pollfd p{fd, POLLIN, 0};
            // The 100 ms timeout brings the loop back to the stop flag even when no data comes.
            int r = ::poll(&p, 1, 100);
            if (r < 0 && errno != EINTR) {
                *error = "--keys-file " + path + ": " + std::strerror(errno);
                break;
            }
            // A timeout or an interrupted poll has nothing to read yet; the flag is checked again
            // first.
            if (r <= 0) continue;
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n < 0) {
                *error = "--keys-file " + path + ": " + std::strerror(errno);
                break;
            }
            if (n == 0) {
                // Zero bytes from a FIFO mean the end only once poll reports a hang-up, since a
                // FIFO that no writer has opened yet also reads as empty. For the other kinds zero
                // bytes are the end.
                if ((p.revents & POLLHUP) || !S_ISFIFO(st.st_mode)) {
                    ok = true;
                    break;
                }
                continue;  // no writer yet
            }
            // Checked before appending, so the text never grows past the cap; exactly
            // KEYS_FILE_CAP bytes are still accepted.
            if (text->size() + static_cast<std::size_t>(n) > KEYS_FILE_CAP) {
                *error = "--keys-file " + path + ": too large (at most 64 MiB)";
                break;
            }
            text->append(buf, static_cast<std::size_t>(n));
        }
    } else {
        *error = "--keys-file " + path + ": not a file of keys (" + file_kind(st) + ")";
    }
    ::close(fd);
    return ok;
}

}  // namespace pc
