// The main screen: the framed title box with the block-letter banner, the menu of command
// keys, the status frame; and the status line that shows the current drive's settings.
//
// The banner is drawn from pictures in which '#' is a full block, '^' an upper half block and
// a space a cell of the background: the name in 50 columns and the version in 14 on each of
// five rows, and a sixth row, blank but for a short underline below the last letter, over
// which the title is written.
#include "shell/main_screen.h"

#include <cstdint>

#include "fdc/platform.h"
#include "lang/text.h"
#include "tui/boxes.h"
#include "tui/numtext.h"

namespace {

constexpr int BLUE = 1;
constexpr int GREEN = 2;
constexpr int CYAN = 3;
constexpr int RED = 4;
constexpr int LIGHT_GREEN = 10;
constexpr int LIGHT_CYAN = 11;
constexpr int YELLOW = 14;
constexpr int WHITE = 15;

const char* const BANNER_NAME[5] = {
    "#####  ##  ##### ##  ## ##    ##### ##  ##  ##### ",
    "##  ## ## ##     ## ##  ##    ##    ### ## ##     ",
    "##  ## ##   #### ####   ##    ####  ######   #### ",
    "##  ## ##     ## ## ##  ##    ##    ## ###     ## ",
    "#####  ## #####  ##  ## ##### ##### ##  ## #####  ",
};
const char* const BANNER_VERSION[5] = {
    "#####     ### ",
    "##       ## ##",
    "####     ## ##",
    "   ##    ## ##",
    "####  ##  ### ",
};
const char* const BANNER_SIXTH_ROW = "                                            ^^^   ";

const Text TITLE = {"ANALISIS AVANZADO A BAJO NIVEL DE DISQUETES",
                    " ADVANCED LOW LEVEL DISK ANALYSIS UTILITY"};

struct MenuRow {
    const char* caption;
    int column, row;
    int key_colour, label_colour;
    Text label;
};

const MenuRow MENU[] = {
    {" 0 ", 3, 15, 5, 15, {" Recalibrar unidades + reset.", " Recalibrate drives & reset."}},
    {" 1 ", 3, 16, 7, 0, {" Seleccionar unidad.", " Select drive."}},
    {" 2 ", 3, 17, 5, 15, {" Seleccionar densidad + enviar specify.", " Select density & send specify."}},
    {" 3 ", 3, 18, 7, 0, {" Posicionar cabezal.", " Seek to new track."}},
    {" 4 ", 3, 19, 5, 15, {" Cambiar de cabezal.", " Select other head."}},
    {" 5 ", 3, 20, 7, 0, {" Leer ID's.", " Read ID's."}},
    {" 6 ", 3, 21, 5, 15, {" Leer sector al buffer interno.", " Read sector into internal buffer."}},
    {" 7 ", 3, 22, 7, 0, {" Escribir sector del buffer interno.", " Write internal buffer's sector."}},
    {" 8 ", 3, 23, 5, 15, {" Ver o editar sector del buffer interno.", " View or edit internal buffer's sector."}},
    {" 9 ", 3, 24, 7, 0, {" Formatear pista.", " Format track."}},
    {"F10", 51, 21, 7, 0, {" Leer pista cruda.", " Read a raw track."}},
    {" A ", 51, 22, 5, 15, {" Conmutar MF/MFM.", " Change MF/MFM."}},
    {" I ", 51, 23, 7, 0, {" Información disco K4.", " K4 disk information."}},
    {"ESC", 51, 24, 5, 15, {" Salir (ALT-X rápido).", " Exit (ALT-X quit!)."}},
};

const Text DRIVE_LABEL = {"Unidad ", "Drive "};
const Text CYLINDER_LABEL = {"Cilindro ", "Cylinder "};
const Text SIDE_LABEL = {"Cara ", "Side "};

struct RateText {
    const char* rate;
    const char* kind;
};
// By rate code; any other code shows as the last row.
const RateText RATES[4] = {
    {"500 Kbps", "  1.2/1.44M"},
    {"300 Kbps", " ..... 360K"},
    {"250 Kbps", " ..... 720K"},
    {"  1 Mbps", " .... 2.88M"},
};

void draw_picture(const char* picture) {
    for (const char* p = picture; *p; ++p) {
        std::uint8_t code = ' ';
        if (*p == '#') code = 0xDB;
        else if (*p == '^') code = 0xDF;
        con_putch_cp437(code);
    }
}

}  // namespace

void show_main_screen() {
    con_textbackground(CYAN);
    con_textcolor(WHITE);
    con_clrscr();

    double_box3d(3, 2, 76, 12, 1, 2, LIGHT_GREEN, CYAN, GREEN);
    double_box_window(3, 2, 76, 12, 2);
    con_textbackground(CYAN);
    for (int row = 0; row < 5; ++row) {
        con_gotoxy(2, row + 1);
        con_textcolor(BLUE);
        draw_picture(BANNER_NAME[row]);
        con_textcolor(RED);
        draw_picture(BANNER_VERSION[row]);
    }
    con_gotoxy(2, 6);
    con_textcolor(BLUE);
    draw_picture(BANNER_SIXTH_ROW);
    con_gotoxy(2, 6);
    con_textcolor(YELLOW);
    con_puts(tr(TITLE));
    con_window(1, 1, 80, 25);

    for (const MenuRow& m : MENU) {
        key_caption(m.column, m.row, m.key_colour, m.label_colour, WHITE, CYAN, m.caption);
        con_puts(tr(m.label));
    }
    double_line_box(51, 14, 27, 7, 1, 1, LIGHT_CYAN, CYAN);
}

void show_status_line(int drive, int rate_code, int mfm, int cylinder, int head) {
    con_textcolor(BLUE);
    con_textbackground(CYAN);

    con_gotoxy(57, 16);
    con_puts(tr(DRIVE_LABEL));
    con_putch_cp437(static_cast<std::uint8_t>('A' + drive));
    con_puts(":");
    con_puts(mfm == 1 ? "   MFM" : "    MF");

    const RateText& rate = RATES[rate_code >= 0 && rate_code <= 2 ? rate_code : 3];
    con_gotoxy(55, 17);
    con_puts(rate.rate);
    con_puts(rate.kind);

    con_gotoxy(55, 18);
    con_puts(tr(CYLINDER_LABEL));
    con_puts(dec2_trim(static_cast<unsigned>(cylinder)));
    con_puts("  ");

    con_gotoxy(68, 18);
    con_puts(tr(SIDE_LABEL));
    con_puts(dec2_trim(static_cast<unsigned>(head)));
}
