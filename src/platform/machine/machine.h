// The machine: clock, memory, port bus, interrupt controller, timer and keyboard buffer, the
// CPU's interrupt flag and the running of hardware interrupts, the host routines behind
// interrupt vectors, and the machine the seam (src/fdc/platform.h) works on.
//
// The parts above this room (firmware, console, floppy subsystem) are fitted by the board
// (platform/board), which builds the whole PC in power-on order; here they are only named.
// The front ends plug in through FrontEnd (frontend.h).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fdc/platform.h"
#include "platform/machine/clock.h"
#include "platform/machine/data_cell_run.h"
#include "platform/machine/idle_loops.h"
#include "platform/machine/memory.h"
#include "platform/machine/options.h"
#include "platform/machine/pic.h"
#include "platform/machine/ports.h"

namespace pc {

class Pit;
class Keyboard;
class Trace;
class FloppySubsystem;
class FrontEnd;
class Firmware;
class Console;

// Thrown by a front end at a key wait to end the run (script used up, guard tripped, a
// signal in the terminal). Carries the exit status of the process.
struct RunEnded {
    int status = 0;
};

// Virtual time that the program's operations cost, like the instructions of a real AT.
constexpr Nanos PORT_ACCESS_NS = 1000;
constexpr Nanos MEMORY_ACCESS_NS = 100;
constexpr Nanos CALL_NS = 2000;  // a software interrupt or a console operation

using HostRoutine = std::function<void(Regs&)>;

class Machine {
public:
    explicit Machine(const MachineOptions& options);
    virtual ~Machine();  // a board is deleted as its machine
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    MachineOptions options;
    Clock clock;
    Memory memory;
    PortBus ports;
    Pic pic;
    std::unique_ptr<Pit> pit;
    std::unique_ptr<Keyboard> keyboard;
    std::unique_ptr<Trace> trace;  // null unless --trace
    // Fitted and owned by the board; null on a bare machine.
    Firmware* firmware = nullptr;
    Console* console = nullptr;
    FloppySubsystem* floppy = nullptr;
    // --fdc host: the bridge to the host's own controller, on the controller's ports.
    std::unique_ptr<PortDevice> host_fdc;
    FrontEnd* front_end = nullptr;  // not owned

    // While set (the host's controller is fitted), virtual time follows the wall clock: it
    // names the virtual instant the wall clock has reached, and time spent never ends
    // before it. (The bridge's own polling keeps time from running ahead of it.)
    std::function<Nanos()> wall_clock;

    // Where DOS standard output goes: appended to `std_out_capture` when set, else written
    // to `std_out_file` (the process's standard output).
    std::string* std_out_capture = nullptr;
    std::FILE* std_out_file = stdout;
    void write_std_out(const char* text, std::size_t length);

    // Port accesses of the program itself (not the firmware's): a front end tells a loop
    // that only waits for a key from one that works by it.
    std::uint64_t program_port_accesses = 0;

    // Polling loops that see nothing change are run through at machine speed.
    IdleLoops idle;
    // Operations that spent time (reads of BIOS data cells do not count).
    std::uint64_t activity() const { return activity_; }

    // --- time ---------------------------------------------------------------------------
    // Spends `ns` of virtual time: events fire in order and, between them, interrupts are
    // taken as soon as the interrupt flag and the PIC allow.
    void spend(Nanos ns) {
        ++activity_;
        advance(ns);
    }
    // The time of one read of a BIOS data cell: `ns`, or at the end of a long run of them a
    // jump to the next event (see DataCellRun).
    void spend_data_cell_read(Nanos ns) {
        if (data_cells.read(activity_)) {
            Nanos next = clock.next_due();
            if (next != INT64_MAX && next - clock.now() > ns) {
                advance(next - clock.now());
                return;
            }
        }
        advance(ns);
    }
    DataCellRun data_cells;
    Nanos now() const { return clock.now(); }

