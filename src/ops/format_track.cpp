// Track format (key 9): one FORMAT A TRACK on the track under the head of the current drive,
// with the size code, sector count, GAP3 (typed or computed) and fill byte of the dialog and
// an ID table that the special options may edit; normal (results shown) or cut short by a
// controller reset once a chosen number of ID bytes has gone out by DMA.
//
// The command neither seeks nor changes the drive settings or the transfer buffer. The ID
// table lives in a DOS block of its own, placed so that DMA reaches it inside one 64 KB page;
// without memory for it the command says so and sends nothing.
#include <cstdint>

#include "fdc/dma.h"
#include "fdc/fdc_channel.h"
#include "fdc/platform.h"
#include "lang/text.h"
#include "ops/format_dma_area.h"
#include "ops/format_fields.h"
#include "ops/format_gap.h"
#include "ops/format_track.h"
#include "ops/results.h"
#include "ops/sector_dialog.h"
#include "tui/numtext.h"
#include "tui/popup.h"

namespace {

struct FormatParams {
    int size_code = 2;
    int sectors = -1;  // -1: computed at the first use
    int adjust_gap3 = 1;
    int drive_type = 4;
    int gap3 = 108;
    int fill_byte = 0xE6;
    int special = 0;
    int cut_short = 0;
    long cut_count = -1;  // -1: sectors x 4 at the first cut-short format; 0 stands for 65536
};

FormatParams params;

constexpr int MAX_SECTORS = 192;
constexpr int ID_BYTES = 4;
constexpr int LEFT = 23, TOP = 3, RIGHT = 64, BOTTOM = 23;
constexpr int COLOUR = 15, BACKGROUND = 5;
constexpr unsigned NO_MEMORY_MS = 2000;

const Text TITLE = {"FORMATEO DE PISTA", "FORMAT TRACK"};
const Text SECTORS_PROMPT = {"Sectores: ", "Sectors: "};
const Text ADJUST_PROMPT = {"¿Calculo yo el GAP3? (S/N): ", "Do I adjust the GAP3? (Y/N): "};
const char* const DRIVE_MENU[5] = {"1 -  360K", "2 -  1.2M", "3 -  720K", "4 - 1.44M",
                                   "5 - 2.88M"};
const Text DRIVE_PROMPT = {"Indica el tipo de UNIDAD: ", "Select DRIVE type: "};
const Text TOO_MANY = {"-> ¡No caben tantos sectores!", "-> Too many sectors for track!"};
const Text FILL_PROMPT = {"Byte de relleno: ", "Fill byte: "};
const Text STANDARD_PROMPT = {"¿Usar valores normales? (S/N): ",
                              "Format with standard values? (Y/N): "};
const Text NO_RESET_PROMPT = {"¿Formateo normal sin reset? (S/N): ",
                              "Normal format without reset? (Y/N): "};
const Text DMA_COUNT_PROMPT = {"Valor del contador del DMA: ", "Value for DMA count: "};
const Text FORMATTING = {"Formateando...", "Formatting..."};
const Text NO_MEMORY = {"No hay memoria para la tabla de IDs.", "No memory for the ID table."};

void put_at(int x, int y, const char* text) {
    con_gotoxy(x, y);
    con_puts(text);
}

void clear_from(int x, int y) {
    con_gotoxy(x, y);
    con_clreol();
}

int clamp(long v, int max) { return v > max ? max : static_cast<int>(v); }

// Step 4 with GAP3 computed: drive type from the BIOS or the menu, then the formula.
// 0 when the command is to end (ESC in the menu, or a type above 5 typed).
int computed_gap3(int drive, int rate, int mfm) {
    clear_from(2, 12);
    int bios_type = bios_drive_type(drive);
    if (bios_type >= 0) {
        params.drive_type = bios_type;
    } else {
        for (int i = 0; i < 5; ++i) put_at(17, 11 + i, DRIVE_MENU[i]);
        put_at(2, 17, tr(DRIVE_PROMPT));
        long value = 0;
        if (!format_number_field(spanish ? 28 : 21, 17,
                                 dec2_trim(static_cast<unsigned>(params.drive_type)), 2, &value))
            return 0;
        if (value > 5) {
            params.drive_type = 4;
            return 0;
        }
        params.drive_type = static_cast<int>(value);
        for (int y = 11; y <= 17; ++y) clear_from(1, y);
    }
    int type = params.drive_type == 6 ? 5 : params.drive_type;
    int too_many = 0;
    params.gap3 = compute_gap3(type, rate, mfm, params.size_code, params.sectors, &too_many);
    if (too_many) put_at(10, 12, tr(TOO_MANY));
    put_at(2, 12, "GAP3: ");
    con_puts(dec5_trim(static_cast<unsigned>(params.gap3)));
    return 1;
}

// The dialog, steps 1 to 8. 0 when a field was left with ESC (or the menu ended it).
int ask_format_params(int drive, int rate, int mfm) {
    long value = 0;
    put_at(spanish ? 12 : 15, 1, tr(TITLE));
    show_size_table(3);
    con_puts(tr(SIZE_VALUE_END));
    if (!format_number_field(31, 8, dec2_trim(static_cast<unsigned>(params.size_code)), 2, &value))
        return 0;
    params.size_code = static_cast<int>(value);

    if (params.sectors == -1)
        params.sectors = first_use_sectors(bios_drive_type(drive), rate, mfm, &params.drive_type);
    put_at(2, 10, tr(SECTORS_PROMPT));
    if (!format_number_field(spanish ? 12 : 11, 10, dec3_trim(static_cast<unsigned>(params.sectors)),
                             3, &value))
        return 0;
    params.sectors = clamp(value, MAX_SECTORS);

    put_at(2, 12, tr(ADJUST_PROMPT));
    if (!format_yes_no_field(spanish ? 30 : 31, 12, &params.adjust_gap3)) return 0;

    if (params.adjust_gap3) {
        if (!computed_gap3(drive, rate, mfm)) return 0;
    } else {
        clear_from(2, 12);
        put_at(2, 12, "GAP3: ");
        if (!format_number_field(8, 12, dec3_trim(static_cast<unsigned>(params.gap3)), 3, &value))
            return 0;
        params.gap3 = clamp(value, 255);
    }

    put_at(20, 10, tr(FILL_PROMPT));
    if (!format_number_field(spanish ? 37 : 31, 10, dec3_trim(static_cast<unsigned>(params.fill_byte)),
                             3, &value))
        return 0;
    params.fill_byte = clamp(value, 255);

    int standard = !params.special;
    put_at(2, 14, tr(STANDARD_PROMPT));
    if (!format_yes_no_field(spanish ? 33 : 38, 14, &standard)) return 0;
    params.special = !standard;

    int no_reset = !params.cut_short;
    put_at(2, 16, tr(NO_RESET_PROMPT));
    if (!format_yes_no_field(spanish ? 37 : 38, 16, &no_reset)) return 0;
    params.cut_short = !no_reset;

    if (params.cut_short) {
        if (params.cut_count == -1) params.cut_count = params.sectors * ID_BYTES;
        put_at(2, 18, tr(DMA_COUNT_PROMPT));
        if (!format_number_field(spanish ? 30 : 23, 18,
                                 dec5_trim(static_cast<unsigned>(params.cut_count)), 5, &value))
            return 0;
        params.cut_count = value & 0xFFFF;
    }
    return 1;
}

void build_id_table(FarPtr table, int cylinder, int head) {
    for (int i = 0; i < params.sectors; ++i) {
        std::uint8_t id[ID_BYTES] = {static_cast<std::uint8_t>(cylinder),
                                     static_cast<std::uint8_t>(head),
                                     static_cast<std::uint8_t>(i + 1),
                                     static_cast<std::uint8_t>(params.size_code)};
        far_write(far_advance(table, static_cast<std::uint32_t>(i * ID_BYTES)), id, ID_BYTES);
    }
}

void send_format(int drive, int mfm, int rate, int head, FarPtr table) {
    con_clrscr();
    put_at(16, 9, tr(FORMATTING));
    motor_on(drive);
    drive_select(drive, rate);
    motor_on(drive);
    std::uint16_t count = params.cut_short ? static_cast<std::uint16_t>(params.cut_count)
                                           : static_cast<std::uint16_t>(params.sectors * ID_BYTES);
    dma_setup(DMA_FROM_MEMORY, count, table);
    fdc_out(0x0D | (mfm ? 0x40 : 0x00));
    fdc_out(((head * 4) | drive) & 0xFF);
    fdc_out(params.size_code & 0xFF);
    fdc_out(params.sectors & 0xFF);
    fdc_out(params.gap3 & 0xFF);
    fdc_out(params.fill_byte & 0xFF);
}

}  // namespace

