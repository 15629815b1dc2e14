// The serial line to a USB flux reader: a character device (a CDC ACM port), raw, with
// reads and writes bounded in time, and the communication reset the reader's protocol
// defines (the line set to 10000 baud, held, then set back).
#pragma once

#include <cstddef>
#include <string>

namespace pc {

enum class GwOpen : unsigned char { OK, NOT_FOUND, PERMISSION, NOT_A_PORT, BUSY, OTHER };

class GwSerial {
public:
    GwSerial() = default;
    GwSerial(const GwSerial&) = delete;
    GwSerial& operator=(const GwSerial&) = delete;
    ~GwSerial() { close(); }

    // Opens `path` raw at 9600 baud. On failure `why` says what happened in one line (for
    // PERMISSION it names the group the device belongs to).
    GwOpen open(const std::string& path, std::string* why);
    void close();
    bool is_open() const { return fd_ >= 0; }
    // True once the device went away (the port hung up or reads fail).
    bool gone() const { return gone_; }

    bool write_all(const std::string& bytes, int timeout_ms);
    // Exactly `n` bytes within `timeout_ms`; false on a time-out or when the device went away.
    bool read_exact(std::size_t n, std::string* out, int timeout_ms);
    // A flux stream up to and including its end byte (0): false when nothing came for
    // `idle_ms` or the device went away.
    bool read_stream(std::string* out, int idle_ms);

    // The communication reset: what is queued either way dropped, the line at 10000 baud for
    // `hold_ms` (a real device looks at its line setting only now and then), back to 9600,
    // and the port closed and opened again. False when the port cannot be opened again.
    bool reset_comms(int hold_ms);

    const std::string& path() const { return path_; }

private:
    int fd_ = -1;
    bool gone_ = false;
    std::string path_;
};

// Sets the line rate of terminal `fd`, any rate (not only the standard ones).
bool gw_set_line_rate(int fd, int baud);

}  // namespace pc
