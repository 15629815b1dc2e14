// I/O port access for the bridge: in/out instructions after ioperm(2) granted the ports.
#include "platform/hostfdc/io_ports.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define DISKLENS_HAVE_IO_PORTS 1
#endif

namespace pc {

namespace {

#ifdef DISKLENS_HAVE_IO_PORTS
class IoPorts : public HostPorts {
public:
    explicit IoPorts(std::uint16_t base) : base_(base) {}
    ~IoPorts() override {
        ioperm(base_ + HOST_DOR, 4, 0);
        ioperm(base_ + HOST_DIR, 1, 0);
    }
    std::uint8_t in(int reg) override { return inb(static_cast<unsigned short>(base_ + reg)); }
    void out(int reg, std::uint8_t value) override { outb(value, static_cast<unsigned short>(base_ + reg)); }
    Nanos wall_ns() override {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return static_cast<Nanos>(t.tv_sec) * NS_PER_S + t.tv_nsec;
    }
    void pause(Nanos ns) override {
        timespec t{static_cast<time_t>(ns / NS_PER_S), static_cast<long>(ns % NS_PER_S)};
        nanosleep(&t, nullptr);
    }
    std::string hold_real_time() override;

private:
    std::uint16_t base_;
};
#endif

#ifdef DISKLENS_HAVE_IO_PORTS
// A byte comes every 16 us at 500 kbit/s with no FIFO to hold the next: the polling loop
// must not be preempted or paged out.
std::string IoPorts::hold_real_time() {
    std::string missing;
    sched_param sp{};
    sp.sched_priority = sched_get_priority_min(SCHED_FIFO) + 9;
    if (sched_setscheduler(0, SCHED_FIFO, &sp) != 0)
        missing = std::string("real-time priority (") + std::strerror(errno) + ")";
    // Locked memory only where future allocations cannot then fail against the limit.
    rlimit lim{};
    const bool unlimited = getrlimit(RLIMIT_MEMLOCK, &lim) == 0 && lim.rlim_cur == RLIM_INFINITY;
    std::string lock;
    if (geteuid() != 0 && !unlimited) lock = "locked memory (RLIMIT_MEMLOCK is limited)";
    else if (mlockall(MCL_CURRENT | MCL_FUTURE) != 0) lock = std::string("locked memory (") + std::strerror(errno) + ")";
    if (!lock.empty()) missing += (missing.empty() ? "" : " and ") + lock;
    if (missing.empty()) return {};
    return "--fdc host: no " + missing +
           ": data bytes may come too late for the chip (an overrun, OR in ST1) while the host is busy";
}
#endif

std::string port_range(std::uint16_t base) {
    char text[64];
    std::snprintf(text, sizeof text, "%03Xh-%03Xh and %03Xh", base + HOST_DOR, base + HOST_DATA, base + HOST_DIR);
    return text;
}

}  // namespace

std::unique_ptr<HostPorts> open_io_ports(std::uint16_t base, std::string* error) {
#ifdef DISKLENS_HAVE_IO_PORTS
    // The DOR, status/rate and data registers, and the DIR/CCR: not base + 6, which
    // belongs to the hard disk controller.
    if (ioperm(base + HOST_DOR, 4, 1) == 0 && ioperm(base + HOST_DIR, 1, 1) == 0)
        return std::make_unique<IoPorts>(base);
    const int why = errno;
    ioperm(base + HOST_DOR, 4, 0);
    *error = "--fdc host: cannot have the ports " + port_range(base) + " (" + std::strerror(why) + ")" +
             (why == EPERM ? ": run as root or with CAP_SYS_RAWIO" : ": this system gives no port access");
    return nullptr;
#else
    *error = "--fdc host: this processor has no I/O ports (" + port_range(base) + ")";
    return nullptr;
#endif
}

static HostPortsOpener& opener_slot() {
    static HostPortsOpener opener;
    return opener;
}

const HostPortsOpener& host_ports_opener() {
    static const HostPortsOpener io = open_io_ports;
    return opener_slot() ? opener_slot() : io;
}

void set_host_ports_opener(HostPortsOpener opener) { opener_slot() = std::move(opener); }

}  // namespace pc
