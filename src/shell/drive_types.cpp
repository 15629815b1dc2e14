// The start-up rules on the BIOS drive types. A type the BIOS does not give (-1) counts as a
// drive at 500 kbit/s that raises no threshold; for drive 1 the equipment byte then decides
// whether it is there.
#include "shell/drive_types.h"

#include "fdc/fdc_channel.h"
#include "fdc/platform.h"

namespace {
constexpr std::uint16_t BDA_EQUIPMENT = 0x10;
}

DriveStartup drive_startup() {
    DriveStartup s;
    for (int d = 0; d < 2; ++d) {
        const int t = bios_drive_type(d);
        // The buffer the largest sector of the drive's media needs, in kilobytes.
        if (t >= 5 && s.dma_warning_kb < 26) s.dma_warning_kb = 26;
        if (t == 4 && s.dma_warning_kb < 13) s.dma_warning_kb = 13;
        if (t == 2 && s.dma_warning_kb < 11) s.dma_warning_kb = 11;
        s.rate_code[d] = t == 1 ? 1 : t == 3 ? 2 : 0;
    }
    // A drive 1 typed as 0 is absent even when the equipment byte counts two drives.
    int t = bios_drive_type(1);
    if (t == -1) t = (bios_word(BDA_EQUIPMENT) >> 6) & 3;
    s.drive_count = t != 0 ? 2 : 1;
    return s;
}
