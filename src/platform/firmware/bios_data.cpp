// The BIOS data area as an AT BIOS leaves it after its power-on tests, for the machine's
// options. Video cells come from the console's video_init; this file holds the rest.
#include "platform/firmware/firmware.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/machine.h"

namespace pc {

namespace {

// Bits 7-6 of 40:8Bh (and of the media state bytes): the data rate last used.
constexpr std::uint8_t RATE_500 = 0x00, RATE_300 = 0x40, RATE_250 = 0x80, RATE_1000 = 0xC0;

// The rate the BIOS used when it last looked at a drive: that of the medium in it when the
// drive can read it at its own rate, else the drive's own.
std::uint8_t boot_rate(const DriveOptions& d) {
    const std::string& b = d.medium.builtin;
    bool builtin = d.medium.kind == MediumSpec::Kind::BUILTIN;
    switch (d.type) {
    case 1: case 3: return RATE_250;
    case 2: return builtin && b == "360" ? RATE_300 : RATE_500;
    case 4: return builtin && b == "720" ? RATE_250 : RATE_500;
    case 5: case 6:
        if (builtin && b == "720") return RATE_250;
        return builtin && b == "2880" ? RATE_1000 : RATE_500;
    default: return RATE_500;
    }
}

// Media state byte (40:90h/91h): rate, "media established" and the medium/drive state.
std::uint8_t media_state(const DriveOptions& d) {
    if (!d.fitted) return 0;
    std::uint8_t rate = boot_rate(d);
    switch (d.type) {
    case 1: return static_cast<std::uint8_t>(rate | 0x10 | 3);  // 360K in a 360K drive
    case 2:
        return rate == RATE_300 ? static_cast<std::uint8_t>(rate | 0x10 | 4)   // 360K in 1.2M
                                : static_cast<std::uint8_t>(rate | 0x10 | 5);  // 1.2M in 1.2M
    default: return static_cast<std::uint8_t>(rate | 0x10 | 7);  // 720K / 1.44M / 2.88M
    }
}

}  // namespace

void bios_diskette_state_init(Machine& m) {
    const MachineOptions& o = m.options;
    // Diskette: nothing running, nothing pending, the last rate of the boot-time look.
    m.set_bda(0x8B, o.drive[0].fitted ? boot_rate(o.drive[0]) : RATE_500);
    m.set_bda(0x8F, static_cast<std::uint8_t>((o.drive[0].fitted ? 0x04 : 0) |
                                              (o.drive[1].fitted ? 0x40 : 0)));
    m.set_bda(0x90, media_state(o.drive[0]));
    m.set_bda(0x91, media_state(o.drive[1]));
}

void bios_data_area_init(Machine& m) {
    const MachineOptions& o = m.options;
    for (std::uint16_t off = 0; off < 0x100; ++off) m.set_bda(off, 0);

    // Two serial ports and one printer port, as a typical AT has them.
    m.set_bda_word(0x00, 0x3F8);
    m.set_bda_word(0x02, 0x2F8);
    m.set_bda_word(0x08, 0x378);

    int fitted = (o.drive[0].fitted ? 1 : 0) + (o.drive[1].fitted ? 1 : 0);
    int diskettes = o.equipment_drives ? *o.equipment_drives : fitted;
    std::uint16_t equipment = 0;
    if (diskettes > 0) equipment |= static_cast<std::uint16_t>(0x0001 | ((diskettes - 1) & 3) << 6);
    equipment |= o.video_mode == 7 ? 0x0030 : 0x0020;  // initial video: mono or 80x25 colour
    equipment |= 2 << 9;                                // serial ports
    equipment |= 1 << 14;                               // printer ports
    m.set_bda_word(0x10, equipment);
    m.set_bda_word(0x13, 640);  // KB of conventional memory

    m.set_bda(0x96, 0x10);  // an enhanced (101/102-key) keyboard
    m.keyboard->reset();    // buffer and Shift flags

    bios_diskette_state_init(m);

    m.set_bda_word(0x72, 0x1234);  // warm boot flag
    m.set_bda(0x75, 1);            // one fixed disk (drive C: of the prompt)
    for (int i = 0; i < 3; ++i) m.set_bda(static_cast<std::uint16_t>(0x78 + i), 0x14);
    for (int i = 0; i < 4; ++i) m.set_bda(static_cast<std::uint16_t>(0x7C + i), 0x01);
}

}  // namespace pc
