// The controller's registers, phases, command decoding, head positioning, interrupt status
// and reset. The execution of the data commands is in fdc_exec.cpp.
#include "platform/floppy/fdc.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace pc {

namespace {
// Must remain the largest Nanos value: std::min then drops it against a real due time, and the
// quiet paths in fdc.h compare planned_due_ with INT64_MAX to know that nothing is planned.
constexpr Nanos NEVER = std::numeric_limits<Nanos>::max();
// A SEEK to the cylinder the head is on ends after this, with no step pulse.
constexpr Nanos SEEK_NO_STEP_NS = 8 * NS_PER_US;
// From the end of a reset to the drive-polling interrupt. The chip polls every 1.024 ms
// between commands; we take the middle of the first polling period (the figure real parts
// give is only bounded by that period).
constexpr Nanos POLL_AFTER_RESET_NS = 512 * NS_PER_US;
}  // namespace

// Selects the case in start_command(). The data commands share EXEC and are told apart by their
// Op; the other kinds carry Op::NONE and never enter the execution phase.
enum class CommandKind {
    EXEC, SPECIFY, SENSE_DRIVE, RECALIBRATE, SENSE_INTERRUPT, SEEK, VERSION, PERPENDICULAR,
};

// One row of the command table. `bytes` decides when write_data() stops collecting and starts the
// command, so it may not exceed the nine bytes of cmd_.
struct Fdc::CommandInfo {
    std::uint8_t mask, match;  // first byte & mask == match
    int bytes;                 // command bytes including the first
    const char* name;
    CommandKind kind;
    Op op;
};

// The data commands are decoded on their low five bits (MT, MF and SK are modifiers); the
// others must be sent exactly. Anything else is an invalid command, as are VERSION and
// PERPENDICULAR MODE on the uPD765A.
static const Fdc::CommandInfo* command_table_lookup(std::uint8_t first);

// A null return makes write_data() answer at once with the single result byte 80h, without waiting
// for parameter bytes.
const Fdc::CommandInfo* Fdc::decode(std::uint8_t first) const {
    const CommandInfo* c = command_table_lookup(first);
    if (c && family_ == FdcFamily::UPD765A &&
        (c->kind == CommandKind::VERSION || c->kind == CommandKind::PERPENDICULAR))
        return nullptr;
    return c;
}

static const Fdc::CommandInfo* command_table_lookup(std::uint8_t first) {
    using K = CommandKind;
    using O = Fdc::Op;
    // No first byte matches two rows, so their order is free. For example E6h & 1Fh = 06h finds
    // READ DATA with MT, MF and SK set, while 8Fh is neither 0Fh exactly nor, as 0Fh in its low
    // five bits, a data command, and finds nothing.
    static const Fdc::CommandInfo TABLE[] = {
        {0x1F, 0x02, 9, "READ TRACK", K::EXEC, O::READ_TRACK},
        {0xFF, 0x03, 3, "SPECIFY", K::SPECIFY, O::NONE},
        {0xFF, 0x04, 2, "SENSE DRIVE STATUS", K::SENSE_DRIVE, O::NONE},
        {0x1F, 0x05, 9, "WRITE DATA", K::EXEC, O::WRITE_DATA},
        {0x1F, 0x06, 9, "READ DATA", K::EXEC, O::READ_DATA},
        {0xFF, 0x07, 2, "RECALIBRATE", K::RECALIBRATE, O::NONE},
        {0xFF, 0x08, 1, "SENSE INTERRUPT STATUS", K::SENSE_INTERRUPT, O::NONE},
        {0x1F, 0x09, 9, "WRITE DELETED DATA", K::EXEC, O::WRITE_DELETED},
        {0x1F, 0x0A, 2, "READ ID", K::EXEC, O::READ_ID},
        {0x1F, 0x0C, 9, "READ DELETED DATA", K::EXEC, O::READ_DELETED},
        {0x1F, 0x0D, 6, "FORMAT A TRACK", K::EXEC, O::FORMAT},
        {0xFF, 0x0F, 3, "SEEK", K::SEEK, O::NONE},
        {0xFF, 0x10, 1, "VERSION", K::VERSION, O::NONE},
        {0xFF, 0x12, 2, "PERPENDICULAR MODE", K::PERPENDICULAR, O::NONE},
    };
    for (const Fdc::CommandInfo& c : TABLE)
        if ((first & c.mask) == c.match) return &c;
    return nullptr;
}

