// The machine's interrupt delivery, vectors and host routines, the keyboard buffer, the
// processor test and the trace.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "board.h"
#include "platform/machine/keyboard.h"
#include "support/scratch.h"

namespace {

using test::Board;

int irq6_calls = 0;
pc::Nanos irq6_time = 0;
bool irq6_if_seen = true;

void irq6_handler() {
    ++irq6_calls;
    irq6_time = pc::machine().now();
    irq6_if_seen = pc::machine().interrupt_flag();
    port_out(0x20, 0x66);  // specific EOI for IRQ 6
}

void hook_irq6() {
    irq6_calls = 0;
    Regs r;
    r.ax = 0x250E;
    FarPtr h = interrupt_routine_address(irq6_handler);
    r.ds = h.seg;
    r.dx = h.off;
    call_interrupt(0x21, r);
}

TEST(Interrupts, RaisedWhileIfIsOffIsTakenRightWhenItIsSetAgain) {
    Board b;
    hook_irq6();
    interrupts_off();
    b->pic.raise(6);
    b->spend(10 * pc::NS_PER_MS);
    EXPECT_EQ(irq6_calls, 0);
    EXPECT_EQ(port_in(0x20) & 0x40, 0x40);  // still requested
    pc::Nanos on_at = b->now() + pc::MEMORY_ACCESS_NS;  // STI takes its own time first
    interrupts_on();
    EXPECT_EQ(irq6_calls, 1);
    EXPECT_EQ(irq6_time, on_at);
    EXPECT_FALSE(irq6_if_seen);  // handlers run with IF clear
    EXPECT_TRUE(b->interrupt_flag());
    EXPECT_EQ(b->pic.isr() & 0x40, 0);  // its EOI went in
}

TEST(Interrupts, TakenInsideTheOperationThatReachesTheirTime) {
    Board b;
    hook_irq6();
    pc::Event e([&] { b->pic.raise(6); });
    b->clock.arm(e, b->now() + 5500);
    for (int i = 0; i < 5; ++i) port_in(0x61);  // 5 us: not yet
    EXPECT_EQ(irq6_calls, 0);
    port_in(0x61);
    EXPECT_EQ(irq6_calls, 1);
    EXPECT_EQ(irq6_time, e.due());
}

TEST(Interrupts, NoEoiBlocksTheSameLineAndIrrShowsIt) {
    Board b;
    int calls = 0;
    b->set_vector(0x0E, b->add_host_routine([&](Regs&) { ++calls; }));  // forgets the EOI
    b->pic.raise(6);
    b->spend(1000);
    b->pic.lower(6);
    b->pic.raise(6);
    b->spend(1000);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(port_in(0x20) & 0x40, 0x40);  // IRR bit 6 pending behind the in-service one
    port_out(0x20, 0x66);
    EXPECT_EQ(calls, 2);
}

TEST(Interrupts, ChainedVectorReachesThePreviousHandler) {
    pc::MachineOptions o;
    o.os2 = true;
    Board b(o);
    FarPtr previous = b->vector(0x2F);
    int mine = 0;
    b->set_vector(0x2F, b->add_host_routine([&](Regs& r) {
        ++mine;
        b->call_far(previous, r);
    }));
    Regs r;
    r.ax = 0x4010;
    call_interrupt(0x2F, r);
    EXPECT_EQ(mine, 1);
    EXPECT_NE(r.ax, 0x4010);  // answered by the handler underneath
}

TEST(Interrupts, RoutineAddressIsStableAndAnEmptyVectorIsAnIret) {
    Board b;
    FarPtr a = interrupt_routine_address(irq6_handler);
    EXPECT_EQ(physical_address(a), physical_address(interrupt_routine_address(irq6_handler)));
    Regs r;
    r.ax = 0x1234;
    b->set_vector(0x60, FarPtr{});
    call_interrupt(0x60, r);
    EXPECT_EQ(r.ax, 0x1234);
}

TEST(Keyboard, BufferHoldsFifteenKeysWhereTheBiosKeepsThem) {
    Board b;
    pc::Keyboard& k = *b->keyboard;
    for (int i = 0; i < 16; ++i) EXPECT_EQ(k.push(static_cast<std::uint16_t>(0x1E61 + i)), i < 15);
    EXPECT_EQ(k.count(), 15);
    EXPECT_EQ(b->bda_word(0x1A), 0x1E);
    EXPECT_EQ(b->bda_word(0x1C), 0x3C);  // the tail stops one slot short of the head
    EXPECT_EQ(b->memory.read16(0x41E), 0x1E61);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(k.pop(), 0x1E61 + i);
    EXPECT_TRUE(k.empty());
    EXPECT_TRUE(k.push(0x011B));  // wraps round to 1Eh
    EXPECT_EQ(b->bda_word(0x1C), 0x1E);
    EXPECT_EQ(k.pop(), 0x011B);
}

TEST(Keyboard, ShiftHeldAtStart) {
    pc::MachineOptions o;
    o.shift = true;
    Board b(o);
    EXPECT_EQ(bios_byte(0x17) & 3, 3);
    Regs r;
    r.ax = 0x0200;
    call_interrupt(0x16, r);
    EXPECT_EQ(r.al() & 3, 3);
}

TEST(Processor, FlagsTellTheClass) {
    struct Case {
        int cpu;
        std::uint16_t high_bits;  // bits 12-15 after trying to set 12-14
    } cases[] = {{8086, 0xF000}, {286, 0x0000}, {386, 0x7000}};
    for (const Case& c : cases) {
        pc::MachineOptions o;
        o.cpu = c.cpu;
        Board b(o);
        EXPECT_EQ(flags_load_and_read(0x7002) & 0xF000, c.high_bits) << c.cpu;
        EXPECT_TRUE(b->interrupt_flag());
    }
}

TEST(Trace, OneLinePerTracedAccessWithTime) {
    std::string path = scratch::case_dir("trace") + "/trace.txt";
    {
        pc::MachineOptions o;
        o.trace = path;
        Board b(o);
        b->spend(1234567);
        b->pic.raise(6);
        b->spend(1000);
        port_out(0x43, 0xB4);
        port_in(0x61);
        port_in(0x60);  // not traced
    }
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    std::string t = s.str();
    EXPECT_NE(t.find("us  043h out B4h"), std::string::npos) << t;
    EXPECT_NE(t.find("us  061h in  "), std::string::npos) << t;
    EXPECT_EQ(t.find("060h"), std::string::npos) << t;
    EXPECT_NE(t.find("1235.567 us  -- IRQ 6 taken"), std::string::npos) << t;
}

}  // namespace

namespace {

TEST(Polling, ReadsOfDataCellsSeeTheTickAtItsInstantInFewReads) {
    test::Board b;
    std::uint8_t start = bios_byte(0x6C);
    long reads = 0;
    while (bios_byte(0x6C) == start) ++reads;
    pc::Nanos tick = test::clock_time(65536);
    EXPECT_GE(b->now(), tick);
    EXPECT_LT(b->now(), tick + 20 * pc::NS_PER_US);  // the handler's own time
    EXPECT_LT(reads, 5000);  // not the half million a real 100 ns read would take
    // Any other operation ends the run of reads: a port poll sees every microsecond.
    pc::Nanos before = b->now();
    port_in(0x61);
    bios_byte(0x6C);
    EXPECT_EQ(b->now() - before, pc::PORT_ACCESS_NS + pc::MEMORY_ACCESS_NS);
}

}  // namespace
