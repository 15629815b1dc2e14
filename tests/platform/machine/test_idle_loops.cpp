// Idle loops run at machine speed must not change anything the program can see: the same
// session with the skipping on and off gives the same port values at the same virtual
// instants, the same screens and the same screen log. The timer's count is the one value
// a jump may leave unread: every count read with the skipping is read at the same instant
// without it, and the reloads the program sees come at the same instants.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "fdc/platform.h"
#include "platform/app/headless.h"
#include "platform/app/key_script.h"
#include "platform/app/run.h"
#include "platform/console/console.h"
#include "platform/machine/machine.h"
#include "shell/machine_helpers.h"

namespace {

// Sits in front of every device on the low ports and the controller's, and notes, per port
// and direction, each value that differs from the one before with the instant it was first
// seen. It passes the devices' promises on, so the skipping works through it.
class ChangeTap : public pc::PortDevice, public pc::PollPromises {
public:
    using Change = std::tuple<pc::Nanos, std::uint8_t>;
    explicit ChangeTap(pc::Machine& m) : m_(m) {
        for (int p = 0; p < 0x400; ++p) {
            const auto port = static_cast<std::uint16_t>(p);
            behind_.push_back(m.ports.device_at(port));
            promises_.push_back(m.ports.promises_at(port));
            reads_.push_back(m.ports.poll_read(port));
        }
        m.ports.map(0, 0x3FF, this);
    }
    std::uint8_t read(std::uint16_t port) override {
        pc::PortDevice* d = behind_[port];
        std::uint8_t v = d ? d->read(port) : 0xFF;
        if (port == 0x42) count_read(v);
        else seen(port, false, v);
        return v;
    }
    void write(std::uint16_t port, std::uint8_t value) override {
        seen(port, true, value);
        if (port == 0x43 && (value >> 6) == 2 && (value & 0x30)) {  // channel 2's access mode
            access2_ = (value >> 4) & 3;
            low_next_ = true;
        }
        if (pc::PortDevice* d = behind_[port]) d->write(port, value);
    }
    pc::PollRead poll_read(std::uint16_t port) const override { return reads_[port]; }
    pc::Nanos stable_until(std::uint16_t port) const override {
        const pc::PollPromises* p = promises_[port];
        return p ? p->stable_until(port) : INT64_MAX;  // nothing there: FFh for ever
    }
    pc::Nanos runs_down_until(std::uint16_t port) const override {
        const pc::PollPromises* p = promises_[port];
        return p ? p->runs_down_until(port) : 0;
    }
    bool only_latches(std::uint16_t port, std::uint8_t value) const override {
        const pc::PollPromises* p = promises_[port];
        return p && p->only_latches(port, value);
    }
    std::map<std::pair<std::uint16_t, bool>, std::vector<Change>> changes;
    // Every read of channel 2's count, and the instants of the reads (the second byte's,
    // where both are read) that gave a count above the one before: the reloads seen.
    std::vector<Change> counts;
    std::vector<pc::Nanos> reloads;

private:
    void count_read(std::uint8_t v) {
        counts.emplace_back(m_.now(), v);
        unsigned count = v;
        if (access2_ == 3) {
            low_next_ = !low_next_;
            if (!low_next_) {
                low_ = v;
                return;
            }
            count = low_ | static_cast<unsigned>(v) << 8;
        }
        if (count > last_count_) reloads.push_back(m_.now());
        last_count_ = count;
    }
    int access2_ = 3;
    bool low_next_ = true;
    unsigned low_ = 0, last_count_ = 0x10000;
    void seen(std::uint16_t port, bool out, std::uint8_t v) {
        auto& list = changes[{port, out}];
        if (list.empty() || std::get<1>(list.back()) != v) list.emplace_back(m_.now(), v);
    }
    pc::Machine& m_;
    std::vector<pc::PortDevice*> behind_;
    std::vector<const pc::PollPromises*> promises_;
    std::vector<pc::PollRead> reads_;
};

struct Session {
    std::map<std::pair<std::uint16_t, bool>, std::vector<ChangeTap::Change>> changes;
    std::vector<ChangeTap::Change> counts;
    std::vector<pc::Nanos> reloads;
    std::string log;
    std::vector<std::string> screen;
    pc::Nanos end = 0, skipped = 0;
    int status = -1;
};

Session run_session(const std::string& keys, pc::MachineOptions o, bool skip) {
    auto m = make_machine(o);
    m->idle.enabled = skip;
    ChangeTap tap(*m);
    std::vector<pc::ScriptItem> script;
    std::string error;
    EXPECT_TRUE(pc::parse_key_script(keys, &script, &error)) << error;
    pc::HeadlessFrontEnd front(*m, script, true);
    m->front_end = &front;
    pc::MachineScope scope(*m);
    std::string words = "DISKLENS";
    char* argv[] = {words.data(), nullptr};
    Session s;
    try {
        s.status = disklens_main(1, argv);
    } catch (const pc::RunEnded& e) {
        s.status = e.status;
    }
    m->front_end = nullptr;
    s.changes = tap.changes;
    s.counts = tap.counts;
    s.reloads = tap.reloads;
    s.log = front.screen_log();
    s.screen = pc::screen_text_lines(*m);
    s.end = m->now();
    s.skipped = m->idle.skipped_ns;
    return s;
}

void expect_same(const Session& on, const Session& off) {
    EXPECT_GT(on.skipped, 0) << "nothing was skipped: the comparison shows nothing";
    EXPECT_EQ(off.skipped, 0);
    EXPECT_EQ(on.status, off.status);
    EXPECT_EQ(on.end, off.end);
    EXPECT_EQ(on.screen, off.screen);
    EXPECT_TRUE(on.log == off.log) << "the screen logs differ";
    ASSERT_EQ(on.changes.size(), off.changes.size());
    for (const auto& [port, list] : off.changes) {
        auto it = on.changes.find(port);
        ASSERT_NE(it, on.changes.end()) << std::hex << port.first;
        if (it->second == list) continue;
        std::size_t i = 0;
        while (i < list.size() && i < it->second.size() && it->second[i] == list[i]) ++i;
        auto show = [](const std::vector<ChangeTap::Change>& l, std::size_t k) {
            if (k >= l.size()) return std::string("(none)");
            return std::to_string(std::get<0>(l[k])) + " ns: " + std::to_string(std::get<1>(l[k]));
        };
        ADD_FAILURE() << "port " << std::hex << port.first << (port.second ? " out" : " in") << std::dec
                      << ", change " << i << ": skipping " << show(it->second, i) << ", without " << show(list, i);
    }
    EXPECT_TRUE(std::includes(off.counts.begin(), off.counts.end(), on.counts.begin(), on.counts.end()))
        << "a count was read with the skipping that was not read at that instant without it";
    EXPECT_EQ(on.reloads, off.reloads);
}

const std::string FORMAT = "9<Enter><Enter><Enter><Enter><Enter><Enter><Esc>";
const std::string READ = "6<Enter><Enter><Enter><Enter><Enter><Enter><Esc>";

// A blank diskette: formats, READ IDs on several cylinders and both heads, sector reads, the
// editor and a raw track read (key tests and results screens throughout). No diskette: READ
// IDs that never end, with the status time-outs of their result bytes.
TEST(IdleLoops, LongSessionsAreTheSameWithAndWithoutSkipping) {
    struct Case {
        const char* name;
        pc::MediumSpec::Kind medium;
        std::string keys;
    };
    const Case cases[] = {
        {"blank diskette", pc::MediumSpec::Kind::BLANK,
         FORMAT + "5<Esc>" + READ + "8<Right><Right><Down><PgDn><Up><Esc>" + "35<Enter>" + FORMAT +
             "<F10><Esc>5<Space><Esc>4" + FORMAT + "5<Esc>" + READ + "320<Enter>" + FORMAT + "5<Esc>0"},
        {"no diskette", pc::MediumSpec::Kind::NONE, "5<Esc>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pc::MachineOptions o = standard_options();
        o.drive[0].medium.kind = c.medium;
        // The program keeps some state of its own from one run to the next in a process (the
        // first run's first command comes a few microseconds later): both runs compared come
        // after one.
        run_session(FORMAT, o, false);
        Session on = run_session(c.keys, o, true);
        Session off = run_session(c.keys, o, false);
        expect_same(on, off);
        if (c.medium == pc::MediumSpec::Kind::BLANK) {
            EXPECT_NE(on.log.find("FORMAT RESULTS: OK"), std::string::npos);
            EXPECT_NE(on.log.find("READ RESULTS: OK"), std::string::npos);
        }
    }
}

// READ IDs on the built-in diskette (cylinders 0, 40 twice and 79): the loop that times them
// follows channel 2's count, and most of its rounds are jumped. (The no-diskette case above
// gives up each READ ID at the timer's tenth reload, with the same comparison.)
TEST(IdleLoops, ReadIdSessionsAreTheSameWithAndWithoutSkipping) {
    pc::MachineOptions o = standard_options();
    o.drive[0].medium.kind = pc::MediumSpec::Kind::BUILTIN;
    const std::string keys = "5<Space><Esc>340<Enter>5<Space><Esc>379<Enter>5<Esc>";
    run_session(keys, o, false);
    Session on = run_session(keys, o, true);
    Session off = run_session(keys, o, false);
    expect_same(on, off);
    EXPECT_LT(on.counts.size() * 10, off.counts.size()) << "the count loop was not jumped";
    EXPECT_GE(off.reloads.size(), 4u * 24);  // each READ ID starts the count afresh
    EXPECT_NE(on.log.find("Milliseconds"), std::string::npos);
}

// The controller's status register polled against the BIOS tick while a command cannot end
// (READ ID on a drive with no diskette) and while one does (READ ID on a formatted track):
// the status changes, the ticks and the end of each wait come at the same instants.
TEST(IdleLoops, StatusPollsAgainstTheTickAreTheSame) {
    struct Case {
        const char* name;
        pc::MediumSpec::Kind medium;
    };
    for (const Case& c : {Case{"no diskette", pc::MediumSpec::Kind::NONE},
                          Case{"formatted", pc::MediumSpec::Kind::BUILTIN}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::tuple<pc::Nanos, int, int>> seen[2];
        pc::Nanos skipped[2] = {0, 0};
        for (int skip = 0; skip < 2; ++skip) {
            pc::MachineOptions o = standard_options();
            o.drive[0].medium.kind = c.medium;
            auto m = make_machine(o);
            m->idle.enabled = skip;
            pc::MachineScope scope(*m);
            port_out(0x3F2, 0x1C);  // motor A on
            port_out(0x3F5, 0x4A);  // READ ID, MFM, drive 0 head 0
            port_out(0x3F5, 0x00);
            int msr = -1, tick = -1, changes = 0;
            while (changes < 40) {
                int v = port_in(0x3F4);
                int t = bios_byte(0x6C);
                if (v != msr || t != tick) {
                    seen[skip].emplace_back(m->now(), v, t);
                    ++changes;
                }
                msr = v;
                tick = t;
            }
            skipped[skip] = m->idle.skipped_ns;
        }
        EXPECT_EQ(skipped[0], 0);
        EXPECT_GT(skipped[1], 0);
        EXPECT_EQ(seen[0], seen[1]);
    }
}

// Quiet events (the headless front end's stop check and guard) are jumped over with the
// loop: one that comes every 7 ms fires at the same instants, and one that ends the run ends
// it at its own instant, in the middle of a status poll that is being jumped.
TEST(IdleLoops, QuietEventsInsideAJumpFireAtTheirInstants) {
    struct Ended {};
    std::vector<pc::Nanos> fired[2];
    std::vector<std::tuple<pc::Nanos, int, int>> seen[2];
    pc::Nanos ended[2] = {0, 0}, skipped[2] = {0, 0};
    for (int skip = 0; skip < 2; ++skip) {
        pc::MachineOptions o = standard_options();
        o.drive[0].medium.kind = pc::MediumSpec::Kind::NONE;
        auto m = make_machine(o);
        m->idle.enabled = skip;
        pc::MachineScope scope(*m);
        pc::Event every([&] {
            fired[skip].push_back(m->now());
            m->clock.arm(every, m->now() + 7 * pc::NS_PER_MS);
        });
        pc::Event end([] { throw Ended{}; });
        every.set_quiet(true);
        end.set_quiet(true);
        m->clock.arm(every, m->now() + 7 * pc::NS_PER_MS);
        m->clock.arm(end, m->now() + 300 * pc::NS_PER_MS + 1234);
        port_out(0x3F2, 0x1C);  // motor A on
        port_out(0x3F5, 0x4A);  // READ ID on a drive with no diskette: it never ends
        port_out(0x3F5, 0x00);
        int msr = -1, tick = -1;
        try {
            for (;;) {
                int v = port_in(0x3F4);
                int t = bios_byte(0x6C);
                if (v != msr || t != tick) seen[skip].emplace_back(m->now(), v, t);
                msr = v;
                tick = t;
            }
        } catch (const Ended&) {
            ended[skip] = m->now();
        }
        skipped[skip] = m->idle.skipped_ns;
        m->clock.disarm(every);
    }
    EXPECT_EQ(skipped[0], 0);
    EXPECT_GT(skipped[1], 250 * pc::NS_PER_MS);  // most of the poll was jumped
    EXPECT_EQ(fired[0], fired[1]);
    EXPECT_EQ(fired[1].size(), 42u);
    EXPECT_EQ(ended[0], ended[1]);
    EXPECT_EQ(seen[0], seen[1]);
}

// A loop of data-cell reads alone (the tick and the interrupt flag, in turn) while the next
// event lies before, near and after the read at which the machine jumps to it: the tick
// change is seen at the same instant, and the loop ends at the same one, skipping or not.
TEST(IdleLoops, DataCellLoopsSeeTheTickAtTheSameInstant) {
    const pc::Nanos distances[] = {3'000, 40'000, 99'950, 100'000, 100'050, 100'200, 175'000, 5'000'000};
    for (pc::Nanos d : distances) {
        SCOPED_TRACE(d);
        pc::Nanos seen[2] = {0, 0}, end[2] = {0, 0};
        for (int skip = 0; skip < 2; ++skip) {
            auto m = make_machine(standard_options());
            m->idle.enabled = skip;
            pc::MachineScope scope(*m);
            const std::uint8_t start = bios_byte(0x6C);
            while (bios_byte(0x6C) == start) {}  // just after a tick
            m->spend(m->clock.next_due() - m->now() + 1);  // past the timer's half-cycle edge
            m->spend(m->clock.next_due() - m->now() - d);  // the next event is the tick
            const pc::Nanos from = m->now();
            const std::uint8_t tick = bios_byte(0x6C);
            for (;;) {
                if (bios_byte(0x6C) != tick) break;
                if (bios_byte(0x3E) & 0x80) break;
            }
            seen[skip] = m->now();
            EXPECT_LT(seen[skip] - from, d + 10'000);  // the tick's handler runs first
            for (int i = 0; i < 3; ++i) bios_byte(0x3E);
            end[skip] = m->now();
        }
        EXPECT_EQ(seen[0], seen[1]);
        EXPECT_EQ(end[0], end[1]);
    }
}

}  // namespace