// The event does what a port access does around itself: sync() carries out what is due, then
// replan() arms the next moment. Without the second call the controller would stop after one
// event.
Fdc::Fdc(Clock& clock, Pic& pic, Dma8237& dma, std::array<Drive, 2>& drives)
    : clock_(clock), pic_(pic), dma_(dma), drives_(drives), event_([this] {
          sync(clock_.now());
          replan();
      }) {
    // One slot per cylinder and head, indexed cylinder * 2 + head, so the size must cover every
    // cylinder a Disk can have.
    for (auto& cache : mark_cache_) cache.resize(DISK_MAX_CYLINDERS * 2);
    synced_ = clock_.now();
    now_ = synced_;
}

// The event's callback holds `this`, so it must not stay armed in the clock once the controller is
// gone.
Fdc::~Fdc() { clock_.disarm(event_); }

int Fdc::data_rate_kbps() const {
    static const int RATES[4] = {500, 300, 250, 1000};
    if (family_ == FdcFamily::UPD765A && (rate_code_ & 3) == 3) return 0;  // no data clock
    return RATES[rate_code_ & 3];
}

// GAP and WGATE are looked at first and override the drive bits. Only when both are 0 does bit 2 +
// drive count: with drive 1 marked (08h) the mode is perp1m at 1000 kbit/s, perp500 at 500, and
// conventional at 250 or 300.
Fdc::Gap2Mode Fdc::gap2_mode() const {
    const Gap2Mode conventional{22, 0, 24}, perp500{22, 19, 24}, perp1m{41, 38, 43};
    if (!p_.mfm) return {11, 0, 0};
    const bool gap = perpendicular_ & 0x02, wgate = perpendicular_ & 0x01;
    if (gap || wgate) return !wgate ? conventional : gap ? perp1m : perp500;
    if (!(perpendicular_ & (0x04 << p_.drive))) return conventional;
    const int rate = data_rate_kbps();
    return rate == 1000 ? perp1m : rate == 500 ? perp500 : conventional;
}

// --- timing from SPECIFY and the data rate --------------------------------------------

// With no data clock (uPD765A, rate code 3) the timers count as at 500 kbit/s.
int Fdc::timing_rate_kbps() const {
    // Keeps the divisor in srt_unit_ns() from being 0.
    int rate = data_rate_kbps();
    return rate ? rate : 500;
}

// The unit all SPECIFY times scale with: 1 ms at 500 kbit/s, 2 ms at 250, 0.5 ms at 1000.
Nanos Fdc::srt_unit_ns() const { return NS_PER_MS * 500 / timing_rate_kbps(); }
// Counts down from 16: SRT = 13 gives 3 units, 3 ms at 500 kbit/s, and SRT = 0 the longest
// interval, 16 units.
Nanos Fdc::step_interval_ns() const { return (16 - srt_) * srt_unit_ns(); }
// HLT counts in steps of 2 units and 0 stands for 128, so HLT = 1 is 2 ms at 500 kbit/s and HLT =
// 0 is 256 ms.
Nanos Fdc::head_load_ns() const { return (hlt_ == 0 ? 128 : hlt_) * 2 * srt_unit_ns(); }
// HUT counts in steps of 16 units and 0 stands for 16: at 500 kbit/s HUT = 15 is 240 ms and HUT =
// 0 is 256 ms.
Nanos Fdc::head_unload_ns() const { return (hut_ == 0 ? 16 : hut_) * 16 * srt_unit_ns(); }

// --- registers --------------------------------------------------------------------------

std::uint8_t Fdc::read_msr() const {
    // With RQM low, a host polling for readiness waits until the reset ends.
    if (in_reset_) return 0x00;
    const std::uint8_t busy = drive_busy_;
    switch (phase_) {
    case Phase::COMMAND: return static_cast<std::uint8_t>(MSR_RQM | (cmd_len_ ? MSR_CB : 0) | busy);
    case Phase::EXECUTION:
        // In non-DMA execution RQM with DIO means a byte waits to be read, and RQM alone that one
        // is wanted. With DMA neither is shown, as the host has nothing to do until the result
        // phase.
        if (non_dma_)
            return static_cast<std::uint8_t>(MSR_NDM | MSR_CB | busy |
                                             (pio_byte_ready_ ? MSR_RQM | MSR_DIO : 0) |
                                             (pio_request_ ? MSR_RQM : 0));
        return static_cast<std::uint8_t>(MSR_CB | busy);
    case Phase::RESULT: return static_cast<std::uint8_t>(MSR_RQM | MSR_DIO | MSR_CB | busy);
    }
    return 0;
}

