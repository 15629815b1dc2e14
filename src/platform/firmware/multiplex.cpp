// INT 2Fh multiplex (the OS/2 session check) and INT 4Bh Virtual DMA Services.
#include "platform/firmware/firmware.h"
#include "platform/machine/machine.h"

namespace pc {

void int2f_service(Machine& m, Regs& r) {
    // In an OS/2 DOS session AX=4010h answers AX=0000h with the OS/2 version in BX
    // (14h.00h, version 20.00); plain DOS has no handler and leaves AX as it was.
    if (r.ax == 0x4010 && m.options.os2) {
        r.ax = 0x0000;
        r.bx = 0x1400;
    }
}

void int4b_service(Machine& m, Regs& r) {
    if (r.ax == 0x8102) {  // get version
        std::uint32_t bytes = m.options.vds_bytes.value_or(0);
        r.ax = 0x0100;  // services version 1.0
        r.bx = m.options.vds_product;
        r.cx = 0x0100;  // product revision
        r.si = static_cast<std::uint16_t>(bytes >> 16);
        r.di = static_cast<std::uint16_t>(bytes);
        r.dx = 0;       // flags: no special needs
        r.carry = false;
        return;
    }
    r.set_al(0x0F);  // function not supported
    r.carry = true;
}

}  // namespace pc
