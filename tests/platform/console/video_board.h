// A machine built for a test of the screen and made current for its scope, with its cells
// and cursor by screen position.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/board/board.h"
#include "platform/console/console.h"
#include "platform/machine/machine.h"

namespace test {

struct VideoBoard {
    std::unique_ptr<pc::Machine> m;
    std::unique_ptr<pc::MachineScope> scope;
    explicit VideoBoard(pc::MachineOptions o = {}) {
        std::string error;
        m = pc::build_machine(o, &error);
        if (!m) throw std::runtime_error(error);
        scope = std::make_unique<pc::MachineScope>(*m);
    }
    // Cell (x, y), 1-based screen coordinates, of the visible page.
    std::uint8_t ch(int x, int y) const { return m->memory.read8(at(x, y)); }
    std::uint8_t attr(int x, int y) const { return m->memory.read8(at(x, y) + 1); }
    std::uint32_t at(int x, int y) const {
        return pc::screen_base(*m) + static_cast<std::uint32_t>(((y - 1) * 80 + x - 1) * 2);
    }
    // Every cell gets its own character and attribute.
    void fill_pattern() {
        for (int y = 1; y <= 25; ++y)
            for (int x = 1; x <= 80; ++x) {
                m->memory.write8(at(x, y), static_cast<std::uint8_t>(x + y * 3));
                m->memory.write8(at(x, y) + 1, static_cast<std::uint8_t>(x * 7 + y));
            }
    }
    int cursor_col() const { return m->bda(0x50 + 2 * m->bda(0x62)); }
    int cursor_row() const { return m->bda(0x51 + 2 * m->bda(0x62)); }
};

}  // namespace test
