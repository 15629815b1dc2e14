// The floppy disk controller: a uPD765-compatible core as the 82077AA has it in PC-AT mode,
// or the uPD765A itself (the family is chosen when the machine is built).
//
// Where the two differ: the 82077AA answers VERSION (90h) and has PERPENDICULAR MODE, gives
// up a recalibrate after 79 step pulses and has a 1 Mbit/s data rate; on the uPD765A those
// two commands are invalid, a recalibrate gives up after 77 pulses and rate code 3 selects
// no data clock, so nothing on a medium reads (MA).
//
// PERPENDICULAR MODE (12h, then OW 0 D3 D2 D1 D0 GAP WGATE): GAP and WGATE choose the mode
// for every drive; with both 0, a drive whose Dn bit is set is perpendicular at 500 kbit/s
// and 1 Mbit/s (its data rate chooses which). The Dn bits change only with OW = 1. A reset
// through the DOR or DSR clears GAP and WGATE and keeps the Dn bits; the power-on reset
// clears all. The mode decides three things of MFM commands:
//                              FORMAT gap 2   WRITE DATA rewrites   data mark looked for from
//   conventional (GAP=WGATE=0) 22 bytes       none of gap 2         24 bytes after the ID CRC
//   GAP=1 WGATE=0 (reserved)   as conventional
//   perpendicular, 500 kbit/s  22 bytes       the last 19 bytes     24 bytes
//   (WGATE=1 GAP=0)
//   perpendicular, 1 Mbit/s    41 bytes       the last 38 bytes     43 bytes
//   (GAP=WGATE=1)
// GAP and WGATE act as their table says at any data rate. FM commands are always
// conventional (gap 2 of 11 bytes, no look-from point).
//
// Registers: DOR (3F2h: drive select, motor enables, DMA/IRQ gate, reset), MSR (3F4h read)
// and DSR (3F4h write), data (3F5h), CCR (3F7h write: data rate) and DIR (3F7h read: disk
// change). The main status register is computed from the phase, never stored.
//
// Time: the controller does nothing per byte by itself. Whatever it is doing (stepping a
// head, searching a rotating track for an ID, streaming a data field through DMA, writing a
// track) is described by a little state from which the time of the next thing that anyone
// could observe is computed; an Event is armed only for that moment. Every access to a
// floppy or DMA port first brings the controller up to that instant with sync(), so the
// bytes under the head, the DMA count and the medium are exact whenever they are looked at.
//
// As on a PC, the drive that turns, reads and steps is the one the DOR selects; the drive
// bits of a command only choose the present cylinder number and the status it reports.
//
// Where the chip's documents leave a behaviour open, this is what we decided:
// - Opcodes: the data commands are decoded on their low five bits; SPECIFY, SENSE DRIVE
//   STATUS, RECALIBRATE, SENSE INTERRUPT STATUS, SEEK, VERSION and PERPENDICULAR MODE must be
//   sent exactly.
// - Bytes written or read in the wrong phase are ignored (reads give FFh).
// - RECALIBRATE clears the present cylinder at its start, so it reads 0 after an
//   equipment check too.
// - Reset: SPECIFY values and the data rate survive it; the drive-polling interrupt comes
//   512 us after the reset ends (within the chip's first 1.024 ms polling period); the four
//   statuses are C0h-C3h with the present cylinders kept, lowest drive first, and a later
//   seek end of a drive replaces that drive's status.
// - The head-load time is waited only when the head was unloaded (head unload time passed
//   since the last command ended).
// - EN (EOT passed without TC) reports C/H/R as after TC at EOT (next cylinder, R = 1).
// - A data mark of the other kind without SK ends the command normally with CM after that
//   sector, R not advanced.
// - WC/BC are reported only with ND: a later matching ID clears them.
// - An ID that matches but has a CRC error ends READ/WRITE with DE; IDs are compared
//   first. READ ID returns the first ID it meets, with DE if its CRC is bad.
// - The data mark must begin within 40 bytes (FM 32) of where the data separator starts
//   looking for it (see the table above), else MA + MD.
// - WRITE DATA writes, from where the mode opens the write gate, the rewritten part of
//   gap 2, sync, mark, data, CRC and one gap byte; with N = 0 the field is padded with zeros
//   past DTL. A data byte is fetched one byte time before its cell; a reset leaves every
//   byte whose cell had begun.
// - The uPD765A with rate code 3: SPECIFY times count in 500 kbit/s units, FORMAT writes
//   nothing (no write clock) and ends at the next index pulse.
// - READ TRACK sets ND only when no ID it read matched C, H and R; CRC errors give DE/DD
//   with an abnormal end; an index pulse does not cut a field being read.
// - FORMAT ignores TC (the channel then masks itself and the next ID byte is an overrun)
//   and returns the last ID it took as C, H, R, N.
// - Non-DMA mode has no TC: runs end with EN at EOT, as on a PC without DMA.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/floppy/dma.h"
#include "platform/floppy/drive.h"
#include "platform/machine/clock.h"
#include "platform/machine/options.h"
#include "platform/machine/pic.h"
#include "platform/media/track_codec.h"

