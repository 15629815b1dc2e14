// The buffer editor on a virtual PC: a 32 KB buffer in DOS memory, the editor's run state
// fresh, and the editor run with scripted keys until it returns (or the keys run out).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "editor/buffer_editor.h"
#include "editor/editor_state.h"
#include "lang/text.h"
#include "tui/boxes.h"
#include "tui/screen_board.h"

struct EditorBoard : ScreenBoard {
    FarPtr buffer{};
    std::uint16_t size = 0;
    bool returned = false;

    explicit EditorBoard(std::uint16_t initial_size, pc::MachineOptions o = {}) : ScreenBoard(o) {
        buffer = far_alloc(32768);
        if (far_is_null(buffer)) throw std::runtime_error("no buffer");
        size = initial_size;
        buffer_editor_reset();
        editor_state.help_pending = 0;  // most tests are not about the help window
        cp437_forget();
    }

    std::uint32_t phys() const { return physical_address(buffer); }
    std::uint8_t byte(std::uint32_t i) const { return m->memory.read8(phys() + i); }
    void set_byte(std::uint32_t i, std::uint8_t v) { m->memory.write8(phys() + i, v); }
    void fill(std::uint32_t count, std::uint8_t (*f)(std::uint32_t)) {
        for (std::uint32_t i = 0; i < count; ++i) set_byte(i, f(i));
    }
    std::vector<std::uint8_t> bytes(std::uint32_t from, std::uint32_t count) const {
        const std::uint8_t* p = m->memory.data() + phys() + from;
        return std::vector<std::uint8_t>(p, p + count);
    }

    // Runs the editor with these keys; returned tells whether it left through ESC / Alt-X.
    void run(std::initializer_list<std::uint16_t> words) {
        front.script.assign(words.begin(), words.end());
        front.next = 0;
        returned = false;
        try {
            buffer_editor(buffer, &size);
            returned = true;
        } catch (const pc::RunEnded&) {
        }
    }
    int cursor_x() const { return m->bda(0x50 + 2 * m->bda(0x62)) + 1; }
    int cursor_y() const { return m->bda(0x51 + 2 * m->bda(0x62)) + 1; }
};