// Everything here happens at now_, so sync() must have run for the instant of the write. Reset
// acts on the edges of bit 2: writing the same level again neither repeats the reset nor restarts
// the polling delay.
void Fdc::write_dor(std::uint8_t v) {
    quiet_ = false;
    std::uint8_t old = dor_;
    dor_ = v;
    drives_[0].set_motor(v & 0x10, now_);
    drives_[1].set_motor(v & 0x20, now_);
    if ((old & 0x04) && !(v & 0x04)) do_reset();
    if (!(old & 0x04) && (v & 0x04)) release_reset();
    // Bit 3 may have changed with no reset involved, and the line must follow it at once.
    update_irq_line();
}

void Fdc::write_dsr(std::uint8_t v) {
    quiet_ = false;
    rate_code_ = v & 3;
    if (v & 0x80) {  // software reset, clears itself; a reset held by the DOR stays
        do_reset();
        if (dor_ & 0x04) release_reset();
    }
}

void Fdc::write_ccr(std::uint8_t v) {
    quiet_ = false;
    rate_code_ = v & 3;
}

// The change line is seen only through a selected, fitted drive whose motor bit is on: DOR 1Ch
// shows drive 0, DOR 0Ch reads 0 even after a disk change. Selections 2 and 3 have no drive and
// read 0.
std::uint8_t Fdc::read_dir() const {
    int sel = dor_ & 3;
    if (sel > 1 || !(dor_ & (0x10 << sel)) || !drives_[sel].fitted) return 0x00;
    return drives_[sel].disk_changed ? 0x80 : 0x00;
}

std::uint8_t Fdc::read_data() {
    quiet_ = false;
    // Tested before the result phase because in non-DMA execution the data register carries sector
    // bytes. Taking one drops the interrupt that announced it.
    if (!in_reset_ && phase_ == Phase::EXECUTION && pio_byte_ready_) {
        pio_byte_ready_ = false;
        set_interrupt(false);
        return pio_value_;
    }
    if (in_reset_ || phase_ != Phase::RESULT) return 0xFF;  // no side effect
    std::uint8_t v = res_[res_pos_++];
    // Only a result that raised the interrupt may clear it. Reading SENSE DRIVE STATUS must not
    // swallow the interrupt of a seek that ended meanwhile.
    if (res_pos_ == 1 && result_interrupts_) set_interrupt(false);
    // The last byte read returns the chip to the command phase; until then write_data() discards
    // any new command byte.
    if (res_pos_ >= res_len_) {
        phase_ = Phase::COMMAND;
        cmd_len_ = 0;
        res_len_ = res_pos_ = 0;
    }
    return v;
}

void Fdc::write_data(std::uint8_t v) {
    quiet_ = false;
    // The byte is only parked in pio_value_ with pio_full_ set; execution picks it up from there.
    if (!in_reset_ && phase_ == Phase::EXECUTION && pio_request_) {
        pio_request_ = false;
        pio_full_ = true;
        pio_value_ = v;
        set_interrupt(false);
        return;
    }
    if (in_reset_ || phase_ != Phase::COMMAND) return;  // the byte is lost, nothing changes
    // Only the first byte is decoded. info_ then stays valid for the rest of the command, so it is
    // non-null when the length is compared below.
    if (cmd_len_ == 0) {
        info_ = decode(v);
        if (!info_) {
            enter_result({ST0_IC_INVALID}, false);
            return;
        }
    }
    cmd_[cmd_len_++] = v;
    if (cmd_len_ == info_->bytes) start_command();
}

// --- commands -----------------------------------------------------------------------------

