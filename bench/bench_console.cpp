// The console's costs: writing a line and saving and restoring a pop-up's rectangle through
// the seam, taking the screen dump, and the bytes the terminal front end sends for a full
// redraw and for one cursor move with a changed status field, measured on a pseudo-terminal,
// both on a synthetic screen and in the program's own buffer editor.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "fdc/platform.h"
#include "platform/board/board.h"
#include "platform/console/console.h"
#include "platform/app/run.h"
#include "platform/console/terminal.h"
#include "platform/machine/machine.h"

namespace {

struct Board {
    std::unique_ptr<pc::Machine> m;
    std::unique_ptr<pc::MachineScope> scope;
    explicit Board(pc::MachineOptions o = {}) {
        std::string error;
        m = pc::build_machine(o, &error);
        if (!m) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::exit(1);
        }
        scope = std::make_unique<pc::MachineScope>(*m);
    }
};

void BM_ConPutsLine(benchmark::State& state) {
    Board b;
    const char* line = "  0000:  00 01 02 03 04 05 06 07 - 08 09 0A 0B 0C 0D 0E 0F   áéíóúñ¿¡ÁÉ░▒▓█";
    for (auto _ : state) {
        con_gotoxy(1, 5);
        con_puts(line);
    }
}
BENCHMARK(BM_ConPutsLine);

// A frame drawn as the program's boxes draw it: each cell a cursor move and one character,
// in colours set per edge (the time is per cell).
void BM_ConFrameCells(benchmark::State& state) {
    Board b;
    con_auto_advance(false);
    for (auto _ : state) {
        con_textcolor(15);
        for (int x = 2; x < 80; ++x) {
            con_gotoxy(x, 2);
            con_putch_cp437(0xDF);
        }
        con_textcolor(8);
        for (int y = 2; y <= 24; ++y) {
            con_gotoxy(80, y);
            con_putch_cp437(0xDD);
        }
    }
    state.SetItemsProcessed(state.iterations() * (78 + 23));
}
BENCHMARK(BM_ConFrameCells);

void BM_ConSaveRestorePopup(benchmark::State& state) {
    Board b;
    FarPtr block = far_alloc(45 * 16 * 2);
    for (auto _ : state) {
        con_save_rect(23, 7, 67, 22, block);
        con_restore_rect(23, 7, 67, 22, block);
    }
    far_free(block);
}
BENCHMARK(BM_ConSaveRestorePopup);

void BM_ScreenTextDump(benchmark::State& state) {
    Board b;
    for (auto _ : state) benchmark::DoNotOptimize(pc::screen_text_lines(*b.m));
}
BENCHMARK(BM_ScreenTextDump);

// Everything the terminal has been sent so far.
std::size_t drain(int master) {
    std::size_t total = 0;
    char buf[65536];
    pollfd p{master, POLLIN, 0};
    while (poll(&p, 1, 5) > 0) {
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        total += static_cast<std::size_t>(n);
    }
    return total;
}

// Renders through the terminal front end on a pseudo-terminal of 80 x 25 with the standard
// output and input moved onto it for the measurement.
void BM_TerminalBytes(benchmark::State& state) {
    int master, slave;
    winsize ws{25, 80, 0, 0};
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    std::fflush(stdout);
    int saved_in = dup(STDIN_FILENO), saved_out = dup(STDOUT_FILENO);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    setenv("TERM", "tmux-256color", 1);
    double full = 0, move = 0;
    {
        pc::MachineOptions o;
        o.fast = true;
        Board b(o);
        std::string error;
        auto fe = pc::make_terminal_front_end(*b.m, &error);
        if (fe) {
            drain(master);
            // A full screen of different cells, as the editor's first screen.
            for (int row = 1; row <= 25; ++row) {
                con_gotoxy(1, row);
                con_textattr(row & 1 ? 0x1E : 0x3F);
                for (int col = 1; col < 80; ++col)
                    con_putch_cp437(static_cast<std::uint8_t>(0x20 + (row * 7 + col) % 200));
            }
            fe->wait_started(*b.m, 0);
            full = static_cast<double>(drain(master));
            int rounds = 0;
            std::size_t bytes = 0;
            for (auto _ : state) {
                // One keystroke: the cursor one byte on and the offset shown changes.
                con_gotoxy(10 + rounds % 40, 5);
                con_gotoxy(70, 2);
                con_puts(rounds & 1 ? "0011" : "0012");
                con_gotoxy(10 + rounds % 40 + 1, 5);
                fe->wait_started(*b.m, 0);
                bytes += drain(master);
                ++rounds;
            }
            move = rounds ? static_cast<double>(bytes) / rounds : 0;
            fe.reset();
        }
        drain(master);
        dup2(saved_in, STDIN_FILENO);
        dup2(saved_out, STDOUT_FILENO);
        if (!fe && full == 0) state.SkipWithError(error.c_str());
    }
    close(saved_in);
    close(saved_out);
    close(slave);
    close(master);
    state.counters["full_redraw_bytes"] = full;
    state.counters["cursor_move_bytes"] = move;
}
BENCHMARK(BM_TerminalBytes)->Iterations(50);

// The program itself in the terminal front end on a pseudo-terminal, typed at by a second
// thread: the bytes of the editor's first screen and of each Right arrow in it.
void BM_EditorTerminalBytes(benchmark::State& state) {
    int master, slave;
    winsize ws{25, 80, 0, 0};
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    std::fflush(stdout);
    int saved_in = dup(STDIN_FILENO), saved_out = dup(STDOUT_FILENO);
    setenv("TERM", "tmux-256color", 1);
    double open_bytes = 0, move_bytes = 0;
    const int moves = 40;
    for (auto _ : state) {
        dup2(slave, STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
        std::atomic<bool> done{false};
        std::thread typist([&] {
            auto type = [&](const char* keys, int settle_ms) {
                ssize_t n = write(master, keys, std::strlen(keys));
                (void)n;
                std::this_thread::sleep_for(std::chrono::milliseconds(settle_ms));
                return drain(master);
            };
            type("", 400);                          // the main screen
            type("8", 300);                         // the editor
            type("\033[19~", 200);                  // F8: new size
            type("1024\r", 300);
            open_bytes = static_cast<double>(type("\033[17~", 300));  // F6: a full screen
            std::size_t total = 0;
            for (int i = 0; i < moves; ++i) total += type("\033[C", 30);
            move_bytes = static_cast<double>(total) / moves;
            type("\033x", 200);                     // Alt-X leaves the editor
            type("\033x", 200);                     // and the program
            for (int i = 0; i < 50 && !done; ++i) type("", 20);
            if (!done) std::raise(SIGTERM);         // ends the run at its next key wait
            while (!done) type("", 20);
        });
        pc::run_with_entry({"--fast"}, &disklens_main, true);
        done = true;
        typist.join();
        dup2(saved_in, STDIN_FILENO);
        dup2(saved_out, STDOUT_FILENO);
    }
    close(saved_in);
    close(saved_out);
    close(slave);
    close(master);
    state.counters["editor_screen_bytes"] = open_bytes;
    state.counters["editor_move_bytes"] = move_bytes;
}
BENCHMARK(BM_EditorTerminalBytes)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
