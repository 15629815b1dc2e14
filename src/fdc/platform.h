// The seam between the program and the PC it runs on.
//
// Everything the program knows of the machine goes through these operations: ports, the
// interrupt flag, BIOS data cells, far memory, interrupt vectors, software interrupts,
// millisecond waits, standard output and a direct-video text console in the manner of a DOS
// C library. The program is written against this header exactly as it would be for real mode;
// the virtual PC in src/platform implements it. No other platform header is included by the
// program, and nothing here knows of Linux, files or terminals.
//
// Every operation costs virtual time like the instructions a real AT would run for it, and
// pending hardware interrupts are taken inside these calls whenever the interrupt flag allows.
// At a key wait the platform may end the run (a headless script used up); it then unwinds the
// program with an exception of its own, which the program never catches.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------------------
// Far addresses

struct FarPtr {
    std::uint16_t seg = 0;
    std::uint16_t off = 0;
};

inline bool far_is_null(FarPtr p) { return p.seg == 0 && p.off == 0; }
// segment * 16 + offset, as a 32-bit value (bits 16-23 are the DMA page).
inline std::uint32_t physical_address(FarPtr p) {
    return (static_cast<std::uint32_t>(p.seg) << 4) + p.off;
}
// The far address `bytes` further on, normalised to an offset of 0-15.
inline FarPtr far_advance(FarPtr p, std::uint32_t bytes) {
    std::uint32_t a = physical_address(p) + bytes;
    return FarPtr{static_cast<std::uint16_t>(a >> 4), static_cast<std::uint16_t>(a & 15)};
}

// ---------------------------------------------------------------------------------------
// Ports and the interrupt flag

std::uint8_t port_in(std::uint16_t port);
void port_out(std::uint16_t port, std::uint8_t value);
void interrupts_off();  // CLI: hardware interrupts stay pending until interrupts_on()
void interrupts_on();   // STI: pending interrupts are taken at once

// ---------------------------------------------------------------------------------------
// BIOS data area (segment 0040h)

std::uint8_t bios_byte(std::uint16_t offset);
void set_bios_byte(std::uint16_t offset, std::uint8_t value);
std::uint16_t bios_word(std::uint16_t offset);
void set_bios_word(std::uint16_t offset, std::uint16_t value);

// ---------------------------------------------------------------------------------------
// Far memory

std::uint8_t far_peek(FarPtr p);
void far_poke(FarPtr p, std::uint8_t value);
std::uint16_t far_peek_word(FarPtr p);
void far_poke_word(FarPtr p, std::uint16_t value);
// Copies `bytes` bytes between far addresses (overlapping areas copy as memmove does).
void far_copy(FarPtr dst, FarPtr src, std::uint32_t bytes);
// Copies between far memory and the program's own variables.
void far_read(void* dst, FarPtr src, std::uint32_t bytes);
void far_write(FarPtr dst, const void* src, std::uint32_t bytes);
// Fills `bytes` bytes with `value`.
void far_fill(FarPtr dst, std::uint8_t value, std::uint32_t bytes);

// DOS memory blocks (INT 21h AH=48h/49h underneath): a block of at least `bytes` bytes
// (rounded up to paragraphs, at most 65536 here) at offset 0 of its segment, or a null
// address when DOS has no block that large.
FarPtr far_alloc(std::uint32_t bytes);
void far_free(FarPtr block);

// ---------------------------------------------------------------------------------------
// Software interrupts and vectors

struct Regs {
    std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, ds = 0, es = 0;
    bool carry = false;
    bool zero = false;

