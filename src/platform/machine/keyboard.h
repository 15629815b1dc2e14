// The BIOS keyboard buffer (40:1Ah head, 40:1Ch tail, 16 words at 40:1Eh-3Dh, holding up to
// 15 keys as the BIOS keeps it) and the Shift flags at 40:17h; and the two ways the program
// asks for keys, which is where the front end is given its chance to supply them.
#pragma once

#include <cstdint>

namespace pc {

class Machine;

class Keyboard {
public:
    explicit Keyboard(Machine& m) : m_(m) {}
    void reset();  // empty buffer, flags from the options (Shift held)
    // Stores a key word (scan code << 8 | character); false when the buffer is full.
    bool push(std::uint16_t word);
    bool empty() const;
    int count() const;
    std::uint16_t peek() const;  // first key word, 0 when empty
    std::uint16_t pop();         // removes and returns it, 0 when empty
    void clear();
    void set_shift_flags(std::uint8_t bits);  // bits 1-0 of 40:17h

private:
    Machine& m_;
};

// Waits for a key (the front end supplies one or ends the run) and removes it.
std::uint16_t wait_key(Machine& m);
// Tells the front end a key test happened, then whether a key is waiting (not removed).
bool key_waiting(Machine& m);

}  // namespace pc
