// The board: time, the interrupt flag and hardware interrupt delivery, host routines behind
// vectors, and the current machine of the seam.
#include "platform/machine/machine.h"

#include "platform/machine/keyboard.h"
#include "platform/machine/pit.h"
#include "platform/machine/trace.h"

namespace pc {

namespace {

// Host routines live in the ROM segment, four bytes apart, each an IRET byte in memory.
constexpr std::uint32_t ROUTINE_BASE = 0xF1000;
constexpr std::uint32_t ROUTINE_STEP = 4;
constexpr std::uint32_t ROUTINE_LIMIT = 0xFE000;

}  // namespace

Machine* current_machine_ = nullptr;

Machine::Machine(const MachineOptions& opts) : options(opts) {
    pit = std::make_unique<Pit>(*this);
    keyboard = std::make_unique<Keyboard>(*this);
    ports.set_clock(&clock);
    memory.write8(physical_address(IRET_STUB), 0xCF);
}

Machine::~Machine() {
    if (current_machine_ == this) current_machine_ = nullptr;
    // Devices holding events go before the clock (the board's parts are gone already).
    wall_clock = nullptr;
    host_fdc.reset();
    pit.reset();
}

void Machine::write_std_out(const char* text, std::size_t length) {
    if (std_out_capture) {
        std_out_capture->append(text, length);
    } else if (std_out_file) {
        std::fwrite(text, 1, length, std_out_file);
        std::fflush(std_out_file);
    }
}

void Machine::spend_until(Nanos target) {
    if (wall_clock) target = std::max(target, wall_clock());
    while (clock.next_due() <= target) {
        clock.run_until(clock.next_due());
        check_interrupts();
    }
    clock.advance_idle(target);
    check_interrupts();
}

void Machine::set_interrupt_flag(bool on) {
    if_ = on;
    if (on) check_interrupts();
}

void Machine::take_interrupts() {
    while (if_) {
        int irq = pic.pending();
        if (irq < 0) return;
        pic.acknowledge(irq);
        if (trace) trace->note(clock.now(), "IRQ " + std::to_string(irq) + " taken");
        // As the CPU does: FLAGS pushed, IF cleared, the handler runs, IRET restores FLAGS.
        if_ = false;
        ++interrupt_depth_;
        Regs regs;
        call_far(vector(8 + irq), regs);
        --interrupt_depth_;
        if_ = true;
    }
}

FarPtr Machine::add_host_routine(HostRoutine routine) {
    std::uint32_t addr = ROUTINE_BASE + ROUTINE_STEP * static_cast<std::uint32_t>(routines_.size());
    if (addr >= ROUTINE_LIMIT) return IRET_STUB;
    routines_.push_back(std::move(routine));
    memory.write8(addr, 0xCF);
    return FarPtr{0xF000, static_cast<std::uint16_t>(addr - 0xF0000)};
}

bool Machine::is_host_routine(FarPtr address) const {
    std::uint32_t a = physical_address(address) & (MEMORY_BYTES - 1);
    if (a < ROUTINE_BASE) return false;
    std::uint32_t i = (a - ROUTINE_BASE) / ROUTINE_STEP;
    return (a - ROUTINE_BASE) % ROUTINE_STEP == 0 && i < routines_.size();
}

FarPtr Machine::program_routine_address(InterruptRoutine routine) {
    for (const auto& [r, addr] : program_routines_)
        if (r == routine) return addr;
    FarPtr addr = add_host_routine([routine](Regs&) { routine(); });
    program_routines_.emplace_back(routine, addr);
    return addr;
}

FarPtr Machine::vector(int number) const {
    std::uint32_t a = static_cast<std::uint32_t>(number & 0xFF) * 4;
    return FarPtr{memory.read16(a + 2), memory.read16(a)};
}

void Machine::set_vector(int number, FarPtr address) {
    std::uint32_t a = static_cast<std::uint32_t>(number & 0xFF) * 4;
    memory.write16(a, address.off);
    memory.write16(a + 2, address.seg);
}

void Machine::call_far(FarPtr address, Regs& regs) {
    if (!is_host_routine(address)) return;  // no routine there: as an IRET
    std::uint32_t i = (physical_address(address) - ROUTINE_BASE) / ROUTINE_STEP;
    // Copied so that a routine that adds routines cannot pull the function out from under us.
    HostRoutine routine = routines_[i];
    routine(regs);
}

void Machine::call_interrupt(int number, Regs& regs) { call_far(vector(number), regs); }


}  // namespace pc
