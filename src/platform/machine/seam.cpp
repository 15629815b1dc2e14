// The seam operations of fdc/platform.h other than the console: each works on the current
// machine and costs virtual time like the instructions a real AT runs for it.
#include <cstring>

#include "fdc/platform.h"
#include "platform/machine/frontend.h"
#include "platform/machine/machine.h"

using pc::machine;

namespace {

// Memory accesses cost a little each; a block copy costs per byte as REP MOVSB would.
void spend_bytes(std::uint32_t bytes) {
    machine().spend(pc::MEMORY_ACCESS_NS + static_cast<pc::Nanos>(bytes) * pc::MEMORY_ACCESS_NS / 4);
}

void after_memory() { machine().spend(pc::MEMORY_ACCESS_NS); }

}  // namespace

std::uint8_t port_in(std::uint16_t port) {
    pc::Machine& m = machine();
    m.spend(pc::PORT_ACCESS_NS);
    ++m.program_port_accesses;
    std::uint8_t v = m.ports.in(port);
    m.check_interrupts();
    // A port whose value may change at any instant with no promise (port 61h) ends any cycle
    // at once; a timer's count may be part of one (see IdleLoops).
    switch (m.ports.poll_read(port)) {
    case pc::PollRead::HOLDS: m.idle.note(m, pc::PollKind::PORT, port, v, 1); break;
    case pc::PollRead::RUNS_DOWN: m.idle.note(m, pc::PollKind::COUNT, port, v, 1); break;
    case pc::PollRead::ENDS_LOOPS: m.idle.interrupt(m); break;
    }
    return v;
}

void port_out(std::uint16_t port, std::uint8_t value) {
    pc::Machine& m = machine();
    m.spend(pc::PORT_ACCESS_NS);
    ++m.program_port_accesses;
    m.ports.out(port, value);
    m.check_interrupts();
    // A command that only latches a count (the timer's) may be part of a polling loop; any
    // other write ends the cycle, as the time it spent shows to the next read.
    if (m.idle.enabled) {
        const pc::PollPromises* p = m.ports.promises_at(port);
        if (p && p->only_latches(port, value)) m.idle.note(m, pc::PollKind::LATCH, port, value, 1);
    }
}

// CLI and STI cost an instruction's time; STI lets pending interrupts in right after it.
void interrupts_off() {
    pc::Machine& m = machine();
    m.spend(pc::MEMORY_ACCESS_NS);
    m.set_interrupt_flag(false);
}
void interrupts_on() {
    pc::Machine& m = machine();
    m.spend(pc::MEMORY_ACCESS_NS);
    m.set_interrupt_flag(true);
}

std::uint8_t bios_byte(std::uint16_t offset) {
    pc::Machine& m = machine();
    m.spend_data_cell_read(pc::MEMORY_ACCESS_NS);
    std::uint8_t v = m.bda(offset);
    m.idle.note(m, pc::PollKind::BDA, offset, v, 0);
    return v;
}
void set_bios_byte(std::uint16_t offset, std::uint8_t value) {
    after_memory();
    machine().set_bda(offset, value);
}
std::uint16_t bios_word(std::uint16_t offset) {
    pc::Machine& m = machine();
    m.spend_data_cell_read(pc::MEMORY_ACCESS_NS);
    std::uint16_t v = m.bda_word(offset);
    m.idle.note(m, pc::PollKind::BDA, static_cast<std::uint16_t>(offset | 0x8000), v, 0);
    return v;
}
void set_bios_word(std::uint16_t offset, std::uint16_t value) {
    after_memory();
    machine().set_bda_word(offset, value);
}

std::uint8_t far_peek(FarPtr p) {
    after_memory();
    return machine().memory.read8(physical_address(p));
}
void far_poke(FarPtr p, std::uint8_t value) {
    after_memory();
    machine().memory.write8(physical_address(p), value);
}
std::uint16_t far_peek_word(FarPtr p) {
    after_memory();
    return machine().memory.read16(physical_address(p));
}
void far_poke_word(FarPtr p, std::uint16_t value) {
    after_memory();
    machine().memory.write16(physical_address(p), value);
}

// Whole blocks are moved with memmove/memcpy; only a block that runs past the top of the
// 1 MiB space (where addresses wrap) is moved a byte at a time.
namespace {
bool wraps(std::uint32_t at, std::uint32_t bytes) {
    return (at & (pc::MEMORY_BYTES - 1)) + static_cast<std::uint64_t>(bytes) > pc::MEMORY_BYTES;
}
}  // namespace

