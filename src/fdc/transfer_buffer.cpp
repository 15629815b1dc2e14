// The transfer buffer: one 65536-byte block allocated at start-up, inside which the 32768
// bytes that every transfer uses are placed so that DMA never crosses a 64 KB page.
#include "fdc/transfer_buffer.h"

#include "fdc/pc_services.h"
#include "fdc/platform.h"
#include "lang/text.h"

FarPtr TransferBuffer;
std::uint16_t buffer_size = 0;

namespace {

constexpr std::uint32_t BLOCK_BYTES = 65536;
// Memory that must stay free beyond the block: the pop-ups save what they cover there.
constexpr std::uint32_t PROBE_BYTES = 4096;
constexpr std::uint32_t HALF_PAGE = 0x8000;
constexpr unsigned MESSAGE_MS = 2000;

constexpr Text NO_MEMORY = {"Memoria insuficiente para DISKLENS", "Insufficient memory for DISKLENS"};

void show_no_memory() {
    con_textbackground(0);
    con_textcolor(12);
    con_clrscr();
    con_gotoxy(24, 12);
    con_puts(tr(NO_MEMORY));
    cursor_off();
    wait_ms(MESSAGE_MS);
}

}  // namespace

FarPtr transfer_buffer_alloc(FarPtr* buffer_var) {
    const FarPtr block = far_alloc(BLOCK_BYTES);
    *buffer_var = block;
    const FarPtr probe = far_alloc(PROBE_BYTES);
    if (far_is_null(block) || far_is_null(probe)) {
        if (!far_is_null(block)) far_free(block);
        if (!far_is_null(probe)) far_free(probe);
        *buffer_var = FarPtr{};
        show_no_memory();
        return FarPtr{};
    }
    far_free(probe);
    // The first half of the block is used unless 32768 bytes from its start would reach the
    // next 64 KB physical page; the second half then starts in that page.
    const std::uint32_t p = physical_address(block);
    if ((p >> 16) != ((p + HALF_PAGE) >> 16)) *buffer_var = far_advance(block, HALF_PAGE);
    return block;
}