void format_track(int drive, int mfm, int rate, int cylinder, int head) {
    popup_open(LEFT, TOP, RIGHT, BOTTOM, COLOUR, BACKGROUND);
    if (!ask_format_params(drive, rate, mfm)) {
        popup_close(LEFT, TOP, RIGHT, BOTTOM);
        return;
    }

    FarPtr block{};
    FarPtr table = dma_area_alloc(MAX_SECTORS * ID_BYTES, &block);
    if (far_is_null(block)) {
        con_clrscr();
        put_at(3, 9, tr(NO_MEMORY));
        wait_ms(NO_MEMORY_MS);
        popup_close(LEFT, TOP, RIGHT, BOTTOM);
        return;
    }
    build_id_table(table, cylinder, head);
    if (params.special && !special_format_options(table, params.sectors)) {
        far_free(block);
        popup_close(LEFT, TOP, RIGHT, BOTTOM);
        return;
    }

    send_format(drive, mfm, rate, head, table);
    if (params.cut_short) {
        fdc_cut_transfer(drive);
        fdc_reset(drive);
        drive_select(drive, rate);
        far_free(block);
        popup_close(LEFT, TOP, RIGHT, BOTTOM);
        return;
    }
    fdc_wait_irq();
    far_free(block);
    popup_close(LEFT, TOP, RIGHT, BOTTOM);
    show_results(RESULTS_FORMAT, drive, head);
}