void Fdc::start_command() {
    if (note) {
        std::string text = std::string("FDC ") + info_->name + ":";
        char hex[4];
        for (int i = 0; i < cmd_len_; ++i) {
            std::snprintf(hex, sizeof hex, " %02X", cmd_[i]);
            text += hex;
        }
        note(now_, text);
    }
    // Starts from defaults so that no field of the previous command survives into this one.
    p_ = Params{};
    p_.mt = cmd_[0] & 0x80;
    p_.mfm = cmd_[0] & 0x40;
    p_.sk = cmd_[0] & 0x20;
    // Done for every command of two bytes or more, though for SPECIFY and PERPENDICULAR MODE the
    // second byte is no drive and head; their cases use cmd_ directly.
    if (info_->bytes >= 2) {
        p_.drive = cmd_[1] & 3;
        p_.head = (cmd_[1] >> 2) & 1;
    }
    if (info_->bytes == 9) {
        p_.cylinder = cmd_[2];
        p_.head_id = cmd_[3];
        p_.sector = cmd_[4];
        p_.size_code = cmd_[5];
        p_.eot = cmd_[6];
        p_.gap = cmd_[7];
        p_.dtl = cmd_[8];
    }
    switch (info_->kind) {
    case CommandKind::SPECIFY:
        // For example DFh 02h gives SRT 13, HUT 15, HLT 1 and DMA mode: at 500 kbit/s a 3 ms step,
        // 240 ms unload and 2 ms load.
        srt_ = cmd_[1] >> 4;
        hut_ = cmd_[1] & 0x0F;
        hlt_ = cmd_[2] >> 1;
        non_dma_ = cmd_[2] & 1;
        finish_command_phase_without_result();
        break;
    case CommandKind::SENSE_DRIVE: cmd_sense_drive_status(); break;
    case CommandKind::RECALIBRATE:
        // The seek runs on in the background while the command phase reopens, so seeks on several
        // drives can overlap. Its end is reported through SENSE INTERRUPT STATUS.
        start_seek(p_.drive, true, 0);
        finish_command_phase_without_result();
        break;
    case CommandKind::SEEK:
        start_seek(p_.drive, false, cmd_[2]);
        finish_command_phase_without_result();
        break;
    case CommandKind::SENSE_INTERRUPT: cmd_sense_interrupt(); break;
    case CommandKind::VERSION: enter_result({0x90}, false); break;
    case CommandKind::PERPENDICULAR:
        // Bit 7 allows the drive bits to change. 84h stores 04h (drive 0); a following 03h keeps
        // that bit and gives 07h.
        if (cmd_[1] & 0x80) perpendicular_ = static_cast<std::uint8_t>(cmd_[1] & 0x3F);
        else perpendicular_ = static_cast<std::uint8_t>((perpendicular_ & 0x3C) | (cmd_[1] & 0x03));
        finish_command_phase_without_result();
        break;
    case CommandKind::EXEC:
        // FORMAT has six bytes, so the nine-byte unpacking above skipped it, and its bytes mean
        // other things at the same positions.
        if (info_->op == Op::FORMAT) {
            p_.size_code = cmd_[2];
            p_.sectors = cmd_[3];
            p_.gap = cmd_[4];
            p_.fill = cmd_[5];
        }
        start_execution(info_->op);
        break;
    }
}

void Fdc::finish_command_phase_without_result() {
    phase_ = Phase::COMMAND;
    cmd_len_ = 0;
}

// Callers may pass at most the seven bytes res_ holds. With `interrupt` false the line is left as
// it is, so an earlier pending interrupt survives.
void Fdc::enter_result(std::initializer_list<std::uint8_t> bytes, bool interrupt) {
    phase_ = Phase::RESULT;
    cmd_len_ = 0;
    res_len_ = 0;
    res_pos_ = 0;
    for (std::uint8_t b : bytes) res_[res_len_++] = b;
    result_interrupts_ = interrupt;
    if (note) {
        std::string text = "FDC result:";
        char hex[4];
        for (int i = 0; i < res_len_; ++i) {
            std::snprintf(hex, sizeof hex, " %02X", res_[i]);
            text += hex;
        }
        note(now_, text);
    }
    if (interrupt) set_interrupt(true);
}

void Fdc::result_chrn(std::uint8_t st0, std::uint8_t st1, std::uint8_t st2, std::uint8_t c,
                      std::uint8_t h, std::uint8_t r, std::uint8_t n) {
    enter_result({st0, st1, st2, c, h, r, n}, true);
}

// The drive number and head echoed come from the command, but the state is that of the drive the
// DOR selects. Write protect is also reported when there is no drive or no medium.
void Fdc::cmd_sense_drive_status() {
    const Drive* d = selected_drive();
    std::uint8_t st3 = ST3_RY | ST3_TS | static_cast<std::uint8_t>((p_.head << 2) | p_.drive);
    if (!d || !d->fitted || d->write_protected()) st3 |= ST3_WP;
    if (d && d->fitted && d->head_cylinder == 0) st3 |= ST3_T0;
    enter_result({st3}, false);
}

