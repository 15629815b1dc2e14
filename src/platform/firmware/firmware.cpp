// Firmware set-up: every vector to the IRET stub, then the BIOS and DOS services on theirs,
// and the DOS memory allocator over the free range of the options.
#include "platform/firmware/firmware.h"

#include <algorithm>

#include "platform/firmware/video_bios.h"
#include "platform/machine/machine.h"

namespace pc {

std::uint8_t fw_in(Machine& m, std::uint16_t port) {
    m.spend(PORT_ACCESS_NS);
    return m.ports.in(port);
}

void fw_out(Machine& m, std::uint16_t port, std::uint8_t value) {
    m.spend(PORT_ACCESS_NS);
    m.ports.out(port, value);
}

// The stub goes into all 256 vectors first and the later calls overwrite single entries, so the
// order matters: a service set before the loop would be lost.
void Firmware::install() {
    Machine& m = m_;
    for (int v = 0; v < 256; ++v) m.set_vector(v, Machine::IRET_STUB);
    // Vectors no ROM fills stay 0000:0000 (user vectors 60h-67h, the VDS one, ...).
    for (int v = 0x60; v < 0x68; ++v) m.set_vector(v, FarPtr{});
    // Stays null unless the options give VDS bytes, in which case the last step below puts a
    // service here.
    m.set_vector(0x4B, FarPtr{});

    bios_data_area_init(m);
    codepage = m.options.codepage;
    // Minus one means no scan code is held back for the second INT 21h read of an extended key.
    pending_scan = -1;
    used_.clear();

    m.set_vector(0x08, m.add_host_routine([&m](Regs&) { bios_timer_tick(m); }));
    m.set_vector(0x10, m.add_host_routine([&m](Regs& r) { int10_service(m, r); }));
    m.set_vector(0x11, m.add_host_routine([&m](Regs& r) { int11_service(m, r); }));
    m.set_vector(0x12, m.add_host_routine([&m](Regs& r) { int12_service(m, r); }));
    m.set_vector(0x16, m.add_host_routine([&m](Regs& r) { int16_service(m, r); }));
    m.set_vector(0x1A, m.add_host_routine([&m](Regs& r) { int1a_service(m, r); }));
    m.set_vector(0x21, m.add_host_routine([&m](Regs& r) { int21_service(m, r); }));
    m.set_vector(0x2F, m.add_host_routine([&m](Regs& r) { int2f_service(m, r); }));
    if (m.options.vds_bytes)
        m.set_vector(0x4B, m.add_host_routine([&m](Regs& r) { int4b_service(m, r); }));
}

// Free space is not stored but worked out as the gaps between used blocks, so used_ must stay in
// ascending segment order without overlaps; otherwise the unsigned subtraction would wrap to a
// huge gap.
std::uint32_t Firmware::largest_free() const {
    std::uint32_t start = m_.options.free_first_segment;
    std::uint32_t end = start + m_.options.free_paragraphs;
    std::uint32_t best = 0, at = start;
    for (const Block& b : used_) {
        best = std::max(best, b.seg - at);
        at = b.seg + b.paragraphs;
    }
    return std::max(best, end - at);
}

// Returns the segment of the new block, or 0 on failure with the largest gap in `largest`. A
// request for 0 paragraphs matches no gap and so fails too.
std::uint16_t Firmware::alloc(std::uint32_t paragraphs, std::uint16_t* largest) {
    std::uint32_t start = m_.options.free_first_segment;
    std::uint32_t end = start + m_.options.free_paragraphs;
    std::uint32_t at = start;
    // First fit, lowest address first, as DOS allocates by default.
    std::size_t i = 0;
    // One pass more than there are blocks, to try the gap between the last block and the end of
    // the range.
    for (; i <= used_.size(); ++i) {
        std::uint32_t limit = i < used_.size() ? used_[i].seg : end;
        if (paragraphs > 0 && limit - at >= paragraphs) {
            // Inserting at the index of the block that ends the gap keeps the list sorted.
            used_.insert(used_.begin() + static_cast<long>(i), Block{at, paragraphs});
            return static_cast<std::uint16_t>(at);
        }
        if (i < used_.size()) at = used_[i].seg + used_[i].paragraphs;
    }
    if (largest) *largest = static_cast<std::uint16_t>(std::min<std::uint32_t>(largest_free(), 0xFFFF));
    return 0;
}

// Only the exact start segment of a block matches. Erasing the entry joins its space to the gaps
// on either side, with no merging step.
bool Firmware::release(std::uint16_t segment) {
    for (std::size_t i = 0; i < used_.size(); ++i)
        if (used_[i].seg == segment) {
            used_.erase(used_.begin() + static_cast<long>(i));
            return true;
        }
    return false;
}

// Grows or shrinks in place and never moves a block. With a block at 2000h and the next at 2400h
// the room is 400h, so a request for 500h fails, reports 400h and leaves the size as it was.
bool Firmware::resize(std::uint16_t segment, std::uint32_t paragraphs, std::uint16_t* largest) {
    std::uint32_t end = m_.options.free_first_segment + m_.options.free_paragraphs;
    for (std::size_t i = 0; i < used_.size(); ++i) {
        if (used_[i].seg != segment) continue;
        std::uint32_t limit = i + 1 < used_.size() ? used_[i + 1].seg : end;
        std::uint32_t room = limit - segment;
        if (paragraphs > room) {
            if (largest) *largest = static_cast<std::uint16_t>(std::min<std::uint32_t>(room, 0xFFFF));
            return false;
        }
        used_[i].paragraphs = paragraphs;
        return true;
    }
    if (largest) *largest = 0;
    return false;
}

}  // namespace pc
