// The program's whole life: language and command line, taking over the screen and the
// controller's interrupt, the drives' first settings, the transfer buffer, the main loop
// with its key table, and the exit path that hands the drives and the screen back.
#include <cstdint>
#include <cstring>

#include "editor/buffer_editor.h"
#include "fdc/fdc_channel.h"
#include "fdc/pc_services.h"
#include "fdc/platform.h"
#include "fdc/transfer_buffer.h"
#include "lang/text.h"
#include "ops/format_track.h"
#include "ops/k4_report.h"
#include "ops/read_ids.h"
#include "ops/read_sector.h"
#include "ops/recalibrate.h"
#include "ops/write_sector.h"
#include "shell/exit_help.h"
#include "shell/drive_types.h"
#include "shell/globals.h"
#include "shell/language.h"
#include "shell/main_screen.h"
#include "shell/screen_state.h"
#include "shell/warnings.h"
#include "tui/boxes.h"
#include "tui/field.h"
#include "tui/numtext.h"

namespace {

constexpr std::uint16_t BDA_SHIFT_FLAGS = 0x17;
constexpr std::uint16_t BDA_LAST_RATE = 0x8B;
constexpr std::uint16_t BDA_CYLINDER_A = 0x94;
constexpr std::uint16_t BDA_CYLINDER_B = 0x95;
constexpr std::uint16_t PORT_RATE = 0x3F7;
constexpr int FDC_VECTOR = 0x0E;

constexpr int KEY_ESC = 0x1B;
constexpr int KEY_ALT_X = 0x2D00;
constexpr int KEY_F1 = 0x3B00;
constexpr int KEY_F10 = 0x4400;

// The cylinder field of key 3 stands where the status line shows the cylinder.
constexpr int CYLINDER_FIELD_COLUMN = 64;
constexpr int CYLINDER_FIELD_ROW = 18;
constexpr int CYLINDER_FIELD_FG = 1;  // blue
constexpr int CYLINDER_FIELD_BG = 3;  // on cyan

constexpr Text USAGE_LINE_1 = {"               Módulo avanzado de análisis de disquetes.",
                               "               Advanced low level disk analysis utility."};
constexpr Text USAGE_LINE_2 = {"               Indique /I para conmutar el idioma.",
                               "               Use the /I switch to change the language."};

struct MainState {
    DriveSettings drive[2];
    int current_drive = 0;
    int drive_count = 1;
    int dma_warning_kb = 7;
    FarPtr block;  // holds TransferBuffer; null when allocation failed
    int first_pass = 1;
    int redraw = 1;
    int quit = 0;
    int os2_stop = 0;
    FarPtr saved_vector;
};

FarPtr dos_get_vector(int number) {
    Regs r;
    r.ax = static_cast<std::uint16_t>(0x3500 | number);
    call_interrupt(0x21, r);
    return FarPtr{r.es, r.bx};
}

void dos_set_vector(int number, FarPtr address) {
    Regs r;
    r.ax = static_cast<std::uint16_t>(0x2500 | number);
    r.ds = address.seg;
    r.dx = address.off;
    call_interrupt(0x21, r);
}

// DOS direct console input without echo; an extended key comes as its scan code * 256.
int read_command_key() {
    Regs r;
    r.ax = 0x0700;
    call_interrupt(0x21, r);
    if (r.al() != 0) return r.al();
    r.ax = 0x0700;
    call_interrupt(0x21, r);
    return r.al() << 8;
}

void print_usage() {
    std_out("\n");
    std_out("DISKLENS 5.0\n");
    std_out(tr(USAGE_LINE_1));
    std_out("\n");
    std_out(tr(USAGE_LINE_2));
    std_out("\n");
}

void settle_drive_types(MainState& s) {
    const DriveStartup d = drive_startup();
    for (int i = 0; i < 2; ++i) {
        s.drive[i] = DriveSettings{};
        s.drive[i].rate_code = static_cast<std::int16_t>(d.rate_code[i]);
    }
    s.dma_warning_kb = d.dma_warning_kb;
    s.drive_count = d.drive_count;
}

void recalibrate_drives(MainState& s, int from_key) {
    for (int d = 0; d < s.drive_count; ++d) {
        if (from_key) recalibrate(d, s.drive[d].head, s.drive[d].rate_code, 1);
        else recalibrate(d, 0, 0, 0);
    }
}

// Key 3: the cylinder is typed over the status line; an accepted entry is kept and sought.
void enter_cylinder(MainState& s) {
    DriveSettings& ds = s.drive[s.current_drive];
    char text[4] = {};
    std::strncpy(text, dec2_trim(static_cast<unsigned>(ds.cylinder) & 0xFFFF), 2);
    con_window(1, 1, 80, 25);
    con_gotoxy(CYLINDER_FIELD_COLUMN, CYLINDER_FIELD_ROW);
    if (edit_field(text, FIELD_DIGITS, 2, CYLINDER_FIELD_FG, CYLINDER_FIELD_BG) != 1) return;
    int value = 0;
    for (const char* c = text; *c >= '0' && *c <= '9'; ++c) value = value * 10 + (*c - '0');
    ds.cylinder = static_cast<std::int16_t>(value);
    seek(s.current_drive, ds.head, ds.cylinder, ds.rate_code);
}

DriveSettings& current(MainState& s) { return s.drive[s.current_drive]; }

void key_exit(MainState& s) {
    if (confirm_exit() == 1) s.quit = 1;
}

void key_recalibrate(MainState& s) {
    recalibrate_drives(s, 1);
    s.drive[0].cylinder = 0;
    s.drive[1].cylinder = 0;
    drive_select(s.current_drive, current(s).rate_code);
}

// Drive B: is offered even on a one-drive machine.
void key_other_drive(MainState& s) {
    s.current_drive ^= 1;
    drive_select(s.current_drive, current(s).rate_code);
}

void key_next_rate(MainState& s) {
    DriveSettings& ds = current(s);
    ds.rate_code = static_cast<std::int16_t>((ds.rate_code + 1) & 3);
    fdc_specify(ds.rate_code);
}

void key_other_head(MainState& s) { current(s).head ^= 1; }

void key_read_ids(MainState& s) {
    const DriveSettings& ds = current(s);
    read_ids(s.current_drive, ds.mfm, ds.head, ds.rate_code);
    s.redraw = 1;
}

void key_read_sector(MainState& s) {
    const DriveSettings& ds = current(s);
    read_sector(s.current_drive, ds.mfm, ds.cylinder, ds.head, TransferBuffer, &buffer_size,
                ds.rate_code);
}

void key_write_sector(MainState& s) {
    const DriveSettings& ds = current(s);
    write_sector(s.current_drive, ds.mfm, ds.rate_code, ds.cylinder, ds.head, &buffer_size,
                 TransferBuffer);
}

void key_editor(MainState& s) {
    buffer_editor(TransferBuffer, &buffer_size);
    s.redraw = 1;
}

void key_format(MainState& s) {
    const DriveSettings& ds = current(s);
    format_track(s.current_drive, ds.mfm, ds.rate_code, ds.cylinder, ds.head);
}

void key_encoding(MainState& s) { current(s).mfm ^= 1; }

void key_k4_report(MainState& s) {
    DriveSettings& ds = current(s);
    k4_disk_report(s.current_drive, &ds.cylinder, &ds.head, ds.rate_code);
}

void key_quit(MainState& s) { s.quit = 1; }  // no question asked

void key_help(MainState&) { show_help(); }

void key_raw_track(MainState& s) {
    const DriveSettings& ds = current(s);
    read_raw_track(s.current_drive, ds.mfm, ds.cylinder, ds.head, TransferBuffer, &buffer_size,
                   ds.rate_code);
}

struct KeyCommand {
    int key;
    void (*run)(MainState&);
};

// Every other key is ignored.
constexpr KeyCommand KEY_TABLE[] = {
    {KEY_ESC, key_exit},         {'0', key_recalibrate},   {'1', key_other_drive},
    {'2', key_next_rate},        {'3', enter_cylinder},    {'4', key_other_head},
    {'5', key_read_ids},         {'6', key_read_sector},   {'7', key_write_sector},
    {'8', key_editor},           {'9', key_format},        {'A', key_encoding},
    {'a', key_encoding},         {'I', key_k4_report},     {'i', key_k4_report},
    {KEY_ALT_X, key_quit},       {KEY_F1, key_help},       {KEY_F10, key_raw_track},
};

void run_key(MainState& s, int key) {
    for (const KeyCommand& k : KEY_TABLE) {
        if (k.key == key) {
            k.run(s);
            return;
        }
    }
}

void main_loop(MainState& s) {
    while (!s.quit) {
        bright_backgrounds();
        if (s.redraw) {
            show_main_screen();
            s.redraw = 0;
        }
        if (s.first_pass) {
            s.first_pass = 0;
            if (show_warnings && os2_warning() == 1) {
                s.os2_stop = 1;
                return;
            }
            if (show_warnings) dma_buffer_warning(s.dma_warning_kb);
            recalibrate_drives(s, 0);
            drive_select(s.current_drive, s.drive[s.current_drive].rate_code);
        }
        const DriveSettings& ds = s.drive[s.current_drive];
        show_status_line(s.current_drive, ds.rate_code, ds.mfm, ds.cylinder, ds.head);
        cursor_off();
        run_key(s, read_command_key());
    }
}

// Hands the drives' positions and the BIOS's data rate back, then the buffer, the vector
// and the user's screen. After a failed allocation or an OS/2 stop the BIOS is left as is.
void exit_path(MainState& s) {
    if (!s.os2_stop && !far_is_null(s.block)) {
        set_bios_byte(BDA_CYLINDER_A, static_cast<std::uint8_t>(s.drive[0].cylinder));
        set_bios_byte(BDA_CYLINDER_B, static_cast<std::uint8_t>(s.drive[1].cylinder));
        port_out(PORT_RATE, static_cast<std::uint8_t>((bios_byte(BDA_LAST_RATE) >> 6) & 3));
    }
    if (!far_is_null(s.block)) far_free(s.block);
    dos_set_vector(FDC_VECTOR, s.saved_vector);
    screen_state(SCREEN_RESTORE_FREE);
}

}  // namespace

int disklens_main(int argc, char** argv) {
    MainState s;
    spanish = language_from_country();
    show_warnings = 1;
    TransferBuffer = FarPtr{};
    buffer_size = 0;
    // The screens' run state: code page answer not yet asked, insert mode, editor position.
    cp437_forget();
    insert_mode = 1;
    buffer_editor_reset();

    if (argc > 1) {
        if (std::strcmp(argv[1], "/I") == 0 || std::strcmp(argv[1], "/i") == 0) {
            spanish ^= 1;
        } else {
            print_usage();
            return 0;
        }
    }

    screen_state(SCREEN_SAVE);
    screen_state(SCREEN_RESHOW);
    s.saved_vector = dos_get_vector(FDC_VECTOR);
    dos_set_vector(FDC_VECTOR, interrupt_routine_address(fdc_irq_handler));
    if (bios_byte(BDA_SHIFT_FLAGS) & 0x03) show_warnings = 0;
    settle_drive_types(s);

    s.block = transfer_buffer_alloc(&TransferBuffer);
    if (!far_is_null(s.block)) main_loop(s);
    exit_path(s);
    // The program could not run without its buffer: that end is reported as a failure.
    return far_is_null(s.block) ? 1 : 0;
}
