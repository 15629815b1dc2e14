// The 8253/8254 interval timer. Nothing ticks: each channel keeps the timer clock at which
// its count was loaded, and its count and output at any instant are computed from the clock
// index of that instant. Channel 0's output edges are events, because they drive IRQ 0.
//
// Modes 2 and 3 are modelled exactly (the ones the BIOS and the program use); modes 0, 1, 4
// and 5 count down once from the value written, which is as far as anything here needs them.
// Counting is always binary: the BCD bit of the control word is taken as 0.
#include "platform/machine/pit.h"

#include "platform/machine/machine.h"

namespace pc {

namespace {

using Clk = std::int64_t;  // index of a timer input clock since power-on

// floor(t * PIT_HZ / 10^9) without 128-bit division: whole seconds and the rest apart.
Clk clocks_at(Nanos t) {
    Nanos s = t / NS_PER_S, r = t % NS_PER_S;
    return s * PIT_HZ + (r * PIT_HZ) / NS_PER_S;
}

// The first instant of clock k: ceil(k * 10^9 / PIT_HZ), in 64 bits by splitting k into
// whole seconds of clocks and the rest (both divisions by a constant, so no division runs).
Nanos time_of_clock(Clk k) {
    if (k < 0) return static_cast<Nanos>((static_cast<__int128>(k) * NS_PER_S + PIT_HZ - 1) / PIT_HZ);
    const Clk s = k / PIT_HZ, r = k % PIT_HZ;
    return s * NS_PER_S + (r * NS_PER_S + PIT_HZ - 1) / PIT_HZ;
}

enum class Run { IDLE, COUNTING, HELD };  // HELD: gate low, count frozen

struct Channel {
    int mode = 3;
    int access = 3;        // 1 low byte, 2 high byte, 3 low then high
    std::int64_t n = 65536;  // the count in use (0 written means 65536)
    Run run = Run::IDLE;
    Clk origin = 0;        // clock at which `n` was loaded
    bool first_high = true;  // mode 3: output in the half-cycle that starts at `origin`
    std::uint16_t held_value = 0;
    bool held_out = true;
    bool gate = true;
    // Byte pointers and the latch.
    bool write_hi_next = false, read_hi_next = false;
    std::uint8_t write_lo = 0;
    bool latched = false;
    std::uint16_t latch = 0;
    // Both bytes of the last two counts read came from one latch each (so from one instant),
    // taken at clocks `prev_pair_clk` and `pair_clk`.
    bool pair_latched = false, prev_pair_latched = false;
    bool low_latched = false;
    Clk latch_clk = 0, pair_clk = 0, prev_pair_clk = 0;
    // A count written while counting in modes 2 and 3: loaded at the next reload.
    bool has_next = false;
    std::int64_t next_n = 0;
    Clk pending_at = -1;
    bool pending_high = true;

    // e mod n for the clocks since `origin`, kept from the last call: a loop reading the
    // count moves a few clocks at a time, and a division each time was most of its cost.
    mutable std::int64_t mod_n = 0, mod_origin = -1, mod_base = 0;
    std::int64_t phase_of(std::int64_t e) const {
        if (mod_n != n || mod_origin != origin || e < mod_base) {
            mod_n = n;
            mod_origin = origin;
            mod_base = e - e % n;
        }
        while (e - mod_base >= n) {
            if (e - mod_base >= 4 * n) mod_base = e - e % n;
            else mod_base += n;
        }
        return e - mod_base;
    }

    // Mode 3 half-cycle lengths for the current count: high (N+1)/2, low N/2.
    std::int64_t half(bool high) const { return high ? (n + 1) / 2 : n / 2; }
    std::int64_t phase0() const { return half(first_high); }