    std::uint8_t ah() const { return static_cast<std::uint8_t>(ax >> 8); }
    std::uint8_t al() const { return static_cast<std::uint8_t>(ax); }
    std::uint8_t bh() const { return static_cast<std::uint8_t>(bx >> 8); }
    std::uint8_t bl() const { return static_cast<std::uint8_t>(bx); }
    std::uint8_t ch() const { return static_cast<std::uint8_t>(cx >> 8); }
    std::uint8_t cl() const { return static_cast<std::uint8_t>(cx); }
    std::uint8_t dh() const { return static_cast<std::uint8_t>(dx >> 8); }
    std::uint8_t dl() const { return static_cast<std::uint8_t>(dx); }
    void set_ah(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0x00FF) | (v << 8)); }
    void set_al(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0xFF00) | v); }
    void set_bh(std::uint8_t v) { bx = static_cast<std::uint16_t>((bx & 0x00FF) | (v << 8)); }
    void set_bl(std::uint8_t v) { bx = static_cast<std::uint16_t>((bx & 0xFF00) | v); }
    void set_ch(std::uint8_t v) { cx = static_cast<std::uint16_t>((cx & 0x00FF) | (v << 8)); }
    void set_cl(std::uint8_t v) { cx = static_cast<std::uint16_t>((cx & 0xFF00) | v); }
    void set_dh(std::uint8_t v) { dx = static_cast<std::uint16_t>((dx & 0x00FF) | (v << 8)); }
    void set_dl(std::uint8_t v) { dx = static_cast<std::uint16_t>((dx & 0xFF00) | v); }
};

// INT n with the given registers; the registers come back as the service left them.
void call_interrupt(std::uint8_t number, Regs& regs);

// A routine of the program that the machine runs as a real-mode interrupt handler: entered
// with interrupts disabled, flags and registers restored on return (IRET).
using InterruptRoutine = void (*)();
// The far address under which the machine knows `routine`; putting it in a vector (through
// DOS INT 21h AH=25h) makes the machine call it when that interrupt is taken.
FarPtr interrupt_routine_address(InterruptRoutine routine);

// The processor's FLAGS register: loads `flags` into it (PUSH + POPF) and returns what it
// then holds (PUSHF + POP). Which bits stick tells the processor class.
std::uint16_t flags_load_and_read(std::uint16_t flags);

// ---------------------------------------------------------------------------------------
// Time and standard output

void wait_ms(unsigned milliseconds);
// Writes a zero-terminated UTF-8 text to the process's standard output.
void std_out(const char* text);

// ---------------------------------------------------------------------------------------
// Text console: direct video over screen memory and the BIOS cursor, like a DOS C
// library's console. Coordinates are 1-based and relative to the current text window.
// Texts are UTF-8 in the source and become code page 437 on the screen.

enum ConsoleCursor { CURSOR_NONE = 0, CURSOR_NORMAL = 1, CURSOR_SOLID = 2 };

void con_window(int left, int top, int right, int bottom);
void con_gotoxy(int x, int y);
int con_wherex();
int con_wherey();
void con_textcolor(int colour);  // 0-15, plus 128 for attribute bit 7
void con_textbackground(int colour);  // 0-7 (bit 7 of the attribute comes from textcolor)
void con_textattr(int attribute);
int con_attr();  // the attribute texts are written with now
// One code page 437 character at the cursor, which then advances (wrapping and scrolling the
// window past its bottom-right cell only while automatic line advance is on).
void con_putch_cp437(std::uint8_t code);
// A zero-terminated UTF-8 text, each character turned into its code page 437 code.
void con_puts(const char* text);
void con_clrscr();
void con_clreol();
// Copies the screen rectangle (screen coordinates, inclusive) to or from far memory,
// 2 bytes per cell, row by row.
void con_save_rect(int left, int top, int right, int bottom, FarPtr dst);
void con_restore_rect(int left, int top, int right, int bottom, FarPtr src);
void con_set_cursor(int shape);  // ConsoleCursor
void con_text_mode(int mode);  // 3 or 7
// Key read with wait: the character code, or 0 and then the scan code of an extended key.
int con_getch();
int con_kbhit();  // 1 when a key is waiting
void con_auto_advance(bool on);  // automatic line advance after the last column
bool con_auto_advance_on();
// Segment of the text screen memory: B000h in video mode 7, else B800h.
std::uint16_t con_screen_segment();

// ---------------------------------------------------------------------------------------
// The program's own entry point, called by the platform once the machine is built.
// `argv[0]` is the program name, the rest the DOS command tail split at blanks.
int disklens_main(int argc, char** argv);
