// An arbitrary line rate (10000 baud is not among the standard ones): the kernel's second
// terminal settings call, whose structure the C library's terminal header does not declare,
// so this file includes the kernel's header alone.
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace pc {

bool gw_set_line_rate(int fd, int baud) {
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0) return false;
    t.c_cflag &= ~static_cast<tcflag_t>(CBAUD);
    t.c_cflag |= BOTHER;
    t.c_ispeed = static_cast<speed_t>(baud);
    t.c_ospeed = static_cast<speed_t>(baud);
    return ioctl(fd, TCSETS2, &t) == 0;
}

}  // namespace pc