    // Count value and output at clock c.
    void state_at(Clk c, std::uint16_t* value, bool* out) const {
        if (run != Run::COUNTING) {
            *value = held_value;
            *out = held_out;
            return;
        }
        std::int64_t e = c - origin;
        if (e < 0) {  // loaded at the next clock: nothing changed yet
            *value = held_value;
            *out = held_out;
            return;
        }
        switch (mode) {
        case 2: {
            std::int64_t p = phase_of(e);
            *value = static_cast<std::uint16_t>(n - p);
            *out = p != n - 1;
            return;
        }
        case 3: {
            std::int64_t p = phase_of(e);
            bool high = first_high;
            std::int64_t q = p;
            if (p >= phase0()) {
                q = p - phase0();
                high = !high;
            }
            std::int64_t v = (n & 1) ? n - 1 - 2 * q : n - 2 * q;
            *value = static_cast<std::uint16_t>(v);
            *out = high;
            return;
        }
        default: {
            *value = static_cast<std::uint16_t>((n - e) & 0xFFFF);
            bool done = e >= n;
            if (mode == 4 || mode == 5) *out = e != n;
            else *out = done;
            return;
        }
        }
    }

    // The clock after c at which the output next changes, or -1.
    Clk next_edge(Clk c) const {
        if (run != Run::COUNTING) return -1;
        Clk from = c < origin ? origin : c;
        std::int64_t e = from - origin;
        switch (mode) {
        case 2: {
            std::int64_t p = e % n;
            if (p < n - 1) return from + (n - 1 - p);
            return from + 1;
        }
        case 3: {
            std::int64_t p = e % n;
            Clk k = p < phase0() ? from + (phase0() - p) : from + (n - p);
            return k > c ? k : -1;
        }
        default:
            if (mode == 4 || mode == 5) return e < n ? origin + n : (e == n ? origin + n + 1 : -1);
            return e < n ? origin + n : -1;
        }
    }

    // The clock after c at which modes 2 and 3 next reload, with the output from then on.
    Clk next_reload(Clk c, bool* high_after) const {
        std::int64_t e = c - origin;
        if (mode == 2) {
            *high_after = true;
            return origin + (e / n + 1) * n;
        }
        std::int64_t p = e % n, base = c - p;
        if (p < phase0()) {
            *high_after = !first_high;
            return base + phase0();
        }
        *high_after = first_high;
        return base + n;
    }
};

}  // namespace

struct Pit::Impl {
    Machine& m;
    Channel ch[3];
    std::uint8_t port61 = 0;  // bits 0-3 as last written
    Event tick;

    explicit Impl(Machine& mm) : m(mm), tick([this] { on_edge0(); }) {}

    Clk now_clk() const { return clocks_at(m.now()); }

    void hold(Channel& c, Clk at) {
        std::uint16_t v;
        bool o;
        c.state_at(at, &v, &o);
        c.held_value = v;
        c.held_out = o;
    }

    void start(Channel& c, Clk at, bool first_high) {
        c.run = Run::COUNTING;
        c.origin = at;
        c.first_high = first_high;
    }

    // A count has been written in full.
    void loaded(int i, std::int64_t n) {
        Channel& c = ch[i];
        if (n == 0) n = 65536;
        Clk now = now_clk();
        if (c.run == Run::COUNTING && (c.mode == 2 || c.mode == 3) && c.origin <= now) {
            // Takes effect at the next reload; applied lazily by settle().
            settle(i);
            c.has_next = true;
            c.next_n = n;
            c.pending_at = c.next_reload(now, &c.pending_high);
            if (i == 0) schedule0();
            return;
        }
        c.n = n;
        c.has_next = false;
        hold(c, now);
        if (c.mode == 0) c.held_out = false;
        if (!c.gate && c.mode != 1 && c.mode != 5) {
            c.run = Run::HELD;
            c.held_value = static_cast<std::uint16_t>(n);
        } else if (c.mode == 1 || c.mode == 5) {
            c.run = Run::HELD;  // waits for a gate edge
        } else {
            start(c, now + 1, true);
        }
        if (i == 0) schedule0();
    }

    // Applies a pending count once its reload point has been reached.
    void settle(int i) {
        Channel& c = ch[i];
        if (!c.has_next || c.run != Run::COUNTING) return;
        if (now_clk() >= c.pending_at) {
            c.n = c.next_n;
            c.origin = c.pending_at;
            c.first_high = c.pending_high;
            c.has_next = false;
        }
    }

