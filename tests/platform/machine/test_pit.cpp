// Timer channel 2 through its ports, at exact timer clocks: modes 2 and 3, the latch, byte
// access modes, reloads on a rising gate edge and OUT2 on port 61h; and channel 0's tick.
#include <gtest/gtest.h>

#include "board.h"

namespace {

using test::Board;
using test::clock_time;
using test::goto_clock;

// Port writes and reads straight on the bus cost no time, so counts are read at the
// exact clock the test moves to.
void out(pc::Machine& m, std::uint16_t port, std::uint8_t v) { m.ports.out(port, v); }
std::uint8_t in(pc::Machine& m, std::uint16_t port) { return m.ports.in(port); }
std::uint16_t read_lohi(pc::Machine& m) {
    std::uint8_t lo = in(m, 0x42);
    return static_cast<std::uint16_t>(lo | in(m, 0x42) << 8);
}
bool out2(pc::Machine& m) { return in(m, 0x61) & 0x20; }

// Starts channel 2 at clock `k`: gate on, control word, count low then high.
std::int64_t start_mode(Board& b, std::uint8_t control, std::uint16_t count, std::int64_t k = 1000) {
    goto_clock(*b, k);
    out(*b, 0x61, 0x01);
    out(*b, 0x43, control);
    out(*b, 0x42, static_cast<std::uint8_t>(count));
    out(*b, 0x42, static_cast<std::uint8_t>(count >> 8));
    return k + 1;  // the count is loaded on the next clock
}

TEST(Pit, Mode2CountsDownAndReloadsWithOneLowClock) {
    Board b;
    std::int64_t l = start_mode(b, 0xB4, 0xFFFF);
    struct Case {
        std::int64_t after;
        std::uint16_t count;
        bool out;
    } cases[] = {{0, 0xFFFF, true},   {1, 0xFFFE, true},      {1000, 0xFFFF - 1000, true},
                 {65533, 2, true},    {65534, 1, false},      {65535, 0xFFFF, true},
                 {65536, 0xFFFE, true}, {2 * 65535 - 1, 1, false}};
    for (const Case& c : cases) {
        goto_clock(*b, l + c.after);
        out(*b, 0x43, 0x84);  // latch channel 2
        EXPECT_EQ(read_lohi(*b), c.count) << "after " << c.after;
        EXPECT_EQ(out2(*b), c.out) << "after " << c.after;
    }
}

TEST(Pit, LatchHoldsTheCountOfItsInstantUntilRead) {
    Board b;
    std::int64_t l = start_mode(b, 0xB4, 0xFFFF);
    goto_clock(*b, l + 100);
    out(*b, 0x43, 0x84);
    goto_clock(*b, l + 5000);
    out(*b, 0x43, 0x84);  // a second latch before reading is ignored
    EXPECT_EQ(read_lohi(*b), 0xFFFF - 100);
    EXPECT_EQ(read_lohi(*b), 0xFFFF - 5000);  // unlatched: the live count
}

TEST(Pit, RisingGateEdgeReloadsMode2AndGateLowHoldsIt) {
    Board b;
    std::int64_t l = start_mode(b, 0xB4, 0xFFFF);
    goto_clock(*b, l + 3000);
    out(*b, 0x61, 0x00);  // gate off: counting stops
    goto_clock(*b, l + 4000);
    EXPECT_EQ(read_lohi(*b), 0xFFFF - 3000);
    out(*b, 0x61, 0x01);  // rising edge: reload on the next clock
    goto_clock(*b, l + 4001);
    EXPECT_EQ(read_lohi(*b), 0xFFFF);
    goto_clock(*b, l + 4011);
    EXPECT_EQ(read_lohi(*b), 0xFFFF - 10);
}

TEST(Pit, Mode2NewCountTakesEffectAtTheNextReload) {
    Board b;
    std::int64_t l = start_mode(b, 0xB4, 1000);
    goto_clock(*b, l + 100);
    out(*b, 0x42, 0xF4);  // 500, written while counting
    out(*b, 0x42, 0x01);
    goto_clock(*b, l + 999);
    EXPECT_EQ(read_lohi(*b), 1);
    goto_clock(*b, l + 1000);
    EXPECT_EQ(read_lohi(*b), 500);
    goto_clock(*b, l + 1499);
    EXPECT_EQ(read_lohi(*b), 1);
    goto_clock(*b, l + 1500);
    EXPECT_EQ(read_lohi(*b), 500);
}

TEST(Pit, Mode3HighByteOnlyStepsEvery128Clocks) {
    // Low byte only, then high byte only: the count is 0000h = 65536, by twos.
    Board b;
    goto_clock(*b, 2000);
    out(*b, 0x61, 0x01);
    out(*b, 0x43, 0x96);
    out(*b, 0x42, 0x00);
    out(*b, 0x43, 0xA6);
    out(*b, 0x42, 0x00);
    std::int64_t l = 2001;
    struct Case {
        std::int64_t after;
        std::uint8_t high;
        bool out;
    } cases[] = {{0, 0x00, true},      {1, 0xFF, true},      {128, 0xFF, true},
                 {129, 0xFE, true},    {32767, 0x00, true},  {32768, 0x00, false},
                 {32769, 0xFF, false}, {65535, 0x00, false}, {65536, 0x00, true}};
    for (const Case& c : cases) {
        goto_clock(*b, l + c.after);
        EXPECT_EQ(in(*b, 0x42), c.high) << "after " << c.after;
        EXPECT_EQ(out2(*b), c.out) << "after " << c.after;
    }
}

TEST(Pit, Mode3OddCountIsHighOneClockLonger) {
    Board b;
    std::int64_t l = start_mode(b, 0xB6, 5);
    // High for 3 clocks (4, 2, 0), low for 2 (4, 2), then again.
    const std::uint16_t counts[] = {4, 2, 0, 4, 2, 4, 2, 0};
    const bool outs[] = {true, true, true, false, false, true, true, true};
    for (int q = 0; q < 8; ++q) {
        goto_clock(*b, l + q);
        out(*b, 0x43, 0x80);
        EXPECT_EQ(read_lohi(*b), counts[q]) << "clock " << q;
        EXPECT_EQ(out2(*b), outs[q]) << "clock " << q;
    }
}

TEST(Pit, LowOnlyAndHighOnlyAccess) {
    Board b;
    std::int64_t l = start_mode(b, 0xB4, 0x1234);
    goto_clock(*b, l + 0x10);
    out(*b, 0x43, 0x94);  // channel 2, low byte only, mode 2: new control word stops it
    out(*b, 0x42, 0x80);  // count 0080h
    goto_clock(*b, l + 0x20);
    EXPECT_EQ(in(*b, 0x42), 0x80 - (0x20 - 0x11));
    out(*b, 0x43, 0xA4);  // high byte only
    out(*b, 0x42, 0x02);  // count 0200h
    goto_clock(*b, l + 0x21 + 0x100);
    EXPECT_EQ(in(*b, 0x42), 0x01);
}

TEST(Pit, BiosTickEvery65536Clocks) {
    Board b;
    for (std::int64_t j = 1; j <= 4; ++j) {
        goto_clock(*b, j * 65536 - 1);
        EXPECT_EQ(b->bda_word(0x6C), j - 1);
        goto_clock(*b, j * 65536);
        b->spend(1);
        EXPECT_EQ(b->bda_word(0x6C), j);
    }
}

TEST(Pit, ReprogrammedChannel0SetsTheTickRate) {
    Board b;
    goto_clock(*b, 100);
    out(*b, 0x43, 0x34);  // channel 0, low then high, mode 2
    out(*b, 0x40, 0x00);
    out(*b, 0x40, 0x10);  // 4096 clocks
    std::uint16_t start = b->bda_word(0x6C);
    // Mode 2 raises IRQ 0 as the output goes high again after its one low clock.
    goto_clock(*b, 101 + 10 * 4096 - 1);
    EXPECT_EQ(b->bda_word(0x6C) - start, 9);
    goto_clock(*b, 101 + 10 * 4096);
    b->spend(1);
    EXPECT_EQ(b->bda_word(0x6C) - start, 10);
}

TEST(Pit, ReadsThroughTheSeamCostTimeSoAPollingLoopEnds) {
    // The program's own one-second limit: high byte changes of a mode 3 count.
    Board b;
    port_out(0x61, static_cast<std::uint8_t>((port_in(0x61) & 0xFC) | 1));
    port_out(0x43, 0x96);
    port_out(0x42, 0);
    port_out(0x43, 0xA6);
    port_out(0x42, 0);
    pc::Nanos start = b->now();
    std::uint8_t last = port_in(0x42);
    int changes = 0;
    while (changes < 9321) {
        std::uint8_t v = port_in(0x42);
        if (v != last) ++changes, last = v;
    }
    double seconds = static_cast<double>(b->now() - start) / pc::NS_PER_S;
    EXPECT_NEAR(seconds, 0.99992, 0.0002);
}

// What the timer promises an idle loop that latches channel 2 and reads both bytes, from the
// count read before the last: the count runs down until the clock at which the output next
// changes (mode 2: the low clock before the reload; mode 3: the half-cycle's reload; an
// instant already past when that came between the two counts), and nothing where a jump
// could hide something (a latch or byte pointer left half-way, no latch, one count only, one
// byte only, gate low, a new count waiting).
TEST(Pit, CountRunsDownUntilItsNextOutputChange) {
    enum Step { LATCH_PAIR, LATCH_ONLY, LATCH_LOW, PAIR, LOW_ONLY_MODE, GATE_OFF, NEW_COUNT };
    struct Case {
        const char* name;
        std::uint8_t control;
        std::uint16_t count;
        Step step;
        std::int64_t until;  // clocks after the load; -1: no promise
        std::int64_t at = 100, rounds = 2;  // first count's clock, counts read
    } cases[] = {
        {"mode 2", 0xB4, 0xFFFF, LATCH_PAIR, 65534},
        {"mode 3", 0xB6, 1000, LATCH_PAIR, 500},
        {"mode 3, reload between the counts", 0xB6, 1000, LATCH_PAIR, 500, 498},
        {"one count", 0xB4, 0xFFFF, LATCH_PAIR, -1, 100, 1},
        {"latch not read", 0xB4, 0xFFFF, LATCH_ONLY, -1},
        {"low byte read", 0xB4, 0xFFFF, LATCH_LOW, -1},
        {"no latch", 0xB4, 0xFFFF, PAIR, -1},
        {"low byte access", 0x94, 0xFF, LOW_ONLY_MODE, -1},
        {"gate low", 0xB4, 0xFFFF, GATE_OFF, -1},
        {"count waiting", 0xB4, 0xFFFF, NEW_COUNT, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Board b;
        pc::Pit& pit = *b->pit;
        std::int64_t l = start_mode(b, c.control, c.count);
        goto_clock(*b, l + c.at);
        if (c.step == LATCH_ONLY || c.step == LATCH_LOW || c.step == PAIR)  // promised before
            for (int i = 0; i < 2; ++i) out(*b, 0x43, 0x84), read_lohi(*b);
        switch (c.step) {
        case LATCH_PAIR:
            for (int i = 0; i < c.rounds; ++i) {
                goto_clock(*b, l + c.at + 4 * i);
                out(*b, 0x43, 0x84);
                read_lohi(*b);
            }
            break;
        case LATCH_ONLY: out(*b, 0x43, 0x84); break;
        case LATCH_LOW: out(*b, 0x43, 0x84); in(*b, 0x42); break;
        case PAIR: read_lohi(*b); break;
        case LOW_ONLY_MODE: out(*b, 0x43, 0x84); in(*b, 0x42); break;
        case GATE_OFF:
            for (int i = 0; i < 2; ++i) out(*b, 0x43, 0x84), read_lohi(*b);
            out(*b, 0x61, 0x00);
            break;
        case NEW_COUNT:
            out(*b, 0x42, 0x00);
            out(*b, 0x42, 0x10);
            for (int i = 0; i < 2; ++i) out(*b, 0x43, 0x84), read_lohi(*b);
            break;
        }
        EXPECT_EQ(pit.runs_down_until(0x42), c.until < 0 ? 0 : clock_time(l + c.until));
    }
    Board b;
    for (std::uint8_t v : {0x84, 0x80, 0x04, 0xD8}) EXPECT_TRUE(b->pit->only_latches(0x43, v)) << int(v);
    for (std::uint8_t v : {0xB4, 0x96, 0xE8, 0xC8}) EXPECT_FALSE(b->pit->only_latches(0x43, v)) << int(v);
    EXPECT_FALSE(b->pit->only_latches(0x42, 0x84));
}

}  // namespace
