// Sector read (key "6"): asks for R, N (or DTL), the number of sectors, C and H, with the
// last values as defaults, fills the whole transfer buffer with 5Ah/A5h so that what the
// controller did not overwrite shows, and issues one READ DATA for the run R..R+count-1.
// The head is not moved: C is only what the controller compares with the IDs under it.
#include "fdc/dma.h"
#include "fdc/fdc_channel.h"
#include "fdc/platform.h"
#include "lang/text.h"
#include "ops/prefill.h"
#include "ops/read_sector.h"
#include "ops/results.h"
#include "ops/sector_dialog.h"
#include "ops/sector_math.h"
#include "tui/popup.h"

// Kept for the whole run and offered as the defaults of the next read.
struct SectorReadParams {
    int sector = 1;
    int size_code = 2;
    int data_length = 128;
    int sector_count = 1;
};

namespace {

SectorReadParams read_params;

const Text TITLE = {"LECTURA DE SECTOR", "SECTOR READ"};
const Text READING = {"Leyendo...", "Reading..."};

void close_dialog() { popup_close(23, 7, 65, 21); }

// Every field stores its value as soon as it is accepted; 0 when one was left with ESC.
int sector_read_dialog(int cylinder_default, int head_default, int* cylinder, int* head) {
    SectorReadParams& p = read_params;
    con_gotoxy(spanish ? 12 : 16, 1);
    con_puts(tr(TITLE));
    if (!ask_sector(&p.sector)) return 0;
    if (!ask_size(&p.size_code, &p.data_length)) return 0;
    if (!ask_count(p.sector_count, sector_bytes(p.size_code, p.data_length), &p.sector_count))
        return 0;
    if (!ask_cylinder(cylinder_default, cylinder)) return 0;
    if (!ask_side(head_default, head)) return 0;
    return 1;
}

}  // namespace

void read_sector(int drive, int mfm, int cylinder, int head, FarPtr buffer,
                 std::uint16_t* buffer_size_ptr, int rate) {
    popup_open(23, 7, 65, 21, 15, 4);
    int c = 0, h = 0;
    if (!sector_read_dialog(cylinder, head, &c, &h)) {
        close_dialog();
        return;
    }
    const SectorReadParams& p = read_params;

    con_clrscr();
    con_gotoxy(17, 6);
    con_puts(tr(READING));
    prefill_transfer_buffer(buffer);

    motor_on(drive);
    drive_select(drive, rate);
    motor_on(drive);

    *buffer_size_ptr = static_cast<std::uint16_t>(sector_bytes(p.size_code, p.data_length) *
                                                  static_cast<unsigned>(p.sector_count));
    dma_setup(DMA_TO_MEMORY, *buffer_size_ptr, buffer);

    fdc_out(0x06 | (mfm * 0x40));  // READ DATA, no multi-track, no skip
    fdc_out(((h * 4) | drive) & 0xFF);
    fdc_out(c);
    fdc_out(h);
    fdc_out(p.sector);
    fdc_out(p.size_code & 0xFF);
    fdc_out((p.sector + p.sector_count - 1) & 0xFF);
    fdc_out(0x01);
    fdc_out(p.data_length);
    fdc_wait_irq();

    close_dialog();
    show_results(RESULTS_READ, drive, h);
}
