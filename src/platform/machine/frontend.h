// What the machine asks of its front end (terminal or headless): keys, and what to do while
// the program waits.
#pragma once

#include "platform/machine/clock.h"

namespace pc {

class Machine;

class FrontEnd {
public:
    virtual ~FrontEnd() = default;
    // The program waits for a key and the BIOS buffer is empty. Returns once a key is in the
    // buffer (virtual time may have passed), or throws RunEnded.
    virtual void key_wanted(Machine& m) = 0;
    // The program tests for a key (INT 16h AH=01h, INT 21h AH=0Bh, kbhit). A front end may
    // put keys in the buffer here.
    virtual void key_tested(Machine& m) = 0;
    // An explicit wait of the program has begun: `ns` of virtual time are about to pass.
    virtual void wait_started(Machine& m, Nanos ns) = 0;
    // The program has taken a key out of the buffer.
    virtual void key_taken(Machine&) {}
    // Until when more key tests, with nothing else done, would answer "no key" and change
    // nothing (0: no promise). Idle loops skip by it.
    virtual Nanos key_tests_quiet_until(Machine&) { return 0; }
};

}  // namespace pc