// Hands out one pending status per call, lowest drive first, and only here does that drive's busy
// bit in the MSR drop. After a reset four calls are needed; a further one gets 80h.
void Fdc::cmd_sense_interrupt() {
    for (int d = 0; d < 4; ++d) {
        if (!status_pending_[d]) continue;
        status_pending_[d] = false;
        drive_busy_ = static_cast<std::uint8_t>(drive_busy_ & ~(1 << d));
        set_interrupt(false);
        enter_result({status_st0_[d], static_cast<std::uint8_t>(pcn_[d])}, false);
        return;
    }
    enter_result({ST0_IC_INVALID}, false);
}

// --- interrupt line -----------------------------------------------------------------------

void Fdc::set_interrupt(bool on) {
    // Kept apart from the gate: an interrupt raised while DOR bit 3 is 0 appears on the line as
    // soon as the bit is set.
    int_pending_ = on;
    update_irq_line();
}

// In AT mode the interrupt output is gated by DOR bit 3.
void Fdc::update_irq_line() { pic_.set_line(FDC_IRQ, int_pending_ && (dor_ & 0x08)); }

// --- reset ----------------------------------------------------------------------------------

void Fdc::do_reset() {
    if (note) note(now_, "FDC reset");
    // Must come before the phase and counters are cleared, so that whatever ending the execution
    // leaves behind is wiped below.
    if (x_.op != Op::NONE) end_execution();  // a write stops at the byte under the head
    in_reset_ = true;
    phase_ = Phase::COMMAND;
    cmd_len_ = res_len_ = res_pos_ = 0;
    // Seeks stop where the head is and give no end status. pcn_ is not touched.
    for (int d = 0; d < 4; ++d) {
        seek_[d] = Seek{};
        status_pending_[d] = false;
    }
    drive_busy_ = 0;
    seeking_ = 0;
    // A second reset before the polling interrupt cancels it; release_reset() starts the delay
    // afresh.
    poll_armed_ = false;
    set_interrupt(false);
    perpendicular_ &= 0x3C;  // GAP and WGATE; the drives' bits stay
}

void Fdc::release_reset() {
    in_reset_ = false;
    poll_armed_ = true;
    poll_due_ = now_ + POLL_AFTER_RESET_NS;
}

void Fdc::power_on_settled() {
    quiet_ = false;
    // As the BIOS leaves it after its own reset, sense loop, SPECIFY and recalibrate.
    in_reset_ = false;
    // Set directly and not through write_dor(), whose rising edge of bit 2 would arm a polling
    // interrupt.
    dor_ = 0x0C;
    update_irq_line();
}

// --- head positioning -----------------------------------------------------------------------

void Fdc::start_seek(int d, bool recal, int target) {
    Seek& s = seek_[d];
    s = Seek{};
    s.active = true;
    s.recalibrate = recal;
    s.target = target;
    if (!recal) {
        // The distance is from the cylinder the chip believes in, not the head's real position:
        // from 10 to 40 is 30 pulses inward even if the two disagree. A recalibrate leaves
        // `inward` false and so steps outward.
        s.pulses_needed = std::abs(target - pcn_[d]);
        s.inward = target > pcn_[d];
    }
    // The first pulse is due at once. A recalibrate with the head already at cylinder 0 likewise
    // ends at this instant without stepping.
    s.next = (!recal && s.pulses_needed == 0) ? now_ + SEEK_NO_STEP_NS : now_;
    drive_busy_ = static_cast<std::uint8_t>(drive_busy_ | (1 << d));
    seeking_ = static_cast<std::uint8_t>(seeking_ | (1 << d));
}

Nanos Fdc::next_seek_due() const {
    Nanos due = NEVER;
    if (!seeking_) return due;
    for (const Seek& s : seek_)
        if (s.active) due = std::min(due, s.next);
    return due;
}

