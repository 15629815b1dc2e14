// The two start-up warnings: a DOS session of OS/2, whose port control conflicts with the
// program's direct access to the diskette hardware, and a memory manager whose DMA buffer is
// smaller than the sectors the fitted drives can move. Also the processor-class test and the
// Virtual DMA Services query they rest on.
#include "shell/warnings.h"

#include "fdc/dos_version.h"
#include "fdc/pc_services.h"
#include "fdc/platform.h"
#include "lang/text.h"
#include "tui/numtext.h"
#include "tui/popup.h"

namespace {

constexpr int KEY_ENTER = 13;
constexpr std::uint32_t NO_LIMIT = 65536;
constexpr std::uint16_t PRODUCT_QEMM = 0x5145;

struct PlacedText {
    int es_column, en_column, row;
    Text text;
};

constexpr PlacedText OS2_LINES[] = {
    {5, 6, 2, {"Esta sesión DOS está corriendo bajo OS/2", "This DOS session is running under OS/2"}},
    {5, 5, 4, {"DISKLENS puede funcionar bajo  OS/2,  pero", "DISKLENS can work with OS/2 loaded, but it"}},
    {3, 3, 5, {"sus continuos accesos al hardware de disco y", "continually accesses disk hardware directly,"}},
    {3, 3, 6, {"el control que realiza  OS/2  de los puertos", "and the I/O ports control performed by  OS/2"}},
    {3, 3, 7, {"convierten la tarea en algo conflictiva.", "cause its functions to conflict somewhat."}},
    {8, 8, 9, {"INTRO - CONTINUAR     ESC - SALIR", "ENTER - CONTINUE      ESC - EXITS"}},
};

constexpr PlacedText DMA_LINES[] = {
    {17, 16, 1, {"AVISO", "WARNING"}},
    {2, 2, 3, {"El buffer para transferencias con DMA", "The current maximum  DMA  buffer size"}},
    {2, 2, 4, {"de su  controlador de memoria  admite", "supported by your memory manager  has"}},
    {2, 2, 7, {"El sistema podría estrellarse o puede", "The system may hang;  or  your memory"}},
    {2, 2, 8, {"salir un mensaje de su controlador de", "manager may print an error message if"}},
    {2, 2, 9, {"memoria si trabaja con sectores de un", "you work with sectors bigger than the"}},
    {2, 2, 10, {"tamaño superior (y sólo en ese caso).", "buffer size (and only in this case)."}},
};

constexpr PlacedText QEMM_LINES[] = {
    {2, 2, 12, {"Con su controlador (QEMM) bastaría en", "With your EMM (QEMM) you can add,  if"}},
    {2, 2, 13, {"ese caso añadir la opción DMA=Kbytes.", "needed, a DMA=Kbytes option."}},
};

// Row 5 of the DMA warning: the buffer size in bytes and in kilobytes.
constexpr Text SIZE_ONLY = {"sólo ", "only "};
constexpr Text SIZE_BYTES = {" bytes (", " bytes ("};
constexpr Text SIZE_KB = {" Kb).", " Kb)."};

void put_line(const PlacedText& line) {
    con_gotoxy(spanish ? line.es_column : line.en_column, line.row);
    con_puts(tr(line.text));
}

// A plain DOS key read without flushing; an extended key's scan code is taken with it so
// that it does not arrive at the main loop as a command character of its own.
void wait_any_key() {
    Regs r;
    r.ax = 0x0700;
    call_interrupt(0x21, r);
    if (r.al() == 0) {
        r.ax = 0x0700;
        call_interrupt(0x21, r);
    }
}

}  // namespace

int os2_present() {
    if (dos_version() < 300) return 0;
    Regs r;
    r.ax = 0x4010;
    call_interrupt(0x2F, r);
    return r.ax != 0x4010 ? 1 : 0;
}

int os2_warning() {
    if (!os2_present()) return 0;
    popup_open(15, 8, 64, 19, 15, 6);
    for (const PlacedText& line : OS2_LINES) put_line(line);
    cursor_off();
    const std::uint16_t key = read_key();
    popup_close(15, 8, 64, 19);
    return key == KEY_ENTER ? 0 : 1;  // every other key stops, not only ESC
}

int cpu_is_386() {
    // Bits 12-15 always read 1 on an 8086/8088 and can never be set in real mode on an
    // 80286; an 80386 keeps at least one of bits 12-14 as loaded. IF and bit 1 are loaded
    // as they stand so that the test leaves interrupts enabled.
    const std::uint16_t flags = flags_load_and_read(0x7202);
    if ((flags & 0xF000) == 0xF000) return 0;
    if ((flags & 0x7000) == 0) return 0;
    return 1;
}

std::uint32_t vds_max_dma_buffer(std::uint16_t* product_ptr) {
    *product_ptr = 0;
    if (!cpu_is_386()) return NO_LIMIT;
    Regs v;
    v.ax = 0x354B;
    call_interrupt(0x21, v);
    if ((v.es == 0 && v.bx == 0) || v.es == 0xFFFF || v.bx == 0xFFFF) return NO_LIMIT;
    Regs r;
    r.ax = 0x8102;  // Virtual DMA Services: get version
    r.dx = 0;
    r.si = 0;
    r.di = 0;
    call_interrupt(0x4B, r);
    if (r.carry || (r.si == 0 && r.di == 0)) return NO_LIMIT;
    *product_ptr = r.bx;
    return (static_cast<std::uint32_t>(r.si) << 16) | r.di;
}

void dma_buffer_warning(int dma_warning_kb) {
    std::uint16_t product = 0;
    const std::uint32_t size = vds_max_dma_buffer(&product);
    if (size >= static_cast<std::uint32_t>(dma_warning_kb) * 1024u) return;
    // Shown only below 26 KB, so the low 16 bits are the whole size.
    const unsigned shown = size & 0xFFFF;
    popup_open(21, 6, 61, 20, 15, 6);
    for (const PlacedText& line : DMA_LINES) put_line(line);
    con_gotoxy(2, 5);
    con_puts(tr(SIZE_ONLY));
    con_puts(dec5_trim(shown));
    con_puts(tr(SIZE_BYTES));
    con_puts(dec2_trim(shown / 1024));
    con_puts(tr(SIZE_KB));
    if (product == PRODUCT_QEMM) {
        for (const PlacedText& line : QEMM_LINES) put_line(line);
    }
    cursor_off();
    wait_any_key();
    popup_close(21, 6, 61, 20);
}
