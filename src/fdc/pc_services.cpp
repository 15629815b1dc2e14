// Cursor parking, bright backgrounds and the flushed key read that nearly every screen uses,
// built on the BIOS and DOS services of the platform.
#include "fdc/pc_services.h"

#include "fdc/platform.h"

namespace {

constexpr std::uint16_t BDA_VIDEO_MODE = 0x49;
constexpr std::uint16_t BDA_ACTIVE_PAGE = 0x62;
constexpr int MODE_MONOCHROME = 7;
constexpr int PARKED_ROW = 63;  // below every visible row, so the cursor disappears

bool dos_key_waiting() {
    Regs r;
    r.ax = 0x0B00;
    call_interrupt(0x21, r);
    return r.al() != 0;
}

int dos_key_read() {
    Regs r;
    r.ax = 0x0700;
    call_interrupt(0x21, r);
    return r.al();
}

}  // namespace

void cursor_off() {
    Regs r;
    r.ax = 0x0200;
    r.set_bh(bios_byte(BDA_ACTIVE_PAGE));
    r.set_dh(PARKED_ROW);
    r.set_dl(1);
    call_interrupt(0x10, r);
}

void bright_backgrounds() {
    if (bios_byte(BDA_VIDEO_MODE) == MODE_MONOCHROME) return;
    Regs r;
    r.ax = 0x1003;
    r.set_bl(0);
    call_interrupt(0x10, r);
}

std::uint16_t read_key() {
    // A key typed before the question is never taken as its answer.
    while (dos_key_waiting()) dos_key_read();
    int code = dos_key_read();
    if (code != 0) return static_cast<std::uint16_t>(code);
    return static_cast<std::uint16_t>(dos_key_read() << 8);
}
