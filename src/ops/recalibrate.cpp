// Head positioning: recalibrate (controller reset, then up to two RECALIBRATE passes) and
// seek. Both show ST0 and the present cylinder that SENSE INTERRUPT STATUS reports, and wait
// for a key only when the controller did not report success. Neither keeps state: the caller
// updates its DriveSettings whatever the outcome.
#include "ops/recalibrate.h"

#include "fdc/fdc_channel.h"
#include "fdc/pc_services.h"
#include "fdc/platform.h"
#include "lang/text.h"
#include "tui/numtext.h"
#include "tui/popup.h"

namespace {

const Text RECALIBRATE_HEADING = {"Recalibrando ", "Recalibrate "};
const Text SEEK_HEADING = {"Posicionando ", "    Seek "};
const Text CYLINDER_LABEL = {"Pista = ", "Track = "};
const Text PRESS_KEY = {"Pulsa una tecla", " Press any key "};

constexpr int RESULT_PAUSE_MS = 750;

void put_heading(const Text& heading, int drive) {
    con_puts(tr(heading));
    con_putch_cp437(static_cast<std::uint8_t>('A' + drive));
    con_putch_cp437(':');
}

// SENSE INTERRUPT STATUS: ST0 and the present cylinder, -1 for a byte that did not come.
void sense_interrupt(int* st0, int* pcn) {
    fdc_out(0x08);
    *st0 = fdc_in();
    *pcn = fdc_in();
}

// "ST0 = 0xNN" on `row` and the cylinder on the row below, or "ST0 = ??" when either byte
// is missing.
void show_sense(int row, int st0, int pcn) {
    con_gotoxy(5, row);
    if (st0 < 0 || pcn < 0) {
        con_puts("ST0 = ??");
        return;
    }
    con_puts("ST0 = 0x");
    con_puts(hex2_text(static_cast<unsigned>(st0)));
    con_gotoxy(5, row + 1);
    con_puts(tr(CYLINDER_LABEL));
    con_puts(dec2_trim(static_cast<unsigned>(pcn)));
}

// Normal termination with seek end and no equipment check.
bool recalibrate_ok(int st0) { return st0 >= 0 && ((st0 ^ 0x20) & 0xF0) == 0; }
bool seek_ok(int st0) { return st0 >= 0 && (st0 & 0xC0) == 0; }

int unit_byte(int drive, int head) { return (drive + 4 * head) & 0xFF; }

}  // namespace

void recalibrate(int drive, int head, int rate_code, int pause) {
    popup_open(30, 10, 50, 17, 15, 1);
    con_gotoxy(3, 3);
    put_heading(RECALIBRATE_HEADING, drive);
    cursor_off();

    motor_on(drive);
    drive_select(drive, rate_code);
    motor_on(drive);
    fdc_reset(drive);
    fdc_specify(rate_code);

    bool done = false;
    for (int pass = 0; pass < 2 && !done; ++pass) {
        fdc_out(0x07);
        fdc_out(unit_byte(drive, head));
        fdc_wait_irq();  // a missing interrupt shows in the sense bytes
        int st0 = -1, pcn = -1;
        sense_interrupt(&st0, &pcn);
        if (pass == 0) con_clrscr();
        show_sense(2 * pass + 1, st0, pcn);
        done = recalibrate_ok(st0);
    }
    motor_release();

    if (done) {
        cursor_off();
        if (pause == 1) wait_ms(RESULT_PAUSE_MS);
    } else {
        con_gotoxy(3, 6);
        con_puts(tr(PRESS_KEY));
        cursor_off();
        read_key();
    }
    popup_close(30, 10, 50, 17);
}

void seek(int drive, int head, int cylinder, int rate_code) {
    popup_open(30, 9, 50, 14, 15, 1);
    con_gotoxy(3, 2);
    put_heading(SEEK_HEADING, drive);
    cursor_off();

    motor_on(drive);
    drive_select(drive, rate_code);
    motor_on(drive);

    fdc_out(0x0F);
    fdc_out(unit_byte(drive, head));
    fdc_out(cylinder & 0xFF);
    fdc_wait_irq();
    int st0 = -1, pcn = -1;
    sense_interrupt(&st0, &pcn);

    con_clrscr();
    show_sense(1, st0, pcn);
    motor_release();

    if (!seek_ok(st0)) {
        con_gotoxy(3, 4);
        con_puts(tr(PRESS_KEY));
        cursor_off();
        read_key();
    } else {
        cursor_off();
        wait_ms(RESULT_PAUSE_MS);
    }
    popup_close(30, 9, 50, 14);
}
