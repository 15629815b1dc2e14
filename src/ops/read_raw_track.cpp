// Raw track read (key F10): READ TRACK on the drive's present cylinder and head with R = 1,
// EOT = 1 and one long sector of 8192 to 32768 bytes, so that the buffer receives the first
// data field after the index and everything behind it (CRC, gap 3, the following IDs and
// data fields) as plain bytes. Asks nothing and does not seek.
#include "fdc/dma.h"
#include "fdc/fdc_channel.h"
#include "fdc/platform.h"
#include "lang/text.h"
#include "ops/prefill.h"
#include "ops/read_sector.h"
#include "ops/results.h"
#include "ops/sector_math.h"
#include "tui/popup.h"

namespace {
const Text READING_TRACK = {"Leyendo pista cruda...", "Reading a raw track..."};
}

void read_raw_track(int drive, int mfm, int cylinder, int head, FarPtr buffer,
                    std::uint16_t* buffer_size_ptr, int rate) {
    popup_open(23, 11, 58, 15, 15, 4);
    con_clrscr();
    con_gotoxy(7, 2);
    con_puts(tr(READING_TRACK));

    // 8192 to 32768 bytes by drive type and rate; a 1.44 MB drive at 1 Mbit/s reads 32768
    // (see raw_track_size_code).
    const int size_code = raw_track_size_code(bios_drive_type(drive), rate);
    prefill_transfer_buffer(buffer);

    motor_on(drive);
    drive_select(drive, rate);
    motor_on(drive);

    *buffer_size_ptr = static_cast<std::uint16_t>(128u << size_code);
    dma_setup(DMA_TO_MEMORY, *buffer_size_ptr, buffer);

    fdc_out(0x02 | (mfm * 0x40));  // READ TRACK
    fdc_out(((head * 4) | drive) & 0xFF);
    fdc_out(cylinder & 0xFF);
    fdc_out(head & 0xFF);
    fdc_out(0x01);
    fdc_out(size_code);
    fdc_out(0x01);
    fdc_out(0x01);
    fdc_out(0x80);
    fdc_wait_irq();

    popup_close(23, 11, 58, 15);
    show_results(RESULTS_READ, drive, head);
}
