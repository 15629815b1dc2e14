// The DOS version: the country and OS/2 checks depend on it. DOS answers from memory, so it
// is simply asked each time rather than kept across runs of the program.
#include "fdc/dos_version.h"

#include "fdc/platform.h"

int dos_version() {
    Regs r;
    r.ax = 0x3000;
    call_interrupt(0x21, r);
    return r.al() * 100 + r.ah();  // AL major, AH minor
}