    // --- CPU interrupt flag and hardware interrupts -------------------------------------
    bool interrupt_flag() const { return if_; }
    void set_interrupt_flag(bool on);  // setting it takes pending interrupts at once
    void take_interrupts();            // takes whatever is pending, if IF is set
    // The cheap test made after every operation: takes interrupts when one is waiting.
    void check_interrupts() {
        if (if_ && pic.any_request()) take_interrupts();
    }

    // --- vectors and host routines ------------------------------------------------------
    // Gives `routine` a far address in the ROM area; calling a vector that holds that
    // address runs it.
    FarPtr add_host_routine(HostRoutine routine);
    FarPtr vector(int number) const;
    void set_vector(int number, FarPtr address);
    // Calls whatever routine `address` names (a host routine), as INT would; a vector that
    // names no routine returns at once (an IRET stub).
    void call_far(FarPtr address, Regs& regs);
    void call_interrupt(int number, Regs& regs);
    // True when `address` names a host routine.
    bool is_host_routine(FarPtr address) const;
    // The far address of a routine of the program (the same address for the same routine).
    FarPtr program_routine_address(InterruptRoutine routine);
    // The IRET stub every vector without a routine of its own points to.
    static constexpr FarPtr IRET_STUB{0xF000, 0xFF53};

    // --- wiring helpers -----------------------------------------------------------------
    std::uint8_t bda(std::uint16_t off) const { return memory.read8(0x400 + off); }
    void set_bda(std::uint16_t off, std::uint8_t v) { memory.write8(0x400 + off, v); }
    std::uint16_t bda_word(std::uint16_t off) const { return memory.read16(0x400 + off); }
    void set_bda_word(std::uint16_t off, std::uint16_t v) { memory.write16(0x400 + off, v); }

private:
    void advance(Nanos ns) {
        Nanos target = clock.now() + ns;
        if (target < clock.next_due() && !wall_clock) {  // the common case: nothing happens meanwhile
            clock.advance_idle(target);
            check_interrupts();
            return;
        }
        spend_until(target);
    }
    void spend_until(Nanos target);

    std::uint64_t activity_ = 0;  // operations other than data-cell reads

    bool if_ = true;
    int interrupt_depth_ = 0;
    std::vector<HostRoutine> routines_;
    std::vector<std::pair<InterruptRoutine, FarPtr>> program_routines_;
};

__attribute__((always_inline)) inline void IdleLoops::note(Machine& m, PollKind kind, std::uint16_t address, std::uint16_t value,
                            int own_spends) {
    if (!enabled) return;
    if (m.activity() - last_activity_ != static_cast<std::uint64_t>(own_spends)) {
        restart(m.now(), m.activity(), kind, address, value);  // something else ran in between
        return;
    }
    if (repeats(m.now(), m.activity(), kind, address, value, own_spends)) {
        // A loop of data-cell reads alone moves only over the reads made one by one before
        // the jump of DataCellRun (see try_skip).
        if (matched_ >= next_try_ && at_try_point() && (active_ || m.data_cells.reads_before_jump(m.activity()) >= cycle_))
            try_skip(m);
        return;
    }
    if (stored_early(m.now(), m.activity(), kind, address, value)) return;
    note_read(m, kind, address, value, own_spends);
}

inline void IdleLoops::interrupt(Machine& m) {
    last_activity_ = m.activity() - 1000;  // no later read can count as "nothing in between"
}

// The machine the seam operations work on. Exactly one is current at a time.
extern Machine* current_machine_;  // through the functions below only
inline Machine& machine() { return *current_machine_; }
inline Machine* current_machine() { return current_machine_; }
inline void set_current_machine(Machine* m) { current_machine_ = m; }

// RAII: makes a machine current for a scope (tests).
class MachineScope {
public:
    explicit MachineScope(Machine& m) : prev_(current_machine()) { set_current_machine(&m); }
    ~MachineScope() { set_current_machine(prev_); }

private:
    Machine* prev_;
};

}  // namespace pc
