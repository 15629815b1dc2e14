// The buffer editor's redraw after a key: the 16 data rows rewritten as character bytes in
// screen memory (offset, colon, 32 hexadecimal digits, dash, 16 characters per row), and the
// whole redraw with the status values, on a buffer of a full 32 KB.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "editor/editor_view.h"
#include "fdc/platform.h"
#include "platform/board/board.h"
#include "platform/machine/machine.h"

namespace {

struct EditorBench {
    std::unique_ptr<pc::Machine> m;
    std::unique_ptr<pc::MachineScope> scope;
    FarPtr buffer{};

    EditorBench() {
        std::string error;
        m = pc::build_machine(pc::MachineOptions{}, &error);
        if (!m) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::exit(1);
        }
        scope = std::make_unique<pc::MachineScope>(*m);
        buffer = far_alloc(32768);
        for (std::uint32_t i = 0; i < 32768; ++i)
            far_poke(far_advance(buffer, i), static_cast<std::uint8_t>(i * 7));
        editor_paint_frame();
        editor_paint_panel(true);
        editor_paint_row_colours();
    }
};

void BM_EditorDataRows(benchmark::State& state) {
    EditorBench b;
    int top_line = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(editor_draw_rows(b.buffer, 32768, top_line));
        top_line = (top_line + 16) % 2032;
    }
}
BENCHMARK(BM_EditorDataRows);

void BM_EditorRedrawWithStatus(benchmark::State& state) {
    EditorBench b;
    EditorState s;
    for (auto _ : state) {
        editor_draw_rows(b.buffer, 32768, s.top_line);
        editor_draw_status(32768, s.top_line);
        editor_place_cursor(s);
        s.cursor_col = static_cast<std::int16_t>((s.cursor_col + 1) & 15);
    }
}
BENCHMARK(BM_EditorRedrawWithStatus);

}  // namespace
