// The bridge to the host's own floppy controller (see bridge.h).
#include "platform/hostfdc/bridge.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "platform/machine/machine.h"
#include "platform/machine/trace.h"

namespace pc {

namespace {

constexpr std::uint8_t RQM = 0x80, DIO = 0x40, NDM = 0x20, CB = 0x10;
constexpr std::uint8_t DOR_RESET_OFF = 0x04, DOR_GATE = 0x08;
constexpr int IRQ_LINE = 6;
constexpr int DMA_CHANNEL = 2;

constexpr Nanos EXECUTION_STEP_NS = 4 * NS_PER_US;  // under a byte time at 1 Mbit/s
constexpr Nanos SENSE_STEP_NS = 100 * NS_PER_US;    // a seek or reset outstanding
constexpr Nanos IDLE_STEP_NS = NS_PER_MS;           // nothing to watch: only the pacing
constexpr Nanos PAUSE_STEP_NS = 200 * NS_PER_US;
constexpr Nanos RESULT_WAIT_NS = 50 * NS_PER_MS;    // a chip answers within microseconds
constexpr Nanos READY_WAIT_NS = 10 * NS_PER_MS;
constexpr Nanos RESET_STATUS_WAIT_NS = 100 * NS_PER_MS;
constexpr Nanos SEEK_WAIT_NS = 10 * NS_PER_S;
constexpr int PUMP_BYTES = 64;  // bytes moved at most per service, so nothing runs unbounded
constexpr int RESULT_BYTES = 16;

bool data_kind(HostCommandKind k) {
    return k == HostCommandKind::DATA || k == HostCommandKind::WRITE || k == HostCommandKind::FORMAT;
}

}  // namespace

HostFdcBridge::HostFdcBridge(Machine& m, Dma8237& dma, std::unique_ptr<HostPorts> host, std::uint16_t base,
                             bool writes_allowed)
    : m_(m), dma_(dma), host_(std::move(host)), base_(base), writes_(writes_allowed), poll_([this] { poll_fire(); }) {}

HostFdcBridge::~HostFdcBridge() {
    // The drive is not left turning: motors off, the chip out of reset.
    host_->out(HOST_DOR, static_cast<std::uint8_t>((dor_ & 0x03) | DOR_RESET_OFF));
}

void HostFdcBridge::start() {
    anchor_wall_ = host_->wall_ns();
    anchor_virtual_ = m_.now();
    m_.wall_clock = [this] { return wall_virtual(); };
    m_.clock.arm(poll_, m_.now() + poll_step());
}

Nanos HostFdcBridge::wall_virtual() { return anchor_virtual_ + (host_->wall_ns() - anchor_wall_); }

// --- host registers ------------------------------------------------------------------------

std::uint8_t HostFdcBridge::host_in(int reg) {
    const std::uint8_t v = host_->in(reg);
    if (m_.trace && (reg != HOST_MSR || v != last_traced_msr_)) {
        if (reg == HOST_MSR) last_traced_msr_ = v;
        char text[32];
        std::snprintf(text, sizeof text, "%03Xh in  %02Xh", base_ + reg, v);
        trace_host(text);
    }
    return v;
}

void HostFdcBridge::host_out(int reg, std::uint8_t value) {
    host_->out(reg, value);
    if (m_.trace) {
        char text[32];
        std::snprintf(text, sizeof text, "%03Xh out %02Xh", base_ + reg, value);
        trace_host(text);
    }
}

void HostFdcBridge::trace_host(const std::string& what) {
    const Nanos w = wall_virtual();
    char at[48];
    std::snprintf(at, sizeof at, " (wall %" PRId64 ".%03d us)", w / NS_PER_US, static_cast<int>(w % NS_PER_US));
    m_.trace->note(m_.now(), "host " + what + at);
}

// --- the program's side ----------------------------------------------------------------------

std::uint8_t HostFdcBridge::read(std::uint16_t port) {
    switch (port) {
    case 0x3F2: return dor_;
    case 0x3F4: service(); return shown_msr();
    case 0x3F5: service(); return read_data();
    case 0x3F7: return host_in(HOST_DIR);
    default: return 0xFF;
    }
}

void HostFdcBridge::write(std::uint16_t port, std::uint8_t value) {
    switch (port) {
    case 0x3F2: write_dor(value); break;
    case 0x3F4: write_dsr(value); break;
    case 0x3F5: service(); write_data(value); break;
    case 0x3F7: host_out(HOST_DIR, value); break;
    default: break;
    }
}

std::uint8_t HostFdcBridge::shown_msr() {
    if (shown_ == Shown::RESULT || shown_ == Shown::CHIP_RESULT) return RQM | DIO | CB;
    if (shown_ == Shown::HELD) return RQM | CB;
    const std::uint8_t real = host_in(HOST_MSR);
    // In DMA mode the execution phase shows CB alone.
    if (work_ == Work::EXECUTION) return static_cast<std::uint8_t>(CB | (real & 0x0F));
    return real;
}

void HostFdcBridge::write_dor(std::uint8_t v) {
    service();
    const bool was_reset = in_reset_;
    dor_ = v;
    host_out(HOST_DOR, static_cast<std::uint8_t>(v & ~DOR_GATE));
    if (!(v & DOR_RESET_OFF)) {
        if (!in_reset_) reset_seen();
        in_reset_ = true;
    } else if (was_reset) {
        in_reset_ = false;
        reset_released();
    }
    update_irq();
}

void HostFdcBridge::write_dsr(std::uint8_t v) {
    service();
    host_out(HOST_MSR, v);
    if (v & 0x80) {  // a software reset, which ends by itself
        reset_seen();
        reset_released();
    }
    update_irq();
}

void HostFdcBridge::reset_seen() {
    if (m_.trace) m_.trace->note(m_.now(), "host reset");
    work_ = Work::IDLE;
    shown_ = Shown::CHIP;
    slots_ = {};
    seeking_ = 0;
    resetting_ = false;
    irq_result_ = irq_status_ = false;
    specified_ = false;
}

void HostFdcBridge::reset_released() {
    resetting_ = true;
    reset_statuses_ = 0;
    const Nanos wall = host_->wall_ns();
    sense_due_wall_ = wall;
    sense_give_up_wall_ = wall + RESET_STATUS_WAIT_NS;
    arm_soon(SENSE_STEP_NS);
}

void HostFdcBridge::write_data(std::uint8_t v) {
    switch (shown_) {
    case Shown::RESULT:
    case Shown::CHIP_RESULT: return;  // a byte in the result phase is ignored
    case Shown::HELD:
        cmd_bytes_[static_cast<std::size_t>(sent_++)] = v;
        if (sent_ == cmd_.bytes) refuse_write();
        return;
    case Shown::CHIP: break;
    }
    if (work_ == Work::EXECUTION) return;  // the chip's data register is the bridge's now
    // A chip that took fewer bytes than the table said (one that did not know the command)
    // waits for a new command: this byte is one, and goes through the write guard.
    if (work_ == Work::COMMAND && (host_in(HOST_MSR) & (RQM | DIO | CB)) != RQM) {
        forward_command_byte(v);
        return;
    }
    work_ = Work::IDLE;
    first_byte(v);
}

void HostFdcBridge::first_byte(std::uint8_t v) {
    const HostCommand c = classify_host_command(v);
    if (host_command_writes(c.kind) && !writes_) {
        cmd_ = c;
        cmd_bytes_[0] = v;
        sent_ = 1;
        shown_ = Shown::HELD;
        if (m_.trace) m_.trace->note(m_.now(), std::string("host: ") + c.name + " not sent (no --host-write)");
        return;
    }
    if (c.kind == HostCommandKind::SENSE_INTERRUPT &&
        std::any_of(slots_.begin(), slots_.end(), [](const Slot& s) { return s.valid; })) {
        answer_from_slot();
        return;
    }
    const std::uint8_t msr = host_in(HOST_MSR);
    if ((msr & (RQM | DIO | CB)) != RQM) {  // the chip takes no command now: it decides
        host_out(HOST_DATA, v);
        return;
    }
    if (data_kind(c.kind) && !specified_) send_own_specify();
    cmd_ = c;
    sent_ = 0;
    work_ = Work::COMMAND;
    forward_command_byte(v);
}

void HostFdcBridge::forward_command_byte(std::uint8_t v) {
    std::uint8_t sent = v;
    if (cmd_bytes_[0] == 0x03 && sent_ == 2) {  // SPECIFY's last byte: non-DMA mode
        sent = specify_non_dma(v);
        specify_ = {cmd_bytes_[1], v};
        specified_ = true;
    }
    cmd_bytes_[static_cast<std::size_t>(sent_++)] = v;
    host_out(HOST_DATA, sent);
    // A first byte the chip does not know is answered at once (80h), whatever the table says.
    if (sent_ == 1 && cmd_.bytes > 1 && (host_in(HOST_MSR) & DIO)) {
        cmd_ = HostCommand{};
        collect_result(false);
        return;
    }
    if (sent_ >= cmd_.bytes) command_sent();
}

bool HostFdcBridge::send_when_ready(std::uint8_t v) {
    const Nanos give_up = host_->wall_ns() + READY_WAIT_NS;
    while ((host_in(HOST_MSR) & (RQM | DIO)) != RQM)
        if (host_->wall_ns() > give_up) return false;
    host_out(HOST_DATA, v);
    return true;
}

// A data command after a reset that no SPECIFY followed: the chip would be in DMA mode.
void HostFdcBridge::send_own_specify() {
    if (m_.trace) m_.trace->note(m_.now(), "host: SPECIFY for non-DMA mode first");
    send_when_ready(0x03) && send_when_ready(specify_[0]) && send_when_ready(specify_non_dma(specify_[1]));
    specified_ = true;
}

void HostFdcBridge::command_sent() {
    using K = HostCommandKind;
    switch (cmd_.kind) {
    case K::NO_RESULT: work_ = Work::IDLE; break;
    case K::SEEK: {
        work_ = Work::IDLE;
        seeking_ = static_cast<std::uint8_t>(seeking_ | (1 << (cmd_bytes_[1] & 3)));
        const Nanos wall = host_->wall_ns();
        sense_due_wall_ = wall;
        sense_give_up_wall_ = wall + SEEK_WAIT_NS;
        arm_soon(SENSE_STEP_NS);
        break;
    }
    case K::SENSE_INTERRUPT:
    case K::SENSE_DRIVE:
    case K::RESULT_ONLY:
    case K::INVALID: collect_result(false); break;
    case K::DATA:
    case K::WRITE:
    case K::FORMAT: {
        work_ = Work::EXECUTION;
        read_last_ = false;
        moved_ = 0;
        tc_ = false;
        tc_sector_left_ = 0;
        beyond_tc_ = 0;
        if (cmd_.kind == K::FORMAT) {
            sector_bytes_ = 4;  // the ID bytes of a sector
        } else if (cmd_.bytes == 9) {
            const int n = cmd_bytes_[5];
            sector_bytes_ = n == 0 ? std::min<int>(cmd_bytes_[8], 128) : 128 << std::min(n, 8);
            if (sector_bytes_ == 0) sector_bytes_ = 1;
        }
        arm_soon(EXECUTION_STEP_NS);
        break;
    }
    }
}

void HostFdcBridge::refuse_write() {
    refused_write_result(cmd_bytes_.data(), cmd_.kind == HostCommandKind::FORMAT, result_.data());
    result_len_ = 7;
    result_pos_ = 0;
    shown_ = Shown::RESULT;
    irq_result_ = true;
    update_irq();
}

void HostFdcBridge::answer_from_slot() {
    for (Slot& s : slots_) {
        if (!s.valid) continue;
        result_[0] = s.st0;
        result_[1] = s.pcn;
        s.valid = false;
        break;
    }
    result_len_ = 2;
    result_pos_ = 0;
    shown_ = Shown::RESULT;
    irq_status_ = false;
    update_irq();
}

std::uint8_t HostFdcBridge::read_data() {
    if (shown_ == Shown::CHIP_RESULT) collect_result(true);
    if (shown_ == Shown::RESULT) {
        const std::uint8_t v = result_[static_cast<std::size_t>(result_pos_++)];
        if (irq_result_) {
            irq_result_ = false;
            update_irq();
        }
        if (result_pos_ >= result_len_) shown_ = Shown::CHIP;
        return v;
    }
    if (shown_ == Shown::HELD || work_ != Work::IDLE) return 0xFF;  // the wrong phase
    return host_in(HOST_DATA);
}

// --- the chip's answers ----------------------------------------------------------------------

int HostFdcBridge::take_result(std::uint8_t* out, int max) {
    const Nanos give_up = host_->wall_ns() + RESULT_WAIT_NS;
    int n = 0;
    for (int reads = 0; reads < RESULT_BYTES;) {
        const std::uint8_t msr = host_in(HOST_MSR);
        if ((msr & (RQM | DIO | NDM)) == (RQM | DIO)) {
            const std::uint8_t v = host_in(HOST_DATA);
            ++reads;
            if (n < max) out[n++] = v;
            continue;
        }
        if ((msr & (RQM | DIO)) == RQM && (n > 0 || !(msr & CB))) break;  // command phase again
        if (host_->wall_ns() > give_up) break;
    }
    return n;
}

// The result phase's bytes, from the chip; `interrupt`: the phase raises IRQ 6 (it has
// already when the chip was found in it).
void HostFdcBridge::collect_result(bool interrupt) {
    const bool raised = shown_ == Shown::CHIP_RESULT;
    const int n = take_result(result_.data(), static_cast<int>(result_.size()));
    work_ = Work::IDLE;
    if (n == 0) {
        shown_ = Shown::CHIP;
        return;
    }
    int len = n;
    if (data_kind(cmd_.kind) && n == 6 && read_last_) {
        // The chip entered its result phase (an overrun) between the status read that showed
        // a data byte and the read of it: that "data byte" was ST0.
        std::copy_backward(result_.begin(), result_.begin() + n, result_.begin() + n + 1);
        result_[0] = last_read_;
        len = 7;
        if (m_.trace) m_.trace->note(m_.now(), "host: the last data byte read was the result's ST0");
    }
    if (cmd_.kind == HostCommandKind::SENSE_DRIVE && !writes_) result_[0] |= 0x40;  // WP
    // The program's own SENSE INTERRUPT STATUS took a status the bridge was waiting for.
    if (cmd_.kind == HostCommandKind::SENSE_INTERRUPT && n == 2 && (result_[0] & 0xC0) != 0x80) {
        seeking_ = static_cast<std::uint8_t>(seeking_ & ~(1 << (result_[0] & 3)));
        if (resetting_ && ++reset_statuses_ == 4) resetting_ = false;
    }
    if (data_kind(cmd_.kind)) apply_terminal_count(result_.data(), len, tc_ && beyond_tc_ == 0);
    result_len_ = len;
    result_pos_ = 0;
    shown_ = Shown::RESULT;
    if (interrupt && !raised) {
        irq_result_ = true;
        update_irq();
    }
}

// --- keeping the chip's work going -----------------------------------------------------------

void HostFdcBridge::service() {
    if (in_reset_) return;
    if (work_ == Work::EXECUTION) pump();
    if ((seeking_ || resetting_) && work_ == Work::IDLE) sense_poll();
}

void HostFdcBridge::pump() {
    for (int i = 0; i < PUMP_BYTES; ++i) {
        const std::uint8_t msr = host_in(HOST_MSR);
        if ((msr & (RQM | NDM)) == (RQM | NDM)) {
            if (!((msr & DIO) ? chip_byte_for_memory() : memory_byte_for_chip())) return;
            continue;
        }
        if ((msr & (RQM | DIO)) == (RQM | DIO)) {
            // The interrupt now; the bytes are taken when the program reads the first, so
            // that taking them costs the program's time, not the interval to this interrupt.
            work_ = Work::IDLE;
            shown_ = Shown::CHIP_RESULT;
            irq_result_ = true;
            update_irq();
            return;
        }
        if ((msr & (RQM | DIO | CB)) == RQM) work_ = Work::IDLE;  // ended with no result
        return;
    }
}

// A byte the chip read, for the 8237 to put into memory.
bool HostFdcBridge::chip_byte_for_memory() {
    read_last_ = true;
    if (tc_) {  // after the terminal count the bytes go nowhere, as in DMA mode
        last_read_ = host_in(HOST_DATA);
        if (tc_sector_left_ > 0) --tc_sector_left_;
        else ++beyond_tc_;  // the chip reads on to EOT
        return true;
    }
    if (!dma_.channel_ready(DMA_CHANNEL)) return false;  // no DMA service: the chip overruns
    const std::uint8_t v = last_read_ = host_in(HOST_DATA);
    bool tc = false;
    dma_.cycle(DMA_CHANNEL, v, &tc);
    ++moved_;
    if (tc) terminal_count();
    return true;
}

// A byte the chip asks for a write, from the 8237.
bool HostFdcBridge::memory_byte_for_chip() {
    read_last_ = false;
    if (tc_) {
        // A DMA-mode chip fills the sector of the terminal count with zeros; FORMAT ignores
        // the count and meets an overrun, and so does a write past that sector.
        if (cmd_.kind == HostCommandKind::FORMAT || tc_sector_left_ == 0) {
            beyond_tc_ = 1;
            return false;
        }
        --tc_sector_left_;
        host_out(HOST_DATA, 0x00);
        return true;
    }
    if (!dma_.channel_ready(DMA_CHANNEL)) return false;
    bool tc = false;
    const std::uint8_t v = dma_.cycle(DMA_CHANNEL, 0, &tc);
    ++moved_;
    host_out(HOST_DATA, v);
    if (tc) terminal_count();
    return true;
}

void HostFdcBridge::terminal_count() {
    tc_ = true;
    tc_sector_left_ = static_cast<int>((sector_bytes_ - moved_ % sector_bytes_) % sector_bytes_);
}

// SENSE INTERRUPT STATUS sent by the bridge while a seek or reset is outstanding: what it
// answers waits in the drive's slot for the program.
void HostFdcBridge::sense_poll() {
    const Nanos wall = host_->wall_ns();
    if (wall < sense_due_wall_) return;
    sense_due_wall_ = wall + SENSE_STEP_NS;
    for (int round = 0; round < 5; ++round) {
        if ((host_in(HOST_MSR) & (RQM | DIO | CB)) != RQM) return;
        host_out(HOST_DATA, 0x08);
        std::uint8_t bytes[2] = {0x80, 0};
        const int n = take_result(bytes, 2);
        if (n < 2 || (bytes[0] & 0xC0) == 0x80) {  // nothing pending
            if (wall > sense_give_up_wall_) seeking_ = 0, resetting_ = false;
            // After a reset the statuses come together; an empty answer after some ends them.
            if (resetting_ && reset_statuses_ > 0) resetting_ = false;
            return;
        }
        const int d = bytes[0] & 3;
        slots_[static_cast<std::size_t>(d)] = Slot{true, bytes[0], bytes[1]};
        seeking_ = static_cast<std::uint8_t>(seeking_ & ~(1 << d));
        irq_status_ = true;
        update_irq();
        if (!resetting_) return;
        if (++reset_statuses_ == 4) {
            resetting_ = false;
            return;
        }
    }
}

void HostFdcBridge::update_irq() {
    m_.pic.set_line(IRQ_LINE, (irq_result_ || irq_status_) && (dor_ & DOR_GATE) && !in_reset_);
}

void HostFdcBridge::arm_soon(Nanos within) {
    const Nanos due = m_.now() + within;
    if (!poll_.armed() || poll_.due() > due) m_.clock.arm(poll_, due);
}

Nanos HostFdcBridge::poll_step() const {
    if (work_ == Work::EXECUTION) return EXECUTION_STEP_NS;
    if (seeking_ || resetting_) return SENSE_STEP_NS;
    return IDLE_STEP_NS;
}

// The polling event: the chip's work kept going, and virtual time held back to the wall
// clock. (The machine never lets it fall behind: when it is behind, the next poll is at the
// wall clock's instant, so that catching up takes one poll, not one per step.)
void HostFdcBridge::poll_fire() {
    const Nanos now = m_.now();
    service();
    while (work_ == Work::EXECUTION && wall_virtual() < now) service();
    Nanos wall = wall_virtual();
    for (; wall < now; wall = wall_virtual()) {
        host_->pause(std::min(now - wall, PAUSE_STEP_NS));
        service();
    }
    m_.clock.arm(poll_, std::max(now + poll_step(), wall));
}

}  // namespace pc
