// Idle loops at machine speed. A program that waits polls: it reads a port, a BIOS data cell
// or tests for a key, over and over, and sees the same values until something happens. The
// reads are noted here; once the last ones repeat a short cycle exactly (the same reads, the
// same values, the same virtual time apart, nothing else done in between) and every device
// read in it says its value holds until some instant, virtual time moves on by whole cycles
// to the last cycle that ends before that instant or the next event, whichever is first.
// The program then goes on polling as it would have: every value changes at the virtual
// instant it would have changed without the jump, and the reads it sees are the same ones.
//
// A loop that follows a timer's count (latches it, reads both bytes) sees a new count in
// every round. Such a cycle matches too when everything but the count reads repeats exactly
// and the timer says the count runs down steadily (no reload, wrap or output change) from
// the count read before the last one until some instant: the jump then stops before that
// instant as before (the count just read, not yet acted on, is never a reload), and the only
// reads the program does not make are the counts of the rounds jumped, which lie strictly
// between counts it does see, with no reload between them.
//
// Off with DISKLENS_IDLE_SKIP=0 in the environment, and while a --trace is written (the
// trace lists every access).
#pragma once

#include <array>
#include <cstdint>

#include "platform/machine/clock.h"

namespace pc {

class Machine;

// COUNT: a read of a port whose device may promise a count running down (its value may
// differ from one round to the next); LATCH: a write that only latches such a count.
enum class PollKind : std::uint8_t { PORT, BDA, KEY_TEST, COUNT, LATCH };

class IdleLoops {
public:
    IdleLoops();
    bool enabled = true;

    // A read the program made (or a latch command, which is noted like one), just completed:
    // `own_spends` is how many times it spent time (so that anything else done since the
    // last read shows).
    // (Defined in machine.h: the repeat of a known cycle is the common case, kept inline.)
    inline void note(Machine& m, PollKind kind, std::uint16_t address, std::uint16_t value,
                     int own_spends);
    // A read that cannot be part of a skipped cycle: the next read starts afresh.
    inline void interrupt(Machine& m);

    // For tests and benchmarks: virtual time skipped so far.
    Nanos skipped_ns = 0;

