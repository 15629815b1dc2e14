// Special format options: the screen inside the format window that edits the ID table
// (C, H, R, N of every sector) before FORMAT A TRACK is sent. Option 1 sets the four bytes
// of one sector, option 2 one byte of every sector. The values typed are remembered for the
// whole run; the table itself is built afresh by every format command.
#include <cstdint>

#include "fdc/platform.h"
#include "fdc/pc_services.h"
#include "lang/text.h"
#include "ops/format_fields.h"
#include "ops/format_track.h"
#include "tui/numtext.h"

namespace {

struct IdEditParams {
    int sector_to_modify = 1;
    int new_cylinder = -1;  // -1: taken from the entry found, the first time
    int new_head = -1;
    int new_sector = -1;
    int new_size = -1;
    int which_byte = 3;  // 0 = C, 1 = H, 2 = R, 3 = N
    int general_value = 0;
};

IdEditParams id_edit;

constexpr int LISTED_MAX = 66;     // values shown on the sector list
constexpr int ELLIPSIS_ABOVE = 65;  // "..." follows the list beyond this many entries
constexpr int ID_BYTES = 4;

constexpr std::uint16_t KEY_ENTER = 0x0D;
constexpr std::uint16_t KEY_ESC = 0x1B;

const Text TITLE = {"OPCIONES ESPECIALES DE FORMATEO", "SPECIAL FORMAT OPTIONS"};
const Text SECTORS_LABEL = {"Sectores:   ", "Sectors:    "};
const Text MENU[] = {
    {"Opciones:", "Options:"},
    {"    1 - Introducir manualmente los 4", "    1 - To introduce the 4 bytes one"},
    {"        bytes de un sector.", "        by one."},
    {"    2 - Modificar un cierto byte en", "    2 - To modify one of the 4 bytes"},
    {"        todos los sectores.", "        in all sectors."},
    {"  ESC - Cancelar orden de formateo.", "  ESC - Cancel format command."},
    {"INTRO - Proceder con el formateo.", "INTRO - Run format command now."},
    {"        Elige: ", "        Choose: "},
};
constexpr int MENU_ROW = 11;

const Text SECTOR_TO_MODIFY = {"Sector a alterar: ", "Sector to modify: "};
const Text NO_SUCH_SECTOR = {"Ese sector no existe.", "Such sector does not exist."};
const Text BYTE_LABELS[ID_BYTES] = {
    {"Nº Cilindro   (anterior=", "Cylinder number (previous="},
    {"Nº Cabezal    (anterior=", "Head     number (previous="},
    {"Número sector (anterior=", "Sector   number (previous="},
    {"Tamaño Sector (anterior=", "Sector    size  (previous="},
};

const Text CHOICE_MENU[] = {
    {"Característica a cambiar: ", "Characteristic to modify: "},
    {"  0 - Nº Cilindro", "  0 - Cylinder number"},
    {"  1 - Nº Cabezal", "  1 - Head number"},
    {"  2 - Nº Sector", "  2 - Sector number"},
    {"  3 - Tamaño sector", "  3 - Sector size"},
    {"      Elige: ", "      Choose: "},
};
const Text GENERAL_VALUE = {"Nuevo valor general: ", "New general value: "};

void put_at(int x, int y, const Text& text) {
    con_gotoxy(x, y);
    con_puts(tr(text));
}

void clear_rows(int first, int last) {
    for (int y = first; y <= last; ++y) {
        con_gotoxy(1, y);
        con_clreol();
    }
}

FarPtr entry_byte(FarPtr table, int entry, int which) {
    return far_advance(table, static_cast<std::uint32_t>(entry * ID_BYTES + which));
}

int clamp_byte(long v) { return v > 255 ? 255 : static_cast<int>(v); }

void draw_main_screen(FarPtr table, int count) {
    con_clrscr();
    if (spanish) con_gotoxy(5, 1);
    else con_gotoxy(10, 1);
    con_puts(tr(TITLE));

    // The list runs on as text and wraps at the window's right edge.
    bool advance_was_on = con_auto_advance_on();
    con_auto_advance(true);
    put_at(2, 3, SECTORS_LABEL);
    int listed = count < LISTED_MAX ? count : LISTED_MAX;
    for (int i = 0; i < listed; ++i) {
        con_puts(dec3_text(far_peek(entry_byte(table, i, 2))));
        con_puts(" ");
    }
    if (count > ELLIPSIS_ABOVE) con_puts("...");
    con_auto_advance(advance_was_on);

    for (int i = 0; i < 8; ++i) put_at(2, MENU_ROW + i, MENU[i]);
}

// Asks the four bytes of one sector and stores them into its entry.
void modify_one_sector(FarPtr table, int count) {
    long value = 0;
    put_at(2, 11, SECTOR_TO_MODIFY);
    if (!format_number_field(20, 11, dec3_trim(id_edit.sector_to_modify), 3, &value)) return;
    id_edit.sector_to_modify = clamp_byte(value);

    int found = -1;
    for (int i = 0; i < count && found < 0; ++i)
        if (far_peek(entry_byte(table, i, 2)) == id_edit.sector_to_modify) found = i;
    if (found < 0) {
        put_at(2, 13, NO_SUCH_SECTOR);
        return;
    }

    int* remembered[ID_BYTES] = {&id_edit.new_cylinder, &id_edit.new_head, &id_edit.new_sector,
                                 &id_edit.new_size};
    int field_x = spanish ? 33 : 35;
    for (int b = 0; b < ID_BYTES; ++b) {
        int previous = far_peek(entry_byte(table, found, b));
        put_at(2, 13 + b, BYTE_LABELS[b]);
        con_puts(dec3_text(static_cast<unsigned>(previous)));
        con_puts("):  ");
        if (*remembered[b] == -1) *remembered[b] = previous;
        if (!format_number_field(field_x, 13 + b, dec3_trim(static_cast<unsigned>(*remembered[b])),
                                 3, &value))
            return;
        *remembered[b] = clamp_byte(value);
    }
    for (int b = 0; b < ID_BYTES; ++b)
        far_poke(entry_byte(table, found, b), static_cast<std::uint8_t>(*remembered[b]));
}

// Asks which byte and one value, and writes it into that byte of every entry.
void modify_all_sectors(FarPtr table, int count) {
    long value = 0;
    for (int i = 0; i < 6; ++i) put_at(2, 11 + i, CHOICE_MENU[i]);
    if (!format_number_field(spanish ? 15 : 16, 16, dec2_trim(static_cast<unsigned>(id_edit.which_byte)),
                             3, &value))
        return;
    if (value > 3) {
        id_edit.which_byte = 3;
        return;
    }
    id_edit.which_byte = static_cast<int>(value);

    clear_rows(11, 16);
    put_at(2, 11, GENERAL_VALUE);
    if (!format_number_field(spanish ? 23 : 21, 11,
                             dec3_trim(static_cast<unsigned>(id_edit.general_value)), 3, &value))
        return;
    id_edit.general_value = clamp_byte(value);
    for (int i = 0; i < count; ++i)
        far_poke(entry_byte(table, i, id_edit.which_byte),
                 static_cast<std::uint8_t>(id_edit.general_value));
}

}  // namespace

int special_format_options(FarPtr id_table, int count) {
    for (;;) {
        draw_main_screen(id_table, count);
        std::uint16_t key = 0;
        do key = read_key();
        while (key != '1' && key != '2' && key != KEY_ESC && key != KEY_ENTER);
        clear_rows(11, 18);
        if (key == '1') modify_one_sector(id_table, count);
        else if (key == '2') modify_all_sectors(id_table, count);
        else return key == KEY_ENTER ? 1 : 0;
    }
}
