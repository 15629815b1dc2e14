// The results window of the data commands (read, raw track, write, format): reads the
// seven result bytes in the order the controller gives them, asks SENSE DRIVE STATUS for
// ST3, and shows the registers, a verdict from ST0 alone, C/H/R/N and one named line per
// listed bit of ST1 and ST2. The key that closes the window is consumed only when it is ESC.
#include "ops/results.h"

#include "fdc/fdc_channel.h"
#include "fdc/pc_services.h"
#include "fdc/platform.h"
#include "lang/text.h"
#include "ops/result_lines.h"
#include "tui/numtext.h"
#include "tui/popup.h"

namespace {

const Text TITLE_READ = {"RESULTADO LECTURA", "READ RESULTS"};
const Text TITLE_WRITE = {"RESULTADO ESCRITURA", "WRITE RESULTS"};
const Text TITLE_FORMAT = {"RESULTADO FORMATEO", "FORMAT RESULTS"};
const Text VERDICT_OK = {": CORRECTO", ": OK"};
const Text VERDICT_ERROR = {": ¡ERROR!", ": ERROR!"};
const Text NO_ANSWER = {"   ¡El FDC no responde!", "  FDC does not respond!"};
const Text LABEL_CYLINDER = {"[Cilindro ", "[Cylinder "};
const Text LABEL_HEAD = {"[Cabezal  ", "[Head     "};
const Text LABEL_SECTOR = {"[Sector   ", "[Sector   "};
const Text LABEL_SIZE = {"[Tamaño   ", "[Size     "};

constexpr int ESC = 27;

const Text* title_of(int kind) {
    switch (kind) {
    case RESULTS_READ: return &TITLE_READ;
    case RESULTS_WRITE: return &TITLE_WRITE;
    case RESULTS_FORMAT: return &TITLE_FORMAT;
    default: return nullptr;
    }
}

// "[LABEL 0x" was written; the register's two hex digits or "??", then "]".
int read_hex_field() {
    int value = fdc_in();
    con_puts(value < 0 ? "??" : hex2_text(static_cast<unsigned>(value)));
    con_puts("]");
    return value;
}

void read_dec_field(int column, int row, const Text& label) {
    con_gotoxy(column, row);
    con_puts(tr(label));
    int value = fdc_in();
    con_puts(value < 0 ? "??" : dec3_text(static_cast<unsigned>(value)));
    con_puts("]");
}

void put_verdict(int x, int y, const Text& verdict) {
    int cx = con_wherex(), cy = con_wherey();
    con_gotoxy(x, y);
    con_puts(tr(verdict));
    con_gotoxy(cx, cy);
}

void write_bit_lines(int st1_masked, int st2_masked) {
    int slots[RESULT_LINES_MAX];
    int count = status_bit_lines(st1_masked, st2_masked, slots);
    int row = con_wherey() + 1;  // the row below the cursor; the first line goes one lower
    for (int i = 0; i < count; ++i) {
        ++row;
        con_gotoxy(2, row);
        if (i == RESULT_LINE_ROWS - 1 && count > RESULT_LINE_ROWS) {
            // More lines than rows: the last row lists the remaining bits by their tags.
            for (int j = i; j < count; ++j) {
                if (j > i) con_puts(" ");
                con_puts(status_bit_tag(slots[j]));
            }
            return;
        }
        con_puts(status_bit_tag(slots[i]));
        con_puts(": ");
        con_puts(status_bit_names[slots[i]]);
    }
}

// Throws away what is typed ahead, waits for a key without taking it, and takes it only
// when it is ESC: any other key is the main loop's next command.
void wait_for_leaving_key() {
    while (con_kbhit()) con_getch();
    while (!con_kbhit()) {
    }
    Regs regs;
    regs.set_ah(0x01);  // BIOS keyboard: peek at the next key
    call_interrupt(0x16, regs);
    if (!regs.zero && regs.al() == ESC) con_getch();
}

}  // namespace

void show_results(int kind, int drive, int head) {
    popup_open(12, 7, 69, 22, 15, 5);

    con_gotoxy(2, 1);
    if (const Text* title = title_of(kind)) con_puts(tr(*title));
    const int verdict_x = con_wherex(), verdict_y = con_wherey();

    con_gotoxy(2, 3);
    con_puts("[ST0 0x");
    int st0 = fdc_in();
    if (st0 < 0) {
        con_puts("??]");
        con_puts(tr(NO_ANSWER));
        put_verdict(verdict_x, verdict_y, VERDICT_ERROR);
    } else {
        con_puts(hex2_text(static_cast<unsigned>(st0)));
        con_puts("]");

        con_gotoxy(2, 4);
        con_puts("[ST1 0x");
        int st1 = read_hex_field();
        int st1_masked = st1 < 0 ? 0 : (st1 & ST1_LISTED);
        put_verdict(verdict_x, verdict_y, (st0 & 0xC0) == 0 ? VERDICT_OK : VERDICT_ERROR);

        con_gotoxy(14, 3);
        con_puts("[ST2 0x");
        int st2 = read_hex_field();
        int st2_masked = st2 < 0 ? 0 : (st2 & ST2_LISTED);

        read_dec_field(26, 3, LABEL_CYLINDER);
        read_dec_field(26, 4, LABEL_HEAD);
        read_dec_field(42, 3, LABEL_SECTOR);
        read_dec_field(42, 4, LABEL_SIZE);

        fdc_out(0x04);  // SENSE DRIVE STATUS, with the head value the command used
        fdc_out(((head * 4) | drive) & 0xFF);
        con_gotoxy(14, 4);
        con_puts("[ST3 0x");
        read_hex_field();

        write_bit_lines(st1_masked, st2_masked);
    }

    motor_release();
    cursor_off();
    wait_for_leaving_key();
    popup_close(12, 7, 69, 22);
}
