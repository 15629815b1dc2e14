// Idle loops at machine speed (see idle_loops.h).
#include "platform/machine/idle_loops.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/machine/frontend.h"
#include "platform/machine/machine.h"

namespace pc {

IdleLoops::IdleLoops() {
    const char* e = std::getenv("DISKLENS_IDLE_SKIP");
    if (e && (std::strcmp(e, "0") == 0 || std::strcmp(e, "off") == 0)) enabled = false;
}

void IdleLoops::note_read(Machine& m, PollKind kind, std::uint16_t address, std::uint16_t value,
                          int own) {
    const Nanos t = m.now();
    const std::uint64_t act = m.activity();
    const bool alone = act - last_activity_ == static_cast<std::uint64_t>(own);
    last_activity_ = act;
    const Read r{key_of(kind, address, value), t - last_t_};
    last_t_ = t;
    if (!alone || m.trace) {  // something else ran since the last read: a new start
        count_ = 0;
        cycle_ = 0;
        matched_ = 0;
    }
    ring_[pos_] = r;
    pos_ = (pos_ + 1) & (RING - 1);
    if (count_ < RING) ++count_;
    // Look for the shortest cycle the last reads follow (the newest read is compared from
    // `r`, not read back from the ring it was just stored in).
    cycle_ = 0;
    matched_ = 0;
    for (int len = 1; len <= MAX_CYCLE && 2 * len <= count_; ++len) {
        if (!(back(len) == r)) continue;
        bool same = true;
        for (int i = 1; i < len && same; ++i) same = back(i) == back(i + len);
        if (same) {
            cycle_ = len;
            matched_ = len;
            backoff_ = len;
            active_ = false;
            counting_ = false;
            for (int j = 0; j < len; ++j) {
                active_ = active_ || back(j).kind() != PollKind::BDA;
                counting_ = counting_ || back(j).is_count();
            }
            next_try_ = same_shape(len, counting_) ? PROVEN_ROUNDS_BEFORE_SKIP * len
                        : counting_                ? COUNT_ROUNDS_BEFORE_SKIP * len
                                                   : MATCHED_BEFORE_SKIP;
            return;
        }
    }
}

namespace {
constexpr std::uint64_t VALUE_BITS = 0xFFFF;
}  // namespace

void IdleLoops::keep_shape() {
    Shape& shape = shapes_[counting_];
    shape.len = cycle_;
    for (int i = 0; i < cycle_; ++i) shape.reads[i] = Read{back(i).key & ~VALUE_BITS, back(i).dt};
}

bool IdleLoops::same_shape(int len, bool counting) const {
    const Shape& shape = shapes_[counting];
    if (len != shape.len) return false;
    for (int rot = 0; rot < len; ++rot) {
        bool same = true;
        for (int i = 0; i < len && same; ++i) {
            const Read& r = back(i);
            const Read& k = shape.reads[(i + rot) % len];
            same = (r.key & ~VALUE_BITS) == k.key && r.dt == k.dt;
        }
        if (same) return true;
    }
    return false;
}

void IdleLoops::try_skip(Machine& m) {
    const Nanos now = m.now();
    Nanos bound = m.clock.next_loud_due();
    Nanos period = 0;
    int ports = 0;
    for (int i = 0; i < cycle_; ++i) {
        const Read& r = back(i);
        period += r.dt;
        switch (r.kind()) {
        case PollKind::PORT: {
            ++ports;
            const PollPromises* p = m.ports.promises_at(r.address());  // none: nothing answers
            bound = std::min(bound, p ? p->stable_until(r.address()) : INT64_MAX);
            break;
        }
        case PollKind::COUNT: {
            ++ports;
            const PollPromises* p = m.ports.promises_at(r.address());
            bound = std::min(bound, p ? p->runs_down_until(r.address()) : 0);
            break;
        }
        case PollKind::LATCH: ++ports; break;  // what it latches, the count reads promise
        case PollKind::KEY_TEST:
            bound = std::min(bound, m.front_end ? m.front_end->key_tests_quiet_until(m) : INT64_MAX);
            break;
        case PollKind::BDA: break;  // data cells change only when an event fires
        }
    }
    // Whole cycles whose every read falls before `bound`.
    Nanos cycles = period <= 0 || bound == INT64_MAX || bound <= now ? 0 : (bound - 1 - now) / period;
    // A cycle of data-cell reads alone goes no further than the read after which the machine
    // jumps to the next event itself (DataCellRun), so that its jump stays where it was.
    if (!active_) cycles = std::min<Nanos>(cycles, m.data_cells.reads_before_jump(m.activity()) / cycle_);
    if (cycles < 1) {
        next_try_ = matched_ + backoff_;
        backoff_ = std::min(2 * backoff_, MAX_BACKOFF);
        return;
    }
    backoff_ = cycle_;
    keep_shape();
    const Nanos jump = cycles * period;
    // Quiet events on the way (a front end's checks) fire at their own instants.
    if (m.clock.next_due() <= now + jump) m.clock.run_until(now + jump);
    else m.clock.advance_idle(now + jump);
    m.program_port_accesses += static_cast<std::uint64_t>(cycles) * static_cast<std::uint64_t>(ports);
    if (!active_) m.data_cells.count(static_cast<int>(cycles) * cycle_);
    last_t_ += jump;
    skipped_ns += jump;
}

}  // namespace pc