    void control(std::uint8_t v) {
        int sel = v >> 6;
        if (sel == 3) {  // 8254 read-back: latch counts of the selected channels
            if (!(v & 0x20))
                for (int i = 0; i < 3; ++i)
                    if (v & (2 << i)) latch_count(i);
            return;
        }
        Channel& c = ch[sel];
        int acc = (v >> 4) & 3;
        if (acc == 0) {
            latch_count(sel);
            return;
        }
        settle(sel);
        Clk now = now_clk();
        hold(c, now);
        c.access = acc;
        c.mode = (v >> 1) & 7;
        if (c.mode > 5) c.mode -= 4;  // 6 and 7 are 2 and 3
        c.run = Run::IDLE;
        c.held_out = c.mode != 0;
        c.write_hi_next = c.read_hi_next = false;
        c.latched = false;
        c.pair_latched = c.prev_pair_latched = false;
        c.has_next = false;
        if (sel == 0) schedule0();
    }

    void latch_count(int i) {
        Channel& c = ch[i];
        if (c.latched) return;
        settle(i);
        bool o;
        c.latch_clk = now_clk();
        c.state_at(c.latch_clk, &c.latch, &o);
        c.latched = true;
    }

    std::uint8_t read_count(int i) {
        Channel& c = ch[i];
        settle(i);
        std::uint16_t v;
        if (c.latched) {
            v = c.latch;
        } else {
            bool o;
            c.state_at(now_clk(), &v, &o);
        }
        std::uint8_t b;
        switch (c.access) {
        case 1: b = static_cast<std::uint8_t>(v); c.latched = false; break;
        case 2: b = static_cast<std::uint8_t>(v >> 8); c.latched = false; break;
        default:
            b = c.read_hi_next ? static_cast<std::uint8_t>(v >> 8) : static_cast<std::uint8_t>(v);
            if (c.read_hi_next) {
                c.prev_pair_latched = c.pair_latched;
                c.prev_pair_clk = c.pair_clk;
                c.pair_latched = c.low_latched && c.latched;
                c.pair_clk = c.latch_clk;
                c.latched = false;
            } else {
                c.low_latched = c.latched;
            }
            c.read_hi_next = !c.read_hi_next;
        }
        return b;
    }

    void write_count(int i, std::uint8_t b) {
        Channel& c = ch[i];
        switch (c.access) {
        case 1: loaded(i, b); break;
        case 2: loaded(i, static_cast<std::int64_t>(b) << 8); break;
        default:
            if (!c.write_hi_next) {
                c.write_lo = b;
                c.write_hi_next = true;
            } else {
                c.write_hi_next = false;
                loaded(i, c.write_lo | (static_cast<std::int64_t>(b) << 8));
            }
        }
    }

    void set_gate2(bool g) {
        Channel& c = ch[2];
        if (g == c.gate) return;
        settle(2);
        Clk now = now_clk();
        c.gate = g;
        if (c.run == Run::IDLE) return;
        if (!g) {
            if (c.run == Run::COUNTING) {
                hold(c, now);
                if (c.mode == 2 || c.mode == 3) c.held_out = true;
                c.run = Run::HELD;
            }
            return;
        }
        // Rising edge: modes 1, 2, 3 and 5 reload; 0 and 4 go on where they stopped.
        if (c.mode == 0 || c.mode == 4) {
            std::int64_t left = c.held_value ? c.held_value : 65536;
            c.run = Run::COUNTING;
            c.origin = now + 1 - (c.n - left);
        } else {
            if (c.has_next) {
                c.n = c.next_n;
                c.has_next = false;
            }
            c.held_value = static_cast<std::uint16_t>(c.n);
            c.held_out = c.mode != 1;
            start(c, now + 1, true);
        }
    }

    bool out(int i) {
        settle(i);
        std::uint16_t v;
        bool o;
        ch[i].state_at(now_clk(), &v, &o);
        return o;
    }

