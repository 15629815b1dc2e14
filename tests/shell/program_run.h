// Runs the program on a machine the test keeps, with keys handed over one at a time when
// the program waits for one; the run ends like a headless script's when they are used up.
// The machine (memory, BIOS cells, vectors, ports) is then open to the test.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "fdc/platform.h"
#include "machine_helpers.h"
#include "platform/machine/frontend.h"
#include "platform/machine/keyboard.h"

// Key words as the BIOS buffer holds them: scan code << 8 | character.
constexpr std::uint16_t K_ENTER = 0x1C0D, K_ESC = 0x011B, K_ALT_X = 0x2D00, K_F1 = 0x3B00,
                        K_F10 = 0x4400;
// Put between two keys: the second arrives together with the first (typed ahead).
constexpr std::uint16_t K_AHEAD = 0xFFFF;
inline std::uint16_t K(char c) { return static_cast<std::uint8_t>(c); }

class ScriptedKeys : public pc::FrontEnd {
public:
    explicit ScriptedKeys(std::vector<std::uint16_t> keys) : keys_(keys.begin(), keys.end()) {}
    void key_wanted(pc::Machine& m) override {
        if (keys_.empty()) throw pc::RunEnded{0};
        m.keyboard->push(keys_.front());
        keys_.pop_front();
        ++taken;
        while (keys_.size() >= 2 && keys_.front() == K_AHEAD) {
            m.keyboard->push(keys_[1]);
            keys_.pop_front();
            keys_.pop_front();
            ++taken;
        }
    }
    void key_tested(pc::Machine&) override {}
    void wait_started(pc::Machine&, pc::Nanos) override {}
    int taken = 0;

private:
    std::deque<std::uint16_t> keys_;
};

struct ProgramRun {
    bool ended_by_program = false;  // false: the keys ran out at a key wait
    int status = 0;
};

// Runs disklens_main with `args` (after the program name) on `m`.
inline ProgramRun run_program(pc::Machine& m, std::vector<std::uint16_t> keys,
                              std::vector<std::string> args = {}) {
    ScriptedKeys front(std::move(keys));
    pc::FrontEnd* before = m.front_end;
    m.front_end = &front;
    pc::MachineScope scope(m);
    std::vector<std::string> words = {"DISKLENS"};
    for (auto& a : args) words.push_back(a);
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    ProgramRun r;
    try {
        r.status = disklens_main(static_cast<int>(words.size()), argv.data());
        r.ended_by_program = true;
    } catch (const pc::RunEnded& e) {
        r.status = e.status;
    }
    m.front_end = before;
    return r;
}

// Row `row` (1-25) of the text screen as its character codes.
inline std::string screen_row(int row) {
    std::string s;
    std::uint16_t seg = con_screen_segment();
    for (int x = 0; x < 80; ++x)
        s += static_cast<char>(far_peek(FarPtr{seg, static_cast<std::uint16_t>(((row - 1) * 80 + x) * 2)}));
    return s;
}

inline std::uint8_t screen_attr(int column, int row) {
    return far_peek(FarPtr{con_screen_segment(), static_cast<std::uint16_t>(((row - 1) * 80 + column - 1) * 2 + 1)});
}