    // Reads a cycle must hold before a jump (long enough that a loop counting its own
    // polls is left alone unless it counts very far).
    static constexpr int MATCHED_BEFORE_SKIP = 256;
    // Rounds a cycle that follows a timer's count must hold first: few, because none of the
    // program's loops that read a timer's count counts its own rounds (the READ ID timing
    // ends on the interrupt flag or at a reload, which is never jumped; the time limit of a
    // transfer cut short counts changes of one byte of a count, which is never promised). A
    // new loop that follows the count and counts its rounds would need this raised.
    static constexpr int COUNT_ROUNDS_BEFORE_SKIP = 4;
    static constexpr int MAX_CYCLE = 8;
    // A loop that was jumped and is then broken off by an interrupt handler (the tick, the
    // controller's) and comes back to the same reads, the same time apart, with only the
    // values changed, is the same loop going on: it has shown already that it runs for long,
    // so it is tried again after two rounds, not after MATCHED_BEFORE_SKIP reads or
    // COUNT_ROUNDS_BEFORE_SKIP rounds (and so is the same wait run again later: the timing
    // of each READ ID of a series is one).
    static constexpr int PROVEN_ROUNDS_BEFORE_SKIP = 2;

private:
    // One read, packed so that comparing two is comparing two words.
    struct Read {
        std::uint64_t key;  // kind, address and value
        Nanos dt;           // since the read before
        // The same read one cycle later: a count read may give another value.
        bool operator==(const Read& o) const {
            return dt == o.dt && ((key ^ o.key) & (is_count() ? ~std::uint64_t{0xFFFF} : ~std::uint64_t{0})) == 0;
        }
        bool is_count() const { return (key >> 32) == static_cast<std::uint64_t>(PollKind::COUNT); }
        PollKind kind() const { return static_cast<PollKind>(key >> 32); }
        std::uint16_t address() const { return static_cast<std::uint16_t>(key >> 16); }
    };
    static std::uint64_t key_of(PollKind kind, std::uint16_t address, std::uint16_t value) {
        return (static_cast<std::uint64_t>(kind) << 32) | (static_cast<std::uint64_t>(address) << 16) | value;
    }
    bool repeats(Nanos t, std::uint64_t act, PollKind kind, std::uint16_t address,
                 std::uint16_t value, int own) {
        if (!cycle_ || act - last_activity_ != static_cast<std::uint64_t>(own)) return false;
        const Read r{key_of(kind, address, value), t - last_t_};
        if (!(ring_[(pos_ - cycle_) & (RING - 1)] == r)) return false;
        store(r, t, act);
        ++matched_;
        return true;
    }
    // A read into the ring, as the newest.
    void store(const Read& r, Nanos t, std::uint64_t act) {
        ring_[pos_] = r;
        pos_ = (pos_ + 1) & (RING - 1);
        last_t_ = t;
        last_activity_ = act;
    }
    // The first read after something else: the ring starts again from it.
    void restart(Nanos t, std::uint64_t act, PollKind kind, std::uint16_t address, std::uint16_t value) {
        store(Read{key_of(kind, address, value), t - last_t_}, t, act);
        count_ = 1;
        cycle_ = 0;
        matched_ = 0;
    }
    // A read soon after a new start can begin a cycle of one read at most: when it does not
    // repeat the read before, it is stored here, without the cycle search of note_read.
    bool stored_early(Nanos t, std::uint64_t act, PollKind kind, std::uint16_t address, std::uint16_t value) {
        if (count_ >= 3) return false;
        const Read r{key_of(kind, address, value), t - last_t_};
        if (count_ > 0 && back(0) == r) return false;
        store(r, t, act);
        ++count_;
        cycle_ = 0;
        matched_ = 0;
        return true;
    }
    void note_read(Machine& m, PollKind kind, std::uint16_t address, std::uint16_t value, int own);
    // The reads (kind, address, time apart; not the values) of the last cycle jumped, one
    // that reads a count and one that does not, and whether the `len` newest reads are
    // those of the kind `counting` says, in any rotation.
    void keep_shape();
    bool same_shape(int len, bool counting) const;
    void try_skip(Machine& m);
    const Read& back(int i) const { return ring_[(pos_ - 1 - i) & (RING - 1)]; }
    // Where a jump may be tried: after whole cycles; in a cycle of count reads, right after
    // the last of a run of count reads (both bytes taken, no latch left half-read).
    bool at_try_point() const {
        if (!counting_) return matched_ % cycle_ == 0;
        return back(0).is_count() && !ring_[(pos_ - cycle_) & (RING - 1)].is_count();
    }

    static constexpr int RING = 2 * MAX_CYCLE;
    std::array<Read, RING> ring_{};
    int pos_ = 0;      // next slot
    int count_ = 0;    // reads in the ring since the last break
    int cycle_ = 0;    // the cycle length the last reads follow, 0 for none
    int matched_ = 0;  // reads in a row that repeat the one `cycle_` before
    bool active_ = false;  // the cycle reads a port or tests for a key
    bool counting_ = false;  // the cycle reads a count running down
    // A jump not possible now is tried again after `backoff_` more reads (doubling): a loop
    // whose devices promise nothing costs next to nothing.
    int next_try_ = 0, backoff_ = 0;
    static constexpr int MAX_BACKOFF = 1 << 14;
    Nanos last_t_ = 0;
    std::uint64_t last_activity_ = 0;
    struct Shape {
        std::array<Read, MAX_CYCLE> reads{};  // values masked out
        int len = 0;
    };
    std::array<Shape, 2> shapes_{};  // [counting]
};

}  // namespace pc
