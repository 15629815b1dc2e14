// BIOS and DOS of the virtual PC: data area set-up, the timer tick with the motor time-out,
// INT 10h (video_bios.h), INT 16h, INT 21h, INT 2Fh, INT 4Bh and the processor class; INT 13h
// comes from the floppy subsystem.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "fdc/platform.h"

namespace pc {

class Machine;

class Firmware {
public:
    explicit Firmware(Machine& m) : m_(m) {}
    // Sets up the data area and vectors for the machine's options.
    void install();
    // The DOS free memory: paragraphs from the options' first segment.
    std::uint16_t alloc(std::uint32_t paragraphs, std::uint16_t* largest);  // 0 = failed
    bool release(std::uint16_t segment);
    // Resizes a block in place; false (with the largest size it could have) when it cannot.
    bool resize(std::uint16_t segment, std::uint32_t paragraphs, std::uint16_t* largest);
    // The largest free block, in paragraphs.
    std::uint32_t largest_free() const;

    // Called after INT 10h has set a video mode: the board has the console's text window
    // follow the new mode, as a console library does after its own mode sets.
    std::function<void()> after_mode_set;

    // DOS state.
    int codepage = 437;
    int pending_scan = -1;  // AH=07h: the scan code still owed after a 00h

private:
    struct Block {
        std::uint32_t seg, paragraphs;
    };
    Machine& m_;
    std::vector<Block> used_;  // sorted by segment
};

// The services, each a host routine behind its vector (separate for tests).
void bios_timer_tick(Machine& m);            // INT 08h
void int11_service(Machine& m, Regs& regs);  // equipment word
void int12_service(Machine& m, Regs& regs);  // memory size
void int16_service(Machine& m, Regs& regs);  // keyboard
void int1a_service(Machine& m, Regs& regs);  // time of day
void int21_service(Machine& m, Regs& regs);  // DOS
void int2f_service(Machine& m, Regs& regs);  // multiplex
void int4b_service(Machine& m, Regs& regs);  // Virtual DMA Services (with --vds)

// The data area cells the BIOS leaves after power-on for these options.
void bios_data_area_init(Machine& m);
// The diskette bytes of the BIOS data area (last rate, media states) for the fitted drive
// types; again once types fitted from their media are known.
void bios_diskette_state_init(Machine& m);

// Port access by firmware routines: costs time and is traced as any other.
std::uint8_t fw_in(Machine& m, std::uint16_t port);
void fw_out(Machine& m, std::uint16_t port, std::uint8_t value);

}  // namespace pc
