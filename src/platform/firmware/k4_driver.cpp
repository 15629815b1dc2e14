// The K4 resident driver of the virtual PC (--k4, --k4v), as docs/k4.md describes it.
//
// Loaded before the program, it keeps a small block of DOS memory with its signature and
// hooks two vectors, chaining to what was there before:
// - INT 2Fh on one multiplex number (--k4-mux, E0h by default): the installation check
//   AL = 00h with the agreed request in ES:DI is answered with ES:DI at the signature text.
//   The K4 driver also sets AX = FFFFh and keeps the two marker words in front of its text;
//   the extended K4V driver answers with its text only (AL = FFh, AH untouched).
// - INT 13h AH = 02h with DH = 80h: reads the boot sector of the diskette through the BIOS
//   (cylinder 0, head 0, sector 1) into the caller's buffer and gives it back as the
//   identification sector when it carries the K4 mark; status 4 when the diskette is
//   readable but not a K4 diskette; the BIOS's own status when the read fails (80h when
//   there is no medium).
// With both options the K4V driver is the one loaded.
#include "platform/firmware/k4_driver.h"

#include <cstring>

#include "platform/firmware/firmware.h"
#include "platform/machine/machine.h"

namespace pc {

namespace {

// Request values and markers agreed with the program (docs/k4.md).
constexpr std::uint16_t REQUEST_ES = 0x4B34;
constexpr std::uint16_t REQUEST_DI = 0x6469;
constexpr std::uint16_t MARKER_1 = 0x4B21;
constexpr std::uint16_t MARKER_2 = 0x34D6;
constexpr const char* K4_TEXT = "K4:3.12 K4 high-capacity diskette driver";
constexpr const char* K4V_TEXT = "K4V:3.20 K4 high-capacity diskette driver, extended";

constexpr std::uint8_t IDENT_HEAD = 0x80;
constexpr std::uint8_t STATUS_NOT_K4 = 0x04;
constexpr int SECTOR = 512;

// Where the identification record of a K4 boot sector lies.
constexpr int OFF_BYTES_PER_SECTOR = 0x0B;
constexpr int OFF_TOTAL_SECTORS = 0x13;
constexpr int OFF_MARK = 0x44;
constexpr int OFF_NOT_TOTAL = 0x48;
constexpr int OFF_NOT_BYTES = 0x4A;

constexpr std::uint16_t TEXT_OFFSET = 4;  // the two marker words come first
constexpr std::uint32_t RESIDENT_PARAGRAPHS = 5;

}  // namespace

bool k4_ident_valid(const std::uint8_t* s) {
    auto word = [s](int off) { return static_cast<std::uint16_t>(s[off] | (s[off + 1] << 8)); };
    return std::memcmp(s + OFF_MARK, "K4ID", 4) == 0 &&
           word(OFF_NOT_TOTAL) == static_cast<std::uint16_t>(~word(OFF_TOTAL_SECTORS)) &&
           word(OFF_NOT_BYTES) == static_cast<std::uint16_t>(~word(OFF_BYTES_PER_SECTOR)) &&
           s[0x1FE] == 0x55 && s[0x1FF] == 0xAA;
}

void install_k4_driver(Machine& m) {
    if (!m.options.k4 && !m.options.k4v) return;
    const bool extended = m.options.k4v;
    const int mux = m.options.k4_mux & 0xFF;

    // The resident part: marker words and the signature text.
    std::uint16_t largest = 0;
    const std::uint16_t seg = m.firmware->alloc(RESIDENT_PARAGRAPHS, &largest);
    if (seg == 0) return;  // no memory: the driver does not stay resident
    const char* text = extended ? K4V_TEXT : K4_TEXT;
    const std::uint32_t base = phys(seg, 0);
    for (std::uint32_t i = 0; i < RESIDENT_PARAGRAPHS * 16; ++i) m.memory.write8(base + i, 0);
    if (!extended) {
        m.memory.write16(base, MARKER_1);
        m.memory.write16(base + 2, MARKER_2);
    }
    for (std::size_t i = 0; text[i]; ++i)
        m.memory.write8(base + TEXT_OFFSET + static_cast<std::uint32_t>(i),
                        static_cast<std::uint8_t>(text[i]));

    const FarPtr previous_2f = m.vector(0x2F);
    m.set_vector(0x2F, m.add_host_routine([&m, previous_2f, mux, seg, extended](Regs& r) {
        if (r.ah() != mux) {
            m.call_far(previous_2f, r);
            return;
        }
        if (r.al() != 0x00) return;  // no other functions on our number
        if (r.es == REQUEST_ES && r.di == REQUEST_DI) {
            if (extended) r.set_al(0xFF);
            else r.ax = 0xFFFF;
            r.es = seg;
            r.di = TEXT_OFFSET;
        } else {
            r.set_al(0xFF);  // installed, for callers that only ask that
        }
    }));

    const FarPtr previous_13 = m.vector(0x13);
    m.set_vector(0x13, m.add_host_routine([&m, previous_13](Regs& r) {
        if (r.ah() != 0x02 || r.dh() != IDENT_HEAD) {
            m.call_far(previous_13, r);
            return;
        }
        Regs boot = r;
        boot.ax = 0x0201;
        boot.cx = 0x0001;
        boot.set_dh(0);
        m.call_far(previous_13, boot);
        if (boot.ah() != 0) {
            r.ax = static_cast<std::uint16_t>(boot.ah() << 8);
            r.carry = true;
            return;
        }
        std::uint8_t sector[SECTOR];
        const std::uint32_t at = phys(r.es, r.bx);
        for (int i = 0; i < SECTOR; ++i) sector[i] = m.memory.read8(at + static_cast<std::uint32_t>(i));
        if (k4_ident_valid(sector)) {
            r.ax = 0x0001;
            r.carry = false;
        } else {
            r.ax = static_cast<std::uint16_t>(STATUS_NOT_K4 << 8);
            r.carry = true;
        }
    }));
}

}  // namespace pc