    // Channel 0's output is IRQ 0's line.
    void schedule0() {
        Channel& c = ch[0];
        m.clock.disarm(tick);
        Clk now = now_clk();
        Clk k = c.next_edge(now);
        if (c.has_next && (k < 0 || c.pending_at <= k)) k = c.pending_at;
        if (k >= 0) m.clock.arm(tick, time_of_clock(k));
        else m.pic.set_line(0, out(0));
    }

    void on_edge0() {
        settle(0);
        m.pic.set_line(0, out(0));
        schedule0();
    }
};

Pit::Pit(Machine& m) : impl_(new Impl(m)) {}
Pit::~Pit() { delete impl_; }

void Pit::reset() {
    Impl& p = *impl_;
    for (Channel& c : p.ch) c = Channel{};
    // The BIOS leaves channel 0 in mode 3 with 65536 (the tick) counting from power-on,
    // channel 1 (memory refresh) in mode 2 with 18, and channel 2 idle with its gate low.
    p.ch[0].run = Run::COUNTING;
    p.ch[0].origin = 0;
    p.ch[1].mode = 2;
    p.ch[1].n = 18;
    p.ch[1].run = Run::COUNTING;
    p.ch[2].gate = false;
    p.ch[2].held_out = true;
    p.port61 = 0;
    p.m.pic.preset_line(0, true);
    p.schedule0();
}

std::uint8_t Pit::read(std::uint16_t port) {
    Impl& p = *impl_;
    if (port == 0x61) {
        // Bit 4 toggles with each refresh request (every 18 clocks, about 15 us).
        bool refresh = (p.now_clk() / 18) & 1;
        return static_cast<std::uint8_t>((p.port61 & 0x0F) | (refresh ? 0x10 : 0) |
                                         (p.out(2) ? 0x20 : 0));
    }
    if (port == 0x43) return 0xFF;  // the control register is write-only
    return p.read_count(port - 0x40);
}

void Pit::write(std::uint16_t port, std::uint8_t value) {
    Impl& p = *impl_;
    if (port == 0x61) {
        p.port61 = value & 0x0F;
        p.set_gate2(value & 1);
        return;
    }
    if (port == 0x43) {
        p.control(value);
        return;
    }
    p.write_count(port - 0x40, value);
}

std::uint16_t Pit::count_now(int ch) {
    std::uint16_t v;
    bool o;
    impl_->settle(ch);
    impl_->ch[ch].state_at(impl_->now_clk(), &v, &o);
    return v;
}

bool Pit::out2_now() { return impl_->out(2); }

// Promised only where a loop reading the count cannot tell the jump: modes 2 and 3 counting
// with no count waiting to be loaded, both bytes of the last two counts read from one latch
// each, and no latch or byte pointer left half-way (a jump would leave an old count to be
// read). The promise runs from the clock of the count read before the last one, so that the
// count the loop has just read, and has yet to act on, is one more step of the same run (not
// a reload it would see for the first time), until the clock at which the output next
// changes: in mode 2 one clock before the reload, in mode 3 the reload itself. An edge
// between the two counts gives an instant already past: no jump.
Nanos Pit::runs_down_until(std::uint16_t port) const {
    if (port < 0x40 || port > 0x42) return 0;
    const Channel& c = impl_->ch[port - 0x40];
    if (c.run != Run::COUNTING || c.has_next || (c.mode != 2 && c.mode != 3)) return 0;
    if (c.access != 3 || c.latched || c.read_hi_next || !c.pair_latched || !c.prev_pair_latched) return 0;
    if (c.prev_pair_clk < c.origin) return 0;  // loaded since: that count is not counting now
    const Clk edge = c.next_edge(c.prev_pair_clk);
    return edge < 0 ? 0 : time_of_clock(edge);
}

// A counter latch command of channel 0-2 (or a read-back that latches counts only) changes
// nothing but the latch, which the reads that follow in the same loop empty again.
bool Pit::only_latches(std::uint16_t port, std::uint8_t value) const {
    if (port != 0x43) return false;
    if ((value >> 6) == 3) return (value & 0x30) == 0x10;  // read-back: counts, not status
    return (value & 0x30) == 0;
}

}  // namespace pc
