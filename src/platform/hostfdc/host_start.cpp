// Start-up of --fdc host: the refusals, the probe of the chip, and the bridge fitted.
#include "platform/hostfdc/host_start.h"

#include <cstdio>
#include <sys/stat.h>

#include "platform/floppy/floppy_board.h"
#include "platform/hostfdc/bridge.h"
#include "platform/machine/machine.h"
#include "platform/machine/trace.h"

namespace pc {

namespace {

constexpr std::uint8_t RQM = 0x80, DIO = 0x40, CB = 0x10;
// The limit for one wait on the status register, in wall time; POLLING_WAIT_NS bounds the whole
// loop that collects the reset statuses.
constexpr Nanos SETTLE_NS = 50 * NS_PER_MS;
constexpr Nanos RESET_PULSE_NS = 100 * NS_PER_US;
constexpr Nanos POLLING_WAIT_NS = 20 * NS_PER_MS;

// A function-local static is built on first use, so the setter works at any point of start-up.
// Empty stands for the default directory.
std::string& module_dir_slot() {
    static std::string dir;
    return dir;
}

std::string hex3(std::uint16_t v) {
    char t[8];
    std::snprintf(t, sizeof t, "%03Xh", v);
    return t;
}

std::string hex2(std::uint8_t v) {
    char t[8];
    std::snprintf(t, sizeof t, "%02Xh", v);
    return t;
}

// Waits until the status register shows `want` under `mask`; the last value read in *msr.
bool wait_msr(HostPorts& host, std::uint8_t mask, std::uint8_t want, std::uint8_t* msr) {
    const Nanos give_up = host.wall_ns() + SETTLE_NS;
    for (;;) {
        *msr = host.in(HOST_MSR);
        // The status is tested before the clock, so the register is read at least once and a chip
        // that is ready wins even when the process was held up past the deadline.
        if ((*msr & mask) == want) return true;
        if (host.wall_ns() > give_up) return false;
    }
}

// The result bytes of a command just sent, until the chip takes commands again.
int take_answer(HostPorts& host, std::uint8_t* out, int max) {
    const Nanos give_up = host.wall_ns() + SETTLE_NS;
    int n = 0;
    // The count of reads ends the loop for a chip that offers bytes without end: that path
    // continues past the deadline check below. Bytes beyond `max` are still read from the chip,
    // only not stored, so that none is left to block the next command.
    for (int reads = 0; reads < 16;) {
        const std::uint8_t msr = host.in(HOST_MSR);
        if ((msr & (RQM | DIO)) == (RQM | DIO)) {
            const std::uint8_t v = host.in(HOST_DATA);
            ++reads;
            if (n < max) out[n++] = v;
            continue;
        }
        // Ready for input means the end once a byte has come, or when CB is clear and there was no
        // result at all. With CB still set and nothing read, the command is in progress, so the
        // wait goes on.
        if ((msr & (RQM | DIO)) == RQM && (n > 0 || !(msr & CB))) break;
        if (host.wall_ns() > give_up) break;
    }
    // A timeout gives the bytes had so far, possibly none; callers tell failure by comparing the
    // count with what they expect.
    return n;
}

bool exists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

void set_kernel_module_dir(const std::string& dir) { module_dir_slot() = dir; }

std::string floppy_driver_line(const std::string& module_dir) {
    const std::string dir = module_dir + "/floppy";
    if (!exists(dir)) return {};
    // A driver built into the kernel is listed too, without an initstate.
    if (!exists(dir + "/initstate"))
        return "--fdc host: the kernel's floppy driver is built in (" + dir +
               ") and drives the same controller; rmmod floppy cannot unload it: boot a kernel with it as a module";
    return "--fdc host: the kernel's floppy driver is loaded (" + dir +
           ") and drives the same controller: unload it first with rmmod floppy";
}

bool probe_host_fdc(HostPorts& host, std::uint16_t base, std::uint8_t* version, std::string* error) {
    const std::string where = "no floppy controller answers at " + hex3(base);
    std::uint8_t msr = host.in(HOST_MSR);
    if (msr == 0xFF) {
        *error = where + " (its status register reads FFh)";
        return false;
    }
    // A reset, motors off, drive 0, the DMA and interrupt gate low.
    host.out(HOST_DOR, 0x00);
    // DOR bit 2 low holds the chip in reset for this pause. The 04h that follows raises that bit
    // alone, so motors, drive select and the gate in bit 3 stay at zero.
    host.pause(RESET_PULSE_NS);
    host.out(HOST_DOR, 0x04);
    // Under the mask D0h the register must read 80h: ready, direction towards the chip, no command
    // in progress. Only then may a command byte be written.
    if (!wait_msr(host, RQM | DIO | CB, RQM, &msr)) {
        *error = where + " (after a reset its status register reads " + hex2(msr) + ")";
        return false;
    }
    std::uint8_t answer[2] = {};
    host.out(HOST_DATA, 0x10);  // VERSION
    if (take_answer(host, answer, 1) != 1) {
        *error = where + " (no answer to VERSION)";
        return false;
    }
    if (answer[0] != 0x90 && answer[0] != 0x80) {
        *error = where + " (VERSION was answered " + hex2(answer[0]) + ")";
        return false;
    }
    *version = answer[0];
    // The drive-polling statuses of the reset: taken, so that nothing is pending.
    const Nanos until = host.wall_ns() + POLLING_WAIT_NS;
    // Each SENSE INTERRUPT STATUS takes one drive's status, C0h to C3h after a reset, with its
    // cylinder byte. With nothing pending the chip answers the single byte 80h, so fewer than two
    // bytes return, nothing is counted and the loop retries after 1 ms. Getting fewer than four
    // within the time does not fail the probe.
    for (int taken = 0; taken < 4 && host.wall_ns() < until;) {
        if (!wait_msr(host, RQM | DIO | CB, RQM, &msr)) break;
        host.out(HOST_DATA, 0x08);
        if (take_answer(host, answer, 2) == 2 && (answer[0] & 0xC0) != 0x80) ++taken;
        else host.pause(RESET_PULSE_NS * 10);  // not yet: wait a little
    }
    return true;
}

bool fit_host_fdc(Machine& m, std::string* error) {
    const std::uint16_t base = m.options.host_fdc_base;
    std::string why;
    std::unique_ptr<HostPorts> host = host_ports_opener()(base, &why);
    if (!host) {
        *error = why;
        return false;
    }
    // This must precede the probe, which resets the chip and would upset a kernel driver using it.
    // On this and the later refusals `host` is destroyed on return, which gives the I/O ports
    // back.
    const std::string driver =
        floppy_driver_line(module_dir_slot().empty() ? std::string("/sys/module") : module_dir_slot());
    if (!driver.empty()) {
        *error = driver;
        return false;
    }
    std::uint8_t version = 0;
    if (!probe_host_fdc(*host, base, &version, &why)) {
        *error = "--fdc host: " + why;
        return false;
    }
    if (m.trace)
        m.trace->note(m.now(), "host controller at " + hex3(base) + ": VERSION answered " + hex2(version) +
                                   (version == 0x90 ? " (82077AA class)" : " (invalid command: uPD765A class)"));
    FloppyBoard& board = floppy_board(m);
    // Asked for only once a controller has answered, and before `host` is moved into the bridge
    // below, after which it is null. What could not be had is a notice, not a refusal.
    const std::string held = host->hold_real_time();
    if (!held.empty()) board.start_notices.push_back(held);
    if (!m.options.host_write)
        board.start_notices.push_back(
            "--fdc host: the disk in the host's drive is not written: writes and formats answer as from a "
            "write-protected disk (--host-write allows them)");
    auto bridge = std::make_unique<HostFdcBridge>(m, board.dma, std::move(host), base, m.options.host_write);
    // The program sees the controller at these ports whatever `base` is: with 370h, its data
    // register 3F5h stands for the host's 375h. 3F6h is left out, as it belongs to the hard disk
    // controller.
    m.ports.map(0x3F2, 0x3F5, bridge.get());
    m.ports.map(0x3F7, 0x3F7, bridge.get());
    bridge->start();
    // The port map holds the bare pointer; moving the unique_ptr leaves the bridge at the same
    // address, so the mappings stay valid while the machine owns it.
    m.host_fdc = std::move(bridge);
    return true;
}

}  // namespace pc
