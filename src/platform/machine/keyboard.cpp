// The BIOS keyboard buffer in the data area, kept exactly where and as the BIOS keeps it:
// head and tail offsets at 40:1Ah/1Ch relative to segment 0040h, the ring between the
// start and end offsets at 40:80h/82h (1Eh-3Eh), one slot always left free.
#include "platform/machine/keyboard.h"

#include "platform/machine/frontend.h"
#include "platform/machine/machine.h"

namespace pc {

namespace {
constexpr std::uint16_t HEAD = 0x1A, TAIL = 0x1C, START = 0x80, END = 0x82, FLAGS = 0x17;
}

void Keyboard::reset() {
    m_.set_bda_word(START, 0x1E);
    m_.set_bda_word(END, 0x3E);
    clear();
    m_.set_bda(FLAGS, m_.options.shift ? 0x03 : 0x00);
}

static std::uint16_t next_slot(const Machine& m, std::uint16_t off) {
    off = static_cast<std::uint16_t>(off + 2);
    if (off >= m.bda_word(END)) off = m.bda_word(START);
    return off;
}

bool Keyboard::push(std::uint16_t word) {
    std::uint16_t tail = m_.bda_word(TAIL);
    std::uint16_t next = next_slot(m_, tail);
    if (next == m_.bda_word(HEAD)) return false;  // full: the BIOS beeps and drops it
    m_.set_bda_word(tail, word);
    m_.set_bda_word(TAIL, next);
    return true;
}

bool Keyboard::empty() const { return m_.bda_word(HEAD) == m_.bda_word(TAIL); }

int Keyboard::count() const {
    int n = 0;
    for (std::uint16_t h = m_.bda_word(HEAD); h != m_.bda_word(TAIL) && n < 16;
         h = next_slot(m_, h))
        ++n;
    return n;
}

std::uint16_t Keyboard::peek() const {
    return empty() ? 0 : m_.bda_word(m_.bda_word(HEAD));
}

std::uint16_t Keyboard::pop() {
    if (empty()) return 0;
    std::uint16_t head = m_.bda_word(HEAD);
    std::uint16_t word = m_.bda_word(head);
    m_.set_bda_word(HEAD, next_slot(m_, head));
    if (m_.front_end) m_.front_end->key_taken(m_);
    return word;
}

void Keyboard::clear() {
    m_.set_bda_word(HEAD, m_.bda_word(START));
    m_.set_bda_word(TAIL, m_.bda_word(START));
}

void Keyboard::set_shift_flags(std::uint8_t bits) {
    m_.set_bda(FLAGS, static_cast<std::uint8_t>((m_.bda(FLAGS) & ~0x03) | (bits & 0x03)));
}

std::uint16_t wait_key(Machine& m) {
    while (m.keyboard->empty()) {
        if (!m.front_end) throw RunEnded{0};  // nobody will ever type
        m.front_end->key_wanted(m);
    }
    return m.keyboard->pop();
}

bool key_waiting(Machine& m) {
    // Programs test in tight loops: the ring's head and tail are compared in place.
    if (m.bda_word(HEAD) != m.bda_word(TAIL)) return true;
    if (!m.front_end) return false;
    m.front_end->key_tested(m);
    return m.bda_word(HEAD) != m.bda_word(TAIL);
}

}  // namespace pc
