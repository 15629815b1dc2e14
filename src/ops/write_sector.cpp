// Sector write (key "7"): one WRITE DATA for the run R..R+count-1 from the start of the
// transfer buffer, either whole with its result shown, or cut short: the DMA channel is given
// only the number of bytes the user chose (optionally followed by a K4FMT checksum trailer)
// and the controller is put into reset as soon as they have gone out, so that the sector on
// the diskette ends at that point. Does not seek; C and H are only the values sent.
#include "ops/write_sector.h"

#include <cstdint>

#include "fdc/dma.h"
#include "fdc/fdc_channel.h"
#include "fdc/platform.h"
#include "lang/text.h"
#include "ops/results.h"
#include "ops/sector_dialog.h"
#include "ops/sector_math.h"
#include "tui/numtext.h"
#include "tui/popup.h"

// Kept for the whole run and offered as the defaults of the next write.
struct SectorWriteParams {
    int sector = 1;
    int size_code = 2;
    int data_length = 128;
    int cut_short = 0;
    int cut_count = -1;  // chosen from the drive type and rate at the first cut-short write
};

namespace {

SectorWriteParams write_params;

const Text TITLE = {"ESCRITURA DE SECTOR", "SECTOR WRITE"};
const Text NORMAL_WRITE = {"¿Escritura normal sin reset? (S/N): ",
                           "Normal write without reset? (Y/N): "};
const Text DMA_COUNT = {"Valor del contador del DMA: ", "Value for DMA count: "};
const Text ADD_TRAILER = {"¿Más checksum y GAP de K4FMT? (S/N): ",
                          "May I add K4FMT checksum/GAP (Y/N)?: "};
const Text WRITING = {"Escribiendo...", "  Writing..."};

void close_dialog() { popup_close(23, 5, 65, 23); }

// The choices of one write, beside the kept SectorWriteParams.
struct WriteRun {
    int count = 1;
    int cylinder = 0;
    int head = 0;
    int trailer = 0;
    unsigned dma_count = 0;  // cut-short writes only
};

// Every field stores its value as soon as it is accepted; 0 when one was left with ESC.
int sector_write_dialog(int drive, int rate, int cylinder, int head, unsigned buffer_size,
                        WriteRun* run) {
    SectorWriteParams& p = write_params;
    con_gotoxy(spanish ? 11 : 16, 1);
    con_puts(tr(TITLE));
    if (!ask_sector(&p.sector)) return 0;
    if (!ask_size(&p.size_code, &p.data_length)) return 0;
    const unsigned size = sector_bytes(p.size_code, p.data_length);
    if (!ask_count(count_default(buffer_size, size), size, &run->count)) return 0;
    if (!ask_cylinder(cylinder, &run->cylinder)) return 0;
    if (!ask_side(head, &run->head)) return 0;
    if (!ask_yes_no(2, 14, tr(NORMAL_WRITE), yes_no_preset(p.cut_short), &p.cut_short))
        return 0;
    if (!p.cut_short) return 1;

    if (p.cut_count < 0) p.cut_count = cut_count_default(bios_drive_type(drive), rate);
    con_gotoxy(2, 14);
    con_clreol();
    int value = 0;
    if (!ask_decimal(2, 14, tr(DMA_COUNT), 5, dec5_trim(static_cast<unsigned>(p.cut_count)),
                     &value))
        return 0;
    p.cut_count = value > CUT_COUNT_LIMIT ? CUT_COUNT_LIMIT : value;

    int no_trailer = 0;
    if (!ask_yes_no(2, 16, tr(ADD_TRAILER), yes_no_preset(0), &no_trailer)) return 0;
    run->trailer = !no_trailer;
    run->dma_count = static_cast<unsigned>(p.cut_count) + (run->trailer ? K4FMT_TRAILER_BYTES : 0);
    return 1;
}

// The checksum word and 20 zero bytes behind the first n bytes of the buffer; they stay.
void append_k4fmt_trailer(FarPtr buffer, int n) {
    static std::uint8_t data[LARGEST_RUN_BYTES];
    far_fill(far_advance(buffer, static_cast<std::uint32_t>(n)), 0x00, K4FMT_TRAILER_BYTES);
    far_read(data, buffer, static_cast<std::uint32_t>(n));
    std::uint16_t checksum = k4fmt_checksum(data, n);
    far_poke_word(far_advance(buffer, static_cast<std::uint32_t>(n)), checksum);
}

}  // namespace

void write_sector(int drive, int mfm, int rate, int cylinder, int head,
                  std::uint16_t* buffer_size_ptr, FarPtr buffer) {
    popup_open(23, 5, 65, 23, 15, 4);
    WriteRun run;
    if (!sector_write_dialog(drive, rate, cylinder, head, *buffer_size_ptr, &run)) {
        close_dialog();
        return;
    }
    const SectorWriteParams& p = write_params;
    if (p.cut_short && run.trailer) append_k4fmt_trailer(buffer, p.cut_count);

    con_clrscr();
    con_gotoxy(15, 8);
    con_puts(tr(WRITING));

    motor_on(drive);
    drive_select(drive, rate);
    motor_on(drive);

    *buffer_size_ptr = static_cast<std::uint16_t>(sector_bytes(p.size_code, p.data_length) *
                                                  static_cast<unsigned>(run.count));
    const unsigned dma_count = p.cut_short ? run.dma_count : *buffer_size_ptr;
    dma_setup(DMA_FROM_MEMORY, static_cast<std::uint16_t>(dma_count), buffer);

    fdc_out(0x05 | (mfm * 0x40));  // WRITE DATA, no multi-track
    fdc_out(((run.head * 4) | drive) & 0xFF);
    fdc_out(run.cylinder);
    fdc_out(run.head);
    fdc_out(p.sector);
    fdc_out(p.size_code & 0xFF);
    fdc_out((p.sector + run.count - 1) & 0xFF);
    fdc_out(0x01);
    fdc_out(p.data_length);

    if (p.cut_short) {
        fdc_cut_transfer(drive);
        fdc_reset(drive);
        drive_select(drive, rate);
        close_dialog();
        return;
    }
    fdc_wait_irq();
    close_dialog();
    show_results(RESULTS_WRITE, drive, run.head);
}