// Each pass of the inner loop is one pulse or the end. The end falls one step interval after the
// last pulse: two cylinders at 3 ms step at 0 and 3 ms and finish at 6 ms.
void Fdc::sync_seeks(Nanos t) {
    for (int d = 0; d < 4 && seeking_; ++d) {
        Seek& s = seek_[d];
        while (s.active && s.next <= t) {
            now_ = s.next;
            Drive* drive = selected_drive();  // the step pulses reach the selected drive
            bool fitted = drive && drive->fitted;
            bool done = false, failed = false;
            if (s.recalibrate) {
                // Track 0 is tested before the pulse limit, so a head that arrives with the very
                // last pulse still succeeds: 79 cylinders out is within reach of 79 pulses.
                if (fitted && drive->head_cylinder == 0)
                    done = true;
                else if (s.pulses == (family_ == FdcFamily::UPD765A ? RECALIBRATE_STEPS_765A
                                                                    : RECALIBRATE_STEPS_82077AA))
                    done = failed = true;
            } else if (s.pulses == s.pulses_needed) {
                done = true;
            }
            if (!done) {
                // Pulses count even when no drive receives them. A SEEK then still ends normally,
                // and a RECALIBRATE runs to its limit and fails.
                if (fitted) drive->step(s.inward);
                ++s.pulses;
                s.next += step_interval_ns();
                continue;
            }
            s.active = false;
            // Only seeking_ clears now; drive_busy_ keeps its bit until the status is sensed.
            seeking_ = static_cast<std::uint8_t>(seeking_ & ~(1 << d));
            pcn_[d] = s.recalibrate ? 0 : s.target;
            // A normal end on drive 1 gives 21h, a failed recalibrate of drive 0 gives 70h.
            status_st0_[d] = static_cast<std::uint8_t>(
                (failed ? ST0_IC_ABNORMAL | ST0_SE | ST0_EC : ST0_SE) | d);
            status_pending_[d] = true;
            set_interrupt(true);
            if (note) note(now_, failed ? "FDC recalibrate ended without track 0" : "FDC seek end");
        }
    }
}

// --- time -----------------------------------------------------------------------------------

void Fdc::sync(Nanos t) {
    quiet_ = false;  // whatever follows may change what is due
    // Time does not run backwards; an earlier instant is ignored.
    if (t < synced_) return;
    // Takes one due moment at a time and recomputes all three after it, since handling one can
    // create another that is still before t.
    for (;;) {
        Nanos ds = next_seek_due();
        Nanos dp = poll_armed_ ? poll_due_ : NEVER;
        Nanos de = x_.op != Op::NONE ? exec_due() : NEVER;
        Nanos due = std::min({ds, dp, de});
        if (due > t) break;
        now_ = due;
        present_revolution(due);
        // On a tie execution goes first; the poll or seek stays due and is handled on the next
        // pass at the same instant. The bytes up to this moment are streamed before the stage
        // changes.
        if (due == de) {
            exec_stream(due);
            exec_fire();
        } else if (due == dp) {
            poll_armed_ = false;
            // Each drive is taken as not ready during the reset; the first poll finds all
            // four ready: one interrupt, four statuses.
            for (int d = 0; d < 4; ++d) {
                status_pending_[d] = true;
                status_st0_[d] = static_cast<std::uint8_t>(ST0_IC_POLLING | d);
            }
            set_interrupt(true);
            if (note) note(now_, "FDC polling interrupt after reset");
        } else {
            sync_seeks(due);
        }
    }
    now_ = t;
    present_revolution(t);
    // Nothing more is due by t, but a field in progress may have bytes that passed since the last
    // due moment.
    if (x_.op != Op::NONE) exec_stream(t);
    synced_ = t;
}

// Call after any change to phase, seeks or execution, or the event stays armed for an outdated
// moment. A due time already past is armed for now.
void Fdc::replan() {
    Nanos due = std::min(next_seek_due(), poll_armed_ ? poll_due_ : NEVER);
    if (x_.op != Op::NONE) due = std::min(due, exec_due());
    if (due == NEVER)
        clock_.disarm(event_);
    else
        clock_.arm(event_, std::max(due, clock_.now()));
    planned_due_ = due;
    // While bytes pass under the head to or from DMA, sync() must hand them over.
    quiet_ = !(x_.op != Op::NONE &&
               (x_.stage == Stage::READ_FIELD || x_.stage == Stage::WRITE_STREAM));
    // Holds until planned_due_, because without a host access the phase and busy bits change only
    // when something due is handled.
    quiet_msr_ = read_msr();
}

}  // namespace pc