namespace pc {

constexpr int FDC_IRQ = 6;
constexpr int FDC_DMA_CHANNEL = 2;
// Step pulses a RECALIBRATE gives before it ends with an equipment check: an 80-cylinder
// drive may need two.
constexpr int RECALIBRATE_STEPS_765A = 77;
constexpr int RECALIBRATE_STEPS_82077AA = 79;

// Status register bits.
enum : std::uint8_t {
    ST0_IC_ABNORMAL = 0x40, ST0_IC_INVALID = 0x80, ST0_IC_POLLING = 0xC0,
    ST0_SE = 0x20, ST0_EC = 0x10, ST0_NR = 0x08, ST0_HD = 0x04,
    ST1_EN = 0x80, ST1_DE = 0x20, ST1_OR = 0x10, ST1_ND = 0x04, ST1_NW = 0x02, ST1_MA = 0x01,
    ST2_CM = 0x40, ST2_DD = 0x20, ST2_WC = 0x10, ST2_SH = 0x08, ST2_SN = 0x04, ST2_BC = 0x02,
    ST2_MD = 0x01,
    ST3_WP = 0x40, ST3_RY = 0x20, ST3_T0 = 0x10, ST3_TS = 0x08, ST3_HD = 0x04,
    MSR_RQM = 0x80, MSR_DIO = 0x40, MSR_NDM = 0x20, MSR_CB = 0x10,
};

class Fdc {
public:
    Fdc(Clock& clock, Pic& pic, Dma8237& dma, std::array<Drive, 2>& drives);
    ~Fdc();

    // --- registers ------------------------------------------------------------------------
    void write_dor(std::uint8_t v);
    std::uint8_t read_dor() const { return dor_; }
    std::uint8_t read_msr() const;
    void write_dsr(std::uint8_t v);
    std::uint8_t read_data();
    void write_data(std::uint8_t v);
    void write_ccr(std::uint8_t v);
    std::uint8_t read_dir() const;

    // Brings everything up to `t` (not before the last sync); then replan() arms the event
    // for whatever comes next. Both are called around every port access.
    void sync(Nanos t);
    void replan();
    // A status read at `t` when nothing of the controller is due by then and no data
    // field is streaming: what sync + read_msr + replan would give, without redoing the
    // plan. Returns false (nothing done) when the full path is needed.
    bool read_msr_quiet(Nanos t, std::uint8_t* v) {
        if (!quiet_ || t < synced_ || t >= planned_due_) return false;
        now_ = t;
        synced_ = t;
        *v = quiet_msr_;
        // As replan() would: re-armed now, the event keeps its place among others due at
        // the same instant.
        if (planned_due_ != INT64_MAX) clock_.arm(event_, planned_due_);
        return true;
    }

