// INT 16h, the BIOS keyboard service: read (AH=00h/10h), test (AH=01h/11h) and the Shift
// flags (AH=02h/12h). Keys come from the buffer at 40:1Eh; the front end fills it.
#include "platform/firmware/firmware.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/machine.h"

namespace pc {

namespace {
// The plain services give 00h where an enhanced key carries E0h (grey cursor keys).
std::uint16_t plain(std::uint16_t w) {
    return (w & 0xFF) == 0xE0 && (w >> 8) != 0 ? static_cast<std::uint16_t>(w & 0xFF00) : w;
}
}  // namespace

void int16_service(Machine& m, Regs& r) {
    switch (r.ah()) {
    case 0x00: r.ax = plain(wait_key(m)); break;
    case 0x10: r.ax = wait_key(m); break;
    case 0x01:
    case 0x11:
        if (key_waiting(m)) {
            r.ax = r.ah() == 0x01 ? plain(m.keyboard->peek()) : m.keyboard->peek();
            r.zero = false;
        } else {
            r.zero = true;
        }
        break;
    case 0x02: r.set_al(m.bda(0x17)); break;
    case 0x12:
        r.set_al(m.bda(0x17));
        r.set_ah(m.bda(0x18));
        break;
    default: break;
    }
}

}  // namespace pc
