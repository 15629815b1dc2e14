// Read IDs (key "5"): 24 READ ID commands in a row on the present cylinder and head, each
// controller interrupt timed on timer channel 2, then the whole-screen list of the IDs in the
// order they passed under the head with the time from each to the next and the running total.
// Space or "5" reads another 24 in place; any other key leaves.
//
// Each interval runs from the gate restart right after one interrupt to the next interrupt,
// so the key test and the result bytes lie inside the next interval and are not lost.
#include "ops/read_ids.h"

#include <cstdint>

#include "fdc/fdc_channel.h"
#include "fdc/pc_services.h"
#include "fdc/platform.h"
#include "lang/text.h"
#include "ops/id_timing.h"
#include "tui/numtext.h"
#include "tui/popup.h"

namespace {

constexpr int ID_COMMANDS = 24;
constexpr int ESC = 27;
constexpr int GIVE_UP_RELOADS = 9;  // about 494 ms: the entry counts as not found

const Text READING = {"Leyendo ID's... [ESC-Cancelar]", "Reading ID's... [ESC - Aborts]"};
const Text MORE = {"Pulse la BARRA ESPACIADORA para leer más ID's",
                   "Press SPACE BAR to read more ID's"};
const Text HEADER[8] = {
    {"  Milisegundos   ", "  Milliseconds   "},
    {" Sector ", " Sector "},
    {"  Tamaño   ", "   Size    "},
    {" Cilindro ", " Cylinder "},
    {" Cara ", " Side "},
    {" ST0 ", " ST0 "},
    {" ST1 ", " ST1 "},
    {" ST2 ", " ST2 "},
};
const char NOT_TIMED[] = "       N.D.       ";
const char NO_ID[] = "    ??       ??          ??       ??     ??    ??    ?? ";

struct IdRecord {
    int st0 = -1, st1 = -1, st2 = -1, c = -1, h = -1, r = -1, n = -1;
    std::uint32_t interval = 0;  // timer counts; 0 = not measured
};

// Channel 2 gate: the value port 61h gets while counting (speaker data off, gate on).
std::uint8_t gate_on = 0x01;

// A rising gate edge reloads the counter from FFFFh: the next interval starts there.
void restart_timer() {
    port_out(0x61, gate_on & 0xFE);
    port_out(0x61, gate_on);
}

// Polls the interrupt flag while following channel 2; the reloads seen, and the last count
// read in *last. Gives up at the tenth reload (about 549 ms). The flag is sampled right after
// the count is latched, and when it is set the timer is restarted before the latched count is
// read, so that the time from the interrupt to the restart, which no interval would hold, is
// as short as the polling allows. Returns with the timer restarted in either case.
int wait_id_interrupt(unsigned* last) {
    unsigned previous = 0xFFFF;
    int reloads = 0;
    for (;;) {
        port_out(0x43, 0x84);  // latch channel 2
        const bool came = (bios_byte(0x3E) & 0x80) != 0;
        if (came) restart_timer();  // the latch keeps the count of the moment before
        unsigned count = port_in(0x42);
        count |= static_cast<unsigned>(port_in(0x42)) << 8;
        *last = count;
        if (count > previous) {
            bool give_up = reloads > 8;
            ++reloads;
            if (give_up) {
                restart_timer();
                break;
            }
        }
        previous = count;
        if (came) break;
    }
    return reloads;
}

// Result bytes in controller order; reading stops at the first one that does not come.
void read_id_result(IdRecord* id) {
    int* fields[7] = {&id->st0, &id->st1, &id->st2, &id->c, &id->h, &id->r, &id->n};
    for (int* field : fields) {
        *field = fdc_in();
        if (*field < 0) break;
    }
}

// 1 when ESC was pressed while reading; any other key is swallowed.
int esc_pressed() {
    if (!con_kbhit()) return 0;
    int key = con_getch();
    if (key == 0) {
        con_getch();  // the scan code of an extended key
        return 0;
    }
    return key == ESC;
}

void put_coloured(int colour, const char* text) {
    con_textcolor(colour);
    con_puts(text);
}

// A byte missing from the result phase shows as "??" in its field.
const char* dec3_or_missing(int v) { return v < 0 ? " ??" : dec3_text(static_cast<unsigned>(v)); }
const char* hex2_or_missing(int v) { return v < 0 ? "??" : hex2_text(static_cast<unsigned>(v)); }

void put_id_fields(const IdRecord& id) {
    put_coloured(12, "   ");
    con_puts(dec3_or_missing(id.r));
    put_coloured(10, "   ");
    if (id.n < 0) con_puts("   ??");
    else con_puts(id.n <= 8 ? dec5_text(128u << id.n) : "    ?");
    con_puts(" (");
    con_puts(dec3_or_missing(id.n));
    con_puts(")");
    put_coloured(14, "    ");
    con_puts(dec3_or_missing(id.c));
    con_puts("      ");
    con_puts(dec3_or_missing(id.h));
    put_coloured(13, "    0x");
    con_puts(hex2_or_missing(id.st0));
    con_puts("  0x");
    con_puts(hex2_or_missing(id.st1));
    con_puts("  0x");
    con_puts(hex2_or_missing(id.st2));
}

void show_id_list(const IdRecord* ids, int first_pass) {
    con_textcolor(15);
    con_textbackground(0);
    if (first_pass) con_clrscr();

    con_gotoxy(4, 1);
    for (int i = 0; i < 8; ++i) {
        if (i > 0) {
            con_textbackground(0);
            con_puts(" ");
        }
        con_textcolor(14);
        con_textbackground(4);
        con_puts(tr(HEADER[i]));
    }
    con_textbackground(0);

    std::uint32_t total = 0;
    for (int row = 2; row <= 24; ++row) {
        const IdRecord& id = ids[row - 2];
        const IdRecord& next = ids[row - 1];
        con_gotoxy(4, row);
        con_textcolor(15);
        if (id.interval != 0 && next.interval != 0) {
            total += next.interval;
            char text[TIMING_TEXT_BYTES];
            id_timing_text(text, total, next.interval);
            con_puts(text);
        } else {
            con_puts(NOT_TIMED);
        }
        if (id.st0 < 0) con_puts(NO_ID);
        else put_id_fields(id);
    }
}

// One pass of 24 READ IDs; 0 when the user left with ESC.
int read_id_pass(int drive, int mfm, int head, int rate, IdRecord* ids) {
    popup_open(23, 11, 58, 15, 15, 4);
    con_gotoxy(3, 2);
    con_puts(tr(READING));
    cursor_off();

    // Stale interrupts of an earlier command would end the first wait at once. The drain is
    // bounded so that a request line held high cannot keep the command here.
    for (int i = 0; i < 8 && (port_in(0x20) & 0x40); ++i) fdc_wait_irq();

    motor_on(drive);
    drive_select(drive, rate);
    motor_on(drive);

    gate_on = static_cast<std::uint8_t>((port_in(0x61) & 0xFD) | 0x01);
    port_out(0x61, gate_on);  // speaker data off, channel 2 gate on
    port_out(0x43, 0xB4);                           // channel 2, both bytes, mode 2
    port_out(0x42, 0xFF);
    port_out(0x42, 0xFF);

    for (int k = 0; k < ID_COMMANDS; ++k) {
        IdRecord& id = ids[k];
        id = IdRecord{};  // bytes that do not come stay -1 and show as "??", never stale
        fdc_out(0x0A | (mfm * 0x40));  // READ ID
        fdc_out(((head * 4) | drive) & 0xFF);

        unsigned last = 0;
        int reloads = wait_id_interrupt(&last);
        set_bios_byte(0x3E, static_cast<std::uint8_t>(bios_byte(0x3E) & 0x7F));

        if (esc_pressed()) {
            popup_close(23, 11, 58, 15);
            motor_release();
            return 0;
        }
        read_id_result(&id);
        if (reloads < GIVE_UP_RELOADS) {
            id.interval = id_interval_counts(reloads, last);
        } else {
            id.interval = 0;
            id.st0 = -1;
            set_bios_byte(0x40, 0xFF);  // keep the motor on through the slow reads
        }
    }
    port_out(0x61, port_in(0x61) & 0xFC);
    popup_close(23, 11, 58, 15);
    return 1;
}

}  // namespace

void read_ids(int drive, int mfm, int head, int rate) {
    IdRecord ids[ID_COMMANDS];
    for (int pass = 0;; ++pass) {
        if (!read_id_pass(drive, mfm, head, rate, ids)) return;
        show_id_list(ids, pass == 0);
        con_gotoxy(spanish ? 17 : 23, 25);
        con_textcolor(9);
        con_textbackground(0);
        con_puts(tr(MORE));
        cursor_off();
        std::uint16_t key = read_key();
        if (key != ' ' && key != '5') break;
    }
    motor_release();
}