    // A data register read under the same conditions: what sync + read_data + replan would
    // give. Reading moves only the result phase on (and may clear the interrupt); nothing
    // due changes by it, so the plan stays.
    bool read_data_quiet(Nanos t, std::uint8_t* v) {
        if (!quiet_ || t < synced_ || t >= planned_due_) return false;
        now_ = t;
        synced_ = t;
        *v = read_data();
        if (planned_due_ != INT64_MAX) clock_.arm(event_, planned_due_);
        quiet_ = true;
        quiet_msr_ = read_msr();
        return true;
    }

    // While quiet, the status register reads the same until this instant (else 0).
    Nanos quiet_until() const { return quiet_ ? planned_due_ : 0; }

    // Called when a command that changed drive `d`'s medium has ended (result or reset).
    std::function<void(int d)> on_medium_changed;
    // A line for the --trace file (command decoded, result, reset), if anyone listens.
    std::function<void(Nanos t, const std::string& text)> note;
    // Forget what was cached about a drive's tracks (its medium was replaced).
    void medium_replaced(int d);

    // The state the BIOS leaves at power-on: out of reset, DOR 0Ch, nothing pending.
    void power_on_settled();
    // The chip fitted; set before the first access.
    void set_family(FdcFamily f) { family_ = f; }
    FdcFamily family() const { return family_; }

    // 0 when the rate code selects no data clock (code 3 on the uPD765A).
    int data_rate_kbps() const;
    // The PERPENDICULAR MODE byte as kept: Dn in bits 5-2, GAP bit 1, WGATE bit 0.
    std::uint8_t perpendicular_bits() const { return perpendicular_; }

private:
    enum class Phase { COMMAND, EXECUTION, RESULT };
    enum class Stage { IDLE, DELAY, WAIT_INDEX, SEARCH, READ_FIELD, WRITE_STREAM };

public:
    struct CommandInfo;
    enum class Op {
        NONE, READ_DATA, READ_DELETED, READ_TRACK, WRITE_DATA, WRITE_DELETED, FORMAT, READ_ID,
    };

private:
    const CommandInfo* decode(std::uint8_t first) const;

    // What the recording mode of the command's drive makes of gap 2 (MFM bytes after the
    // ID's CRC).
    struct Gap2Mode {
        int format_gap2;   // gap 2 a FORMAT writes
        int rewritten;     // bytes at its end WRITE DATA writes again
        int look_from;     // where the data separator starts looking for the data mark
    };
    Gap2Mode gap2_mode() const;

    // Parameters of the command, unpacked before any handler runs.
    struct Params {
        int drive = 0, head = 0;
        std::uint8_t cylinder = 0, head_id = 0, sector = 0, size_code = 0, eot = 0, gap = 0,
                     dtl = 0, sectors = 0, fill = 0, ncn = 0;
        bool mt = false, mfm = true, sk = false;
    };

    struct MarkEntry {
        int pos;
        MarkKind kind;
        int length;
    };

    // What a write puts on the track: the bytes in order (`values`; a DMA byte's slot is
    // filled when it is fetched) and what they are made of, as runs of elements that share
    // their flags, so that the track is written, and its CRCs computed, a run at a time.
    struct StreamRun {
        std::size_t start;   // first element
        std::size_t length;
        std::uint8_t flags;
    };
    enum : std::uint8_t {
        SB_MARK = 1, SB_CRC_START = 2, SB_CRC_IN = 4, SB_CRC_HI = 8, SB_CRC_LO = 16,
        SB_FROM_DMA = 32,
    };

    struct Seek {
        bool active = false;
        bool recalibrate = false;
        int target = 0;
        int pulses = 0;        // given so far
        int pulses_needed = 0; // SEEK: |NCN - PCN|
        bool inward = false;
        Nanos next = 0;        // time of the next pulse or of the end
    };

