// A virtual PC for the screen tests: the machine with the options a test needs, made current,
// a front end that hands the program scripted keys one at a time as it waits for them, and
// readers of the text screen's cells.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fdc/platform.h"
#include "platform/board/board.h"
#include "platform/console/console.h"
#include "platform/machine/frontend.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/machine.h"
#include "platform/util/cp437.h"

// Key words as the BIOS stores them: scan code << 8 | character; an extended key has
// character 0.
namespace keys {
constexpr std::uint16_t ENTER = 0x1C0D, ESC = 0x011B, BKSP = 0x0E08, TAB = 0x0F09, SPACE = 0x3920;
constexpr std::uint16_t HOME = 0x4700, END = 0x4F00, LEFT = 0x4B00, RIGHT = 0x4D00, UP = 0x4800,
                        DOWN = 0x5000, PGUP = 0x4900, PGDN = 0x5100, INS = 0x5200, DEL = 0x5300;
constexpr std::uint16_t C_HOME = 0x7700, C_END = 0x7500, C_PGUP = 0x8400, C_PGDN = 0x7600;
constexpr std::uint16_t F1 = 0x3B00, F2 = 0x3C00, F3 = 0x3D00, F5 = 0x3F00, F6 = 0x4000,
                        F7 = 0x4100, F8 = 0x4200, ALT_X = 0x2D00;
inline std::uint16_t ch(char c) { return static_cast<std::uint8_t>(c); }
// The key code the program works with: the character, or the scan code * 256.
inline int code(std::uint16_t word) { return (word & 0xFF) ? (word & 0xFF) : word; }
}  // namespace keys

// The standard PC: one 1.44 MB drive with a formatted diskette.
inline pc::MachineOptions one_floppy_pc() {
    pc::MachineOptions o;
    o.drive[0].fitted = true;
    o.drive[0].type = 4;
    o.drive[0].medium.kind = pc::MediumSpec::Kind::BUILTIN;
    o.drive[0].medium.builtin = "1440";
    return o;
}

// Supplies the next scripted key whenever the program waits with the buffer empty (a key
// read, or key tests repeated for 50 ms); ends the run (RunEnded) when the script is used up.
class ScreenKeyScript : public pc::FrontEnd {
public:
    std::vector<std::uint16_t> script;
    std::size_t next = 0;
    int waits_ms_total = 0;
    std::function<void(pc::Machine&)> on_wait;  // sees the screen an explicit wait leaves up

    void key_wanted(pc::Machine& m) override {
        if (next >= script.size()) throw pc::RunEnded{0};
        m.keyboard->push(script[next++]);
    }
    // A loop of key tests that goes on for 50 ms of virtual time waits for a key too.
    void key_tested(pc::Machine& m) override {
        pc::Nanos now = m.now();
        if (!m.keyboard->empty()) return;
        if (!testing_ || now - last_test_ > 5'000'000) streak_start_ = now;
        testing_ = true;
        last_test_ = now;
        if (now - streak_start_ >= 50'000'000) {
            testing_ = false;
            key_wanted(m);
        }
    }
    void key_taken(pc::Machine&) override { testing_ = false; }
    void wait_started(pc::Machine& m, pc::Nanos ns) override {
        waits_ms_total += static_cast<int>(ns / 1000000);
        if (on_wait) on_wait(m);
    }

private:
    bool testing_ = false;
    pc::Nanos streak_start_ = 0, last_test_ = 0;
};

struct ScreenBoard {
    std::unique_ptr<pc::Machine> m;
    std::unique_ptr<pc::MachineScope> scope;
    ScreenKeyScript front;

    explicit ScreenBoard(pc::MachineOptions o = {}) {
        std::string error;
        m = pc::build_machine(o, &error);
        if (!m) throw std::runtime_error("machine not built: " + error);
        scope = std::make_unique<pc::MachineScope>(*m);
        m->front_end = &front;
    }
    ~ScreenBoard() {
        if (m) m->front_end = nullptr;
    }

    void keys(std::initializer_list<std::uint16_t> words) {
        front.script.insert(front.script.end(), words.begin(), words.end());
    }
    void type(const char* text) {
        for (const char* p = text; *p; ++p) front.script.push_back(keys::ch(*p));
    }
    // Keys already in the BIOS buffer before the program reads (typed ahead).
    void typed_ahead(std::initializer_list<std::uint16_t> words) {
        for (std::uint16_t w : words) m->keyboard->push(w);
    }

    // Runs the whole program (disklens_main) with these DOS arguments until it ends or the
    // scripted keys run out at a key wait. Returns the program's status, or -1 for keys used up.
    int run_program(std::vector<std::string> args = {}) {
        std::vector<std::string> words = {"DISKLENS"};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        try {
            return disklens_main(static_cast<int>(words.size()), argv.data());
        } catch (const pc::RunEnded&) {
            return -1;
        }
    }

    std::uint32_t base() const { return pc::screen_base(*m); }
    std::uint32_t at(int x, int y) const {
        return base() + static_cast<std::uint32_t>(((y - 1) * 80 + x - 1) * 2);
    }
    std::uint8_t ch(int x, int y) const { return m->memory.read8(at(x, y)); }
    std::uint8_t attr(int x, int y) const { return m->memory.read8(at(x, y) + 1); }
    // `count` cells of row y from column x as UTF-8 text (CP437 glyphs, 00h as a space).
    std::string text(int x, int y, int count) const {
        std::string s;
        for (int i = 0; i < count; ++i) {
            std::uint8_t c = ch(x + i, y);
            s += c == 0 ? std::string(" ") : pc::utf8_encode(pc::cp437_to_unicode(c));
        }
        return s;
    }
    std::string row(int y) const { return text(1, y, 80); }
    // Every byte of the 80 x 25 screen, characters and attributes.
    std::vector<std::uint8_t> cells() const {
        const std::uint8_t* p = m->memory.data() + at(1, 1);
        return std::vector<std::uint8_t>(p, p + 4000);
    }
    // A different character and attribute in every cell.
    void fill_pattern() {
        for (int y = 1; y <= 25; ++y)
            for (int x = 1; x <= 80; ++x) {
                m->memory.write8(at(x, y), static_cast<std::uint8_t>(0x21 + (x + y * 3) % 90));
                m->memory.write8(at(x, y) + 1, static_cast<std::uint8_t>(x * 7 + y));
            }
    }
};
