// A rule of the machine's time: a program that does nothing but read BIOS data cells can only
// see them change when an event fires (an interrupt handler writes them), so after a long run
// of such reads, each further read moves virtual time straight to the next event. The program
// sees every change at the same virtual instant, in far fewer reads.
//
// The rule holds whether idle loops are skipped or not (DISKLENS_IDLE_SKIP changes nothing
// here): IdleLoops keeps to it, running a loop of data-cell reads through no further than the
// read at which the jump comes, and counting the reads it ran through.
#pragma once

#include <algorithm>
#include <cstdint>

namespace pc {

class DataCellRun {
public:
    static constexpr int READS_BEFORE_JUMP = 1000;

    // A data-cell read at `activity` (the machine's count of operations that spent time; a
    // new count ends the run): true when this read jumps to the next event.
    bool read(std::uint64_t activity) {
        if (activity != mark_) {
            mark_ = activity;
            reads_ = 0;
        }
        return ++reads_ > READS_BEFORE_JUMP;
    }
    // Reads that may still pass one by one before the jump, for a run at `activity`.
    int reads_before_jump(std::uint64_t activity) const {
        return activity != mark_ ? READS_BEFORE_JUMP : std::max(0, READS_BEFORE_JUMP - reads_);
    }
    // Reads an idle loop ran through without making them.
    void count(int reads) { reads_ += reads; }

private:
    std::uint64_t mark_ = 0;
    int reads_ = 0;
};

}  // namespace pc