    // The command being executed.
    struct Exec {
        Op op = Op::NONE;
        Stage stage = Stage::IDLE;
        Nanos until = 0;          // DELAY / WAIT_INDEX (computed) end
        Nanos search_start = 0;   // index pulses are counted from here
        Nanos scan_from = 0;      // marks are looked for from here on
        bool any_id = false, wrong_cylinder = false, bad_cylinder = false, matched = false;
        bool tc = false;          // terminal count seen
        bool changed = false;     // the medium was written
        std::uint8_t st0 = 0, st1 = 0, st2 = 0;
        // READ_FIELD
        long long field_abs = 0;  // first data byte, in bytes of `track_bytes`
        int field_bytes = 0, transfer_bytes = 0, done = 0;
        bool deleted = false, skip = false;
        int track_bytes = 0;
        int sectors_done = 0;
        // WRITE_STREAM
        std::vector<std::uint8_t> values;
        std::vector<StreamRun> runs;
        long long stream_abs = 0;
        std::size_t written = 0, fetched = 0;
        std::size_t write_run = 0, fetch_run = 0;  // the runs they were last found in
        std::uint16_t crc = 0xFFFF, crc_latch = 0;
        bool zero_fill_after_tc = false;
        int format_sector = 0;
        std::uint8_t last_id[4]{};  // FORMAT: the last ID taken by DMA
        // DELAY ends by starting the search (head loaded) or by a failure found earlier.
        bool delay_fails = false;
        bool delay_ends = false;    // or by a normal end (FORMAT with no write clock)
        std::uint8_t fail_st1 = 0, fail_st2 = 0;
        bool cm_stop = false;       // a data mark of the other kind ends the command
        int dma_left = 0;           // WRITE_STREAM: bytes still to come from the host
    };

    // Command handling (fdc.cpp).
    void start_command();
    void finish_command_phase_without_result();
    void enter_result(std::initializer_list<std::uint8_t> bytes, bool interrupt);
    void result_chrn(std::uint8_t st0, std::uint8_t st1, std::uint8_t st2, std::uint8_t c,
                     std::uint8_t h, std::uint8_t r, std::uint8_t n);
    void set_interrupt(bool on);
    void update_irq_line();
    void do_reset();
    void release_reset();
    void start_seek(int d, bool recal, int target);
    void sync_seeks(Nanos t);
    Nanos next_seek_due() const;
    void cmd_sense_interrupt();
    void cmd_sense_drive_status();

    // Timing derived from SPECIFY and the data rate.
    int timing_rate_kbps() const;
    Nanos srt_unit_ns() const;
    Nanos step_interval_ns() const;
    Nanos head_load_ns() const;
    Nanos head_unload_ns() const;

