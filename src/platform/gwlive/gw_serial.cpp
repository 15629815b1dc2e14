// The serial line to a flux reader; see gw_serial.h.
#include "platform/gwlive/gw_serial.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace pc {

namespace {

// Moves bytes over a non-blocking terminal, waiting in poll. The read and write methods try the
// system call first and wait only when it yields nothing. A hard error or hang-up sets gone_,
// after which they fail at once until open() clears it; a time-out leaves gone_ alone. open() must
// succeed before any transfer, and reset_comms() ends by going through close() and open() again.
// Deadlines use the steady clock, so a change of the system time does not move them.
long long now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Empty when the path cannot be examined, which drops the hint from the message; a group without a
// name is given by number.
std::string group_of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    const struct group* g = ::getgrgid(st.st_gid);
    return g ? g->gr_name : std::to_string(st.st_gid);
}

}  // namespace

// fd_ is set only at the very end, so a failure leaves the port closed, though path_ already holds
// the new path.
GwOpen GwSerial::open(const std::string& path, std::string* why) {
    close();
    path_ = path;
    gone_ = false;
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Kept at once, since the calls below may change errno.
        const int e = errno;
        if (e == ENOENT || e == ENXIO || e == ENODEV) {
            if (why) *why = path + ": no such device";
            return GwOpen::NOT_FOUND;
        }
        if (e == EACCES || e == EPERM) {
            const std::string g = group_of(path);
            if (why)
                *why = path + ": no permission to use the device" +
                       (g.empty() ? std::string() : "; join the group " + g + " (usermod -aG " + g +
                                                        " USER, then log in again)");
            return GwOpen::PERMISSION;
        }
        if (e == EBUSY) {
            if (why) *why = path + ": the device is in use by another program";
            return GwOpen::BUSY;
        }
        if (why) *why = path + ": " + std::strerror(e);
        return GwOpen::OTHER;
    }
    struct termios t {};
    if (::tcgetattr(fd, &t) != 0) {
        ::close(fd);
        if (why) *why = path + ": not a serial port";
        return GwOpen::NOT_A_PORT;
    }
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    // With both at zero a read returns at once when nothing is queued. The read loops take a count
    // of 0 as nothing yet, not as the end.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    ::cfsetispeed(&t, B9600);
    ::cfsetospeed(&t, B9600);
    ::tcsetattr(fd, TCSANOW, &t);
    fd_ = fd;
    return GwOpen::OK;
}

void GwSerial::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool GwSerial::write_all(const std::string& bytes, int timeout_ms) {
    if (fd_ < 0 || gone_) return false;
    // One deadline for the whole write, however many pieces it takes; on a time-out some bytes may
    // already have gone out.
    const long long end = now_ms() + timeout_ms;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            gone_ = true;
            return false;
        }
        const long long left = end - now_ms();
        if (left <= 0) return false;
        struct pollfd p {fd_, POLLOUT, 0};
        ::poll(&p, 1, static_cast<int>(left));
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
            gone_ = true;
            return false;
        }
    }
    return true;
}

bool GwSerial::read_exact(std::size_t want, std::string* out, int timeout_ms) {
    out->clear();
    if (fd_ < 0 || gone_) return false;
    const long long end = now_ms() + timeout_ms;
    char buf[4096];
    while (out->size() < want) {
        // Asks for no more than is still wanted, so whatever follows stays queued for the next
        // call.
        const ssize_t n = ::read(fd_, buf, std::min(sizeof buf, want - out->size()));
        if (n > 0) {
            out->append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            gone_ = true;
            return false;
        }
        const long long left = end - now_ms();
        if (left <= 0) return false;
        struct pollfd p {fd_, POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(left));
        // A hang-up with data still waiting is not final: those bytes are read first.
        if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(p.revents & POLLIN)) {
            gone_ = true;
            return false;
        }
    }
    return true;
}

bool GwSerial::read_stream(std::string* out, int idle_ms) {
    out->clear();
    if (fd_ < 0 || gone_) return false;
    std::string chunk(1 << 16, '\0');
    while (true) {
        const ssize_t n = ::read(fd_, chunk.data(), chunk.size());
        if (n > 0) {
            out->append(chunk.data(), static_cast<std::size_t>(n));
            // The end byte is the only zero a stream holds.
            if (out->back() == '\0') return true;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            gone_ = true;
            return false;
        }
        struct pollfd p {fd_, POLLIN, 0};
        // Each poll waits the full idle_ms again, so a stream may last any length of time while
        // bytes keep coming. An interrupted poll gives -1 with no events and just goes round
        // again.
        const int r = ::poll(&p, 1, idle_ms);
        if (r == 0) return false;
        if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(p.revents & POLLIN)) {
            gone_ = true;
            return false;
        }
    }
}

bool GwSerial::reset_comms(int hold_ms) {
    if (fd_ < 0) return false;
    ::tcflush(fd_, TCOFLUSH);
    // 10000 is not one of the standard termios rates, so it cannot be set with a constant as
    // open() does for 9600.
    gw_set_line_rate(fd_, 10000);
    std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms));
    gw_set_line_rate(fd_, 9600);
    ::tcflush(fd_, TCIFLUSH);
    const std::string p = path_;
    close();
    return open(p, nullptr) == GwOpen::OK;
}

}  // namespace pc
