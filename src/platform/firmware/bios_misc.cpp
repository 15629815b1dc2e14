// The small BIOS services: INT 11h equipment word, INT 12h memory size, INT 1Ah time of day
// (the tick count of the timer interrupt).
#include "platform/firmware/firmware.h"
#include "platform/machine/machine.h"

namespace pc {

void int11_service(Machine& m, Regs& r) { r.ax = m.bda_word(0x10); }

void int12_service(Machine& m, Regs& r) { r.ax = m.bda_word(0x13); }

void int1a_service(Machine& m, Regs& r) {
    switch (r.ah()) {
    case 0x00:  // read the tick count; reading clears the midnight flag
        r.cx = m.bda_word(0x6E);
        r.dx = m.bda_word(0x6C);
        r.set_al(m.bda(0x70));
        m.set_bda(0x70, 0);
        break;
    case 0x01:  // set it
        m.set_bda_word(0x6E, r.cx);
        m.set_bda_word(0x6C, r.dx);
        m.set_bda(0x70, 0);
        break;
    default: r.carry = true; break;  // no real-time clock chip on this board
    }
}

}  // namespace pc
