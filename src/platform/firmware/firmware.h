// BIOS and DOS of the virtual PC: data area set-up, the timer tick with the motor time-out,
// INT 16h, INT 21h, INT 2Fh, INT 4Bh and the processor class; INT 10h comes from the console
// and INT 13h from the floppy subsystem.
#pragma once

#include <cstdint>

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

private:
    Machine& m_;
};

}  // namespace pc
