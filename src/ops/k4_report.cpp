// K4 disk information (key I): finds the K4 or K4V resident driver on the DOS multiplex
// interrupt, asks it for the identification sector of the diskette through the BIOS
// diskette service (a read of head 80h, which the driver answers) and reports the disk
// type, capacity, format release and the date and time of formatting.
//
// Decisions taken here:
// - The K4V signature is looked for only when something answered the installation check
//   (ES:DI came back changed): otherwise the text read would be whatever memory happens to
//   lie at the request address, and a buffer holding "K4V:3." would pass for a driver.
// - A bytes-per-sector field of 0 or above 1024 gives no divisor: the size shows "??".
// - Without 512 bytes of DOS memory for the sector, the report says the information is not
//   available, as when no driver is loaded.
#include "ops/k4_report.h"

#include <cstring>

#include "fdc/fdc_channel.h"
#include "fdc/pc_services.h"
#include "fdc/platform.h"
#include "lang/text.h"
#include "ops/format_dma_area.h"
#include "ops/k4_protocol.h"
#include "tui/numtext.h"
#include "tui/popup.h"

namespace {

constexpr int LEFT = 22, TOP = 7, RIGHT = 57, BOTTOM = 16;
constexpr int SECTOR_BYTES = 512;
constexpr int SIGNATURE_SCAN = 128;  // longest driver text looked at

const Text TITLE_START = {"INFORME UNIDAD ", "DRIVE "};
const Text TITLE_END = {":", ": REPORT"};
const Text NOT_LOADED = {"K4 ó K4V 3.X no instalado", "K4 ó K4V 3.X not loaded"};
const Text NOT_AVAILABLE = {"Imposible informar", "Information not available"};
const Text NOT_K4 = {"El disquete no es de tipo K4", "Diskette is not K4 formatted"};
const Text NOT_READY = {"Unidad no preparada", "Drive not ready"};
const Text STRANGE = {"o disquete extraño.", "or strange disk format."};
const Text LABELS[5] = {
    {"Tipo de disco:    ", "Disk type:       "},
    {"Capacidad:        ", "Disk size:       "},
    {"Versión formato:  ", "Format release:  "},
    {"Fecha formateo:   ", "Format date:     "},
    {"Hora formateo:    ", "Format time:     "},
};
const Text UNAVAILABLE = {"No disponible", "Not available"};

void put_at(int x, int y, const char* text) {
    con_gotoxy(x, y);
    con_puts(text);
}

// True when the zero-terminated text at `p` (looked at up to SIGNATURE_SCAN bytes) holds
// `needle`.
bool text_contains(FarPtr p, const char* needle) {
    char text[SIGNATURE_SCAN + 1] = {};
    for (int i = 0; i < SIGNATURE_SCAN; ++i) {
        text[i] = static_cast<char>(far_peek(FarPtr{p.seg, static_cast<std::uint16_t>(p.off + i)}));
        if (text[i] == 0) break;
    }
    return std::strstr(text, needle) != nullptr;
}

bool k4_answer(const Regs& r) {
    if (r.ax != 0xFFFF) return false;
    FarPtr marker_1{r.es, static_cast<std::uint16_t>(r.di - 4)};
    FarPtr marker_2{r.es, static_cast<std::uint16_t>(r.di - 2)};
    return far_peek_word(marker_1) == K4_MARKER_1 && far_peek_word(marker_2) == K4_MARKER_2 &&
           text_contains(FarPtr{r.es, r.di}, K4_SIGNATURE);
}

bool k4v_answer(const Regs& r) {
    if (r.es == K4_REQUEST_ES && r.di == K4_REQUEST_DI) return false;  // nobody answered
    return text_contains(FarPtr{r.es, r.di}, K4V_SIGNATURE);
}

// INT 13h read of the identification sector: 0 or the BIOS status.
int read_ident(int drive, FarPtr buffer) {
    Regs r;
    r.ax = 0x0201;
    r.cx = 0x0001;
    r.dx = static_cast<std::uint16_t>((K4_IDENT_HEAD << 8) | drive);
    r.es = buffer.seg;
    r.bx = buffer.off;
    call_interrupt(0x13, r);
    return r.ah();
}

void reset_drive(int drive) {
    Regs r;
    r.ax = 0x0000;
    r.dx = static_cast<std::uint16_t>(drive);
    call_interrupt(0x13, r);
}

void show_date(std::uint16_t date) {
    unsigned day = date & 0x1F;
    unsigned month = (date >> 5) & 0x0F;
    unsigned year = 1980 + (date >> 9);
    con_puts(dec2_trim(spanish ? day : month));
    con_puts("/");
    con_puts(dec2_text(spanish ? month : day));
    con_puts("/");
    con_puts(dec5_trim(year));
}

void show_time(std::uint16_t time) {
    con_puts(dec2_text(time >> 11));
    con_puts(":");
    con_puts(dec2_text((time >> 5) & 0x3F));
    con_puts(":");
    con_puts(dec2_text((time & 0x1F) * 2));
}

void show_report(const std::uint8_t* sector) {
    auto word = [sector](int off) {
        return static_cast<std::uint16_t>(sector[off] | (sector[off + 1] << 8));
    };
    // Each value follows its label on the same row.
    put_at(3, 3, tr(LABELS[0]));
    for (int i = 0; i < 8; ++i) con_putch_cp437(sector[K4_OFF_TYPE + i]);

    // Sixteen-bit signed divisions, as the identification defines the capacity.
    auto bytes_per_sector = static_cast<std::int16_t>(word(K4_OFF_BYTES_PER_SECTOR));
    auto total = static_cast<std::int16_t>(word(K4_OFF_TOTAL_SECTORS));
    put_at(3, 4, tr(LABELS[1]));
    int divisor = bytes_per_sector == 0 ? 0 : 1024 / bytes_per_sector;
    if (divisor == 0) {
        con_puts("??");
    } else {
        auto kb = static_cast<std::int16_t>(total / divisor);
        con_puts(dec5_trim(static_cast<std::uint16_t>(kb)));
    }
    con_puts(" Kb");

    auto release = static_cast<std::int8_t>(sector[K4_OFF_RELEASE]);
    put_at(3, 5, tr(LABELS[2]));
    con_puts(dec2_trim(static_cast<unsigned>(release)));

    bool recorded = sector[K4_OFF_FLAGS] & 1;
    put_at(3, 6, tr(LABELS[3]));
    if (recorded) show_date(word(K4_OFF_DATE));
    else con_puts(tr(UNAVAILABLE));
    put_at(3, 7, tr(LABELS[4]));
    if (recorded) show_time(word(K4_OFF_TIME));
    else con_puts(tr(UNAVAILABLE));
}

void report_body(int drive) {
    if (!k4_driver_present()) {
        if (spanish) {
            put_at(5, 4, NOT_LOADED.es);
            put_at(8, 6, NOT_AVAILABLE.es);
        } else {
            put_at(6, 4, NOT_LOADED.en);
            put_at(5, 6, NOT_AVAILABLE.en);
        }
        return;
    }

    FarPtr block{};
    FarPtr buffer = dma_area_alloc(SECTOR_BYTES, &block);
    if (far_is_null(block)) {
        put_at(spanish ? 8 : 5, 6, tr(NOT_AVAILABLE));
        return;
    }
    int status = read_ident(drive, buffer);
    if (status != 0) {
        reset_drive(drive);
        status = read_ident(drive, buffer);
        if (status != 0) status = read_ident(drive, buffer);
    }

    if (status == K4_STATUS_NOT_K4) {
        put_at(4, 5, tr(NOT_K4));
    } else if (status != 0) {
        if (spanish) {
            put_at(8, 4, NOT_READY.es);
            put_at(8, 5, STRANGE.es);
        } else {
            put_at(10, 4, NOT_READY.en);
            put_at(7, 5, STRANGE.en);
        }
    } else {
        std::uint8_t sector[SECTOR_BYTES];
        far_read(sector, buffer, SECTOR_BYTES);
        show_report(sector);
    }
    far_free(block);
}

}  // namespace

int k4_driver_present() {
    for (int mux = K4_MUX_FIRST; mux <= K4_MUX_LAST; ++mux) {
        Regs r;
        r.ax = static_cast<std::uint16_t>(mux << 8);
        r.es = K4_REQUEST_ES;
        r.di = K4_REQUEST_DI;
        call_interrupt(0x2F, r);
        if (k4_answer(r) || k4v_answer(r)) return 1;
    }
    return 0;
}

void k4_disk_report(int drive, std::int16_t* cylinder_ptr, std::int16_t* head_ptr, int rate) {
    *cylinder_ptr = 0;
    *head_ptr = 0;
    port_out(0x3F7, static_cast<std::uint8_t>((bios_byte(0x8B) >> 6) & 3));

    popup_open(LEFT, TOP, RIGHT, BOTTOM, 15, 6);
    put_at(spanish ? 9 : 10, 1, tr(TITLE_START));
    con_putch_cp437(static_cast<std::uint8_t>('A' + drive));
    con_puts(tr(TITLE_END));

    report_body(drive);

    cursor_off();
    read_key();
    popup_close(LEFT, TOP, RIGHT, BOTTOM);
    drive_select(drive, rate);
}