    // Execution (fdc_exec.cpp).
    void start_execution(Op op);
    void head_loaded();  // the delay before the head reads is over
    Nanos exec_due() const;
    void exec_fire();
    void exec_stream(Nanos t);
    bool stream_track_ok() const;
    void end_execution();
    Drive* selected_drive() {
        const int sel = dor_ & 3;
        return sel < 2 ? &drives_[static_cast<std::size_t>(sel)] : nullptr;
    }
    const Drive* selected_drive() const {
        const int sel = dor_ & 3;
        return sel < 2 ? &drives_[static_cast<std::size_t>(sel)] : nullptr;
    }
    bool dma_available() const;
    const std::vector<MarkEntry>& marks_of(Drive& d, int drive_index, int head);
    void invalidate_marks(int drive_index, int cylinder, int head);
    // A disk read several times over shows the revolution now under the head (see
    // platform/media/revolutions.h).
    void present_revolution(Nanos t) {
        const Drive* d = selected_drive();
        if (d && d->disk && d->disk->revolutions) present_revolution_turn(t);
    }
    void present_revolution_turn(Nanos t);
    bool track_readable_now(Drive& d, int head) const;
    int track_bytes_now(Drive& d, int head) const;
    void begin_search(Nanos from);
    void search_fire();
    Nanos search_due() const;
    void search_next_mark(long long* mark_abs, const MarkEntry** mark) const;
    long long search_fail_abs() const;
    void found_id(long long mark_abs, const MarkEntry& mark);
    void start_data(long long id_end_abs);
    Nanos next_index_time(const Drive& d, Nanos from) const;
    const MarkEntry* find_mark(const std::vector<MarkEntry>& marks, int track_bytes,
                               long long from_abs, long long to_abs, bool ids,
                               long long* at_abs) const;
    void start_read_field(long long data_abs, int field_bytes, int transfer_bytes);
    void read_field_end();
    void start_write_data(long long id_end_abs);
    void start_format(long long index_abs);
    // The write stream (fdc_exec.cpp): building it, finding its DMA bytes, writing a part.
    void stream_put(std::uint8_t v, std::size_t count, std::uint8_t flags);
    std::size_t stream_run_at(std::size_t i, std::size_t hint = 0) const;
    std::size_t next_dma_element(std::size_t from, std::size_t* hint) const;
    void write_stream_part(Track& tr, std::size_t from, std::size_t to);
    void write_stream_end();
    void sector_done();
    void terminate(std::uint8_t st0_ic, std::uint8_t st1, std::uint8_t st2, bool advance_chr);
    void next_chrn(std::uint8_t* c, std::uint8_t* h, std::uint8_t* r) const;
    std::uint8_t st0_base() const;

    Clock& clock_;
    Pic& pic_;
    Dma8237& dma_;
    std::array<Drive, 2>& drives_;
    Event event_;
    // What the last replan() found as the next due time and the status it left. quiet_ says
    // they still hold and no data field is streaming; anything but a quiet status read
    // that touches the controller clears it.
    Nanos planned_due_ = 0;
    bool quiet_ = false;
    std::uint8_t quiet_msr_ = 0;
    Nanos synced_ = 0;
    Nanos now_ = 0;  // the instant being processed

    FdcFamily family_ = FdcFamily::I82077AA;
    std::uint8_t perpendicular_ = 0;  // cleared by the power-on reset only (Dn bits)
    std::uint8_t dor_ = 0;
    bool in_reset_ = true;
    int rate_code_ = 2;  // 250 kbit/s after a hardware reset
    int srt_ = 0, hut_ = 0, hlt_ = 0;
    bool non_dma_ = false;
    Phase phase_ = Phase::COMMAND;
    std::uint8_t cmd_[9]{};
    int cmd_len_ = 0;
    const CommandInfo* info_ = nullptr;
    Params p_;
    std::uint8_t res_[7]{};
    int res_len_ = 0, res_pos_ = 0;
    bool result_interrupts_ = false;  // the first result byte read clears the interrupt

    std::array<int, 4> pcn_{};
    std::array<Seek, 4> seek_{};
    std::uint8_t drive_busy_ = 0;  // bit d: drive d seeking or its end not yet sensed
    std::uint8_t seeking_ = 0;     // bit d: seek_[d].active
    std::array<bool, 4> status_pending_{};
    std::array<std::uint8_t, 4> status_st0_{};
    bool int_pending_ = false;
    bool poll_armed_ = false;
    Nanos poll_due_ = 0;
    Nanos head_unload_at_ = 0;
    std::uint8_t last_id_[4]{};  // the ID registers: what the last ID read held

    Exec x_;
    // Non-DMA execution: one byte at a time through the data register, an interrupt each.
    bool pio_byte_ready_ = false;  // a read byte waits for the host
    bool pio_request_ = false;     // the controller asks the host for a byte
    bool pio_full_ = false;        // the host has given it
    std::uint8_t pio_value_ = 0;
    void pio_request_next();
    // Mark lists per drive and track (cylinder * 2 + head), rebuilt after writes.
    struct MarkCache {
        bool valid = false;
        std::vector<MarkEntry> marks;
    };
    std::array<std::vector<MarkCache>, 2> mark_cache_;
};

}  // namespace pc