void far_copy(FarPtr dst, FarPtr src, std::uint32_t bytes) {
    pc::Memory& mem = machine().memory;
    std::uint32_t d = physical_address(dst), s = physical_address(src);
    if (!wraps(d, bytes) && !wraps(s, bytes)) {
        std::uint8_t* base = mem.data();
        std::memmove(base + (d & (pc::MEMORY_BYTES - 1)), base + (s & (pc::MEMORY_BYTES - 1)), bytes);
    } else if (d < s) {
        for (std::uint32_t i = 0; i < bytes; ++i) mem.write8(d + i, mem.read8(s + i));
    } else {
        for (std::uint32_t i = bytes; i-- > 0;) mem.write8(d + i, mem.read8(s + i));
    }
    spend_bytes(bytes);
}

void far_read(void* dst, FarPtr src, std::uint32_t bytes) {
    const pc::Memory& mem = machine().memory;
    auto* out = static_cast<std::uint8_t*>(dst);
    std::uint32_t s = physical_address(src);
    if (!wraps(s, bytes)) {
        if (bytes) std::memcpy(out, mem.data() + (s & (pc::MEMORY_BYTES - 1)), bytes);
    } else {
        for (std::uint32_t i = 0; i < bytes; ++i) out[i] = mem.read8(s + i);
    }
    spend_bytes(bytes);
}

void far_write(FarPtr dst, const void* src, std::uint32_t bytes) {
    pc::Memory& mem = machine().memory;
    const auto* in = static_cast<const std::uint8_t*>(src);
    std::uint32_t d = physical_address(dst);
    if (!wraps(d, bytes)) {
        if (bytes) std::memcpy(mem.data() + (d & (pc::MEMORY_BYTES - 1)), in, bytes);
    } else {
        for (std::uint32_t i = 0; i < bytes; ++i) mem.write8(d + i, in[i]);
    }
    spend_bytes(bytes);
}

void far_fill(FarPtr dst, std::uint8_t value, std::uint32_t bytes) {
    pc::Memory& mem = machine().memory;
    std::uint32_t d = physical_address(dst);
    if (!wraps(d, bytes)) {
        if (bytes) std::memset(mem.data() + (d & (pc::MEMORY_BYTES - 1)), value, bytes);
    } else {
        for (std::uint32_t i = 0; i < bytes; ++i) mem.write8(d + i, value);
    }
    spend_bytes(bytes);
}

FarPtr far_alloc(std::uint32_t bytes) {
    if (bytes == 0 || bytes > 65536) return FarPtr{};
    Regs r;
    r.set_ah(0x48);
    r.bx = static_cast<std::uint16_t>((bytes + 15) / 16);
    call_interrupt(0x21, r);
    if (r.carry) return FarPtr{};
    return FarPtr{r.ax, 0};
}

void far_free(FarPtr block) {
    if (far_is_null(block)) return;
    Regs r;
    r.set_ah(0x49);
    r.es = block.seg;
    call_interrupt(0x21, r);
}

void call_interrupt(std::uint8_t number, Regs& regs) {
    pc::Machine& m = machine();
    m.spend(pc::CALL_NS);
    m.call_interrupt(number, regs);
    m.check_interrupts();
}

FarPtr interrupt_routine_address(InterruptRoutine routine) {
    return machine().program_routine_address(routine);
}

std::uint16_t flags_load_and_read(std::uint16_t flags) {
    pc::Machine& m = machine();
    m.spend(4 * pc::MEMORY_ACCESS_NS);
    // Bit 1 always reads 1, bits 3 and 5 always 0. The interrupt flag reads as it is: the
    // processor test restores FLAGS afterwards, so the machine's IF is left alone.
    std::uint16_t f = static_cast<std::uint16_t>((flags & 0x0FD5) | 0x0002);
    f = static_cast<std::uint16_t>((f & ~0x0200) | (m.interrupt_flag() ? 0x0200 : 0));
    switch (m.options.cpu) {
    case 8086: return static_cast<std::uint16_t>(f | 0xF000);  // bits 12-15 stuck at 1
    case 286: return f;                                         // bits 12-15 stuck at 0 in real mode
    default: return static_cast<std::uint16_t>(f | (flags & 0x7000));  // IOPL and NT stick
    }
}

void wait_ms(unsigned milliseconds) {
    pc::Machine& m = machine();
    pc::Nanos ns = static_cast<pc::Nanos>(milliseconds) * pc::NS_PER_MS;
    if (m.front_end) m.front_end->wait_started(m, ns);
    m.spend(ns);
}

void std_out(const char* text) {
    pc::Machine& m = machine();
    std::size_t n = std::strlen(text);
    m.spend(pc::CALL_NS);
    m.write_std_out(text, n);
}
