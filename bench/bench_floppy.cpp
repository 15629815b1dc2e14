// Formatting and reading back a whole 1.44 MB diskette through the controller's ports, as a
// program does it: seek, FORMAT A TRACK with its ID table by DMA, READ DATA of the track.
// Reports virtual time over wall time (the goal is at least 1000x real time).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "fdc/platform.h"
#include "platform/board/board.h"
#include "platform/floppy/floppy_board.h"
#include "platform/machine/machine.h"
#include "platform/formats/capacity.h"
#include "platform/formats/image_file.h"
#include "platform/media/standard_layouts.h"
#include "platform/session/save_image.h"

namespace {

// Bits 7 and 6 of the main status register must read 10, ready and expecting a byte from the CPU,
// before a command byte goes to 3F5h. The poll count is bounded, so a controller that stays busy
// gets the byte anyway instead of hanging the run.
void send(int b) {
    for (int i = 0; i < 100000 && (port_in(0x3F4) & 0xC0) != 0x80; ++i) {}
    port_out(0x3F5, static_cast<std::uint8_t>(b));
}

// Takes n result bytes, each once the status bits read 11 (ready, controller to CPU). The bytes
// are dropped, but reading them ends the result phase so that the next command can be accepted.
void results(int n) {
    for (int got = 0, i = 0; got < n && i < 1000000; ++i)
        if ((port_in(0x3F4) & 0xC0) == 0xC0) {
            port_in(0x3F5);
            ++got;
        }
}

bool wait_irq(pc::Machine& m) {
    for (int i = 0; i < 1000000; ++i) {
        // Bit 7 of BIOS data byte 3Eh is the diskette interrupt flag. Clearing it here makes the
        // next wait see a new interrupt, not this one.
        if (m.bda(0x3E) & 0x80) {
            m.set_bda(0x3E, static_cast<std::uint8_t>(m.bda(0x3E) & 0x7F));
            return true;
        }
        // Virtual time moves in 20 us steps, so the wait gives up after 20 virtual seconds.
        m.spend(20 * pc::NS_PER_US);
    }
    return false;
}

// Programs DMA channel 2. The page register holds address bits 16 and up and does not carry, so a
// transfer must stay inside one 64 KB page.
void dma(int mode, int count, std::uint32_t address) {
    port_out(0x81, static_cast<std::uint8_t>(address >> 16));
    port_out(0x0B, static_cast<std::uint8_t>(mode));
    // Resets the byte flip-flop, so that the low halves of address and count go first.
    port_out(0x0C, 0);
    port_out(0x04, static_cast<std::uint8_t>(address));
    port_out(0x04, static_cast<std::uint8_t>(address >> 8));
    // The 8237 counts one less than the bytes moved: 72 is written as 71.
    port_out(0x05, static_cast<std::uint8_t>(count - 1));
    port_out(0x05, static_cast<std::uint8_t>((count - 1) >> 8));
    port_out(0x0A, 0x02);
}

void format_and_read_disk(benchmark::State& state) {
    double virtual_s = 0, wall_s = 0;
    for (auto _ : state) {
        pc::MachineOptions o;
        o.drive[0].fitted = true;
        o.drive[0].type = 4;
        o.drive[0].medium.kind = pc::MediumSpec::Kind::BLANK;
        std::string error;
        auto m = pc::build_machine(o, &error);
        if (!m) {
            state.SkipWithError(error.c_str());
            return;
        }
        pc::MachineScope scope(*m);
        auto wall_start = std::chrono::steady_clock::now();
        // Taken before the motor start, so the one-second spin-up below counts as virtual time,
        // while building the machine counts in neither clock.
        pc::Nanos virtual_start = m->now();
        port_out(0x3F2, 0x1C);
        port_out(0x3F7, 0x00);
        send(0x03);
        send(0xBF);
        send(0x02);
        m->spend(1000 * pc::NS_PER_MS);
        const std::uint32_t table = 0x10000, buffer = 0x20000;
        for (int c = 0; c < 80; ++c) {
            send(0x0F);
            send(0x00);
            send(c);
            wait_irq(*m);
            // SENSE INTERRUPT STATUS ends the seek; its two result bytes must be read before the
            // next command.
            send(0x08);
            results(2);
            for (int h = 0; h < 2; ++h) {
                for (int r = 1; r <= 18; ++r) {
                    // Four bytes per sector (cylinder, head, sector, size code 2 for 512 bytes):
                    // sector 18 starts at offset 68, and the table is 72 bytes long.
                    std::uint32_t e = table + static_cast<std::uint32_t>((r - 1) * 4);
                    m->memory.write8(e, static_cast<std::uint8_t>(c));
                    m->memory.write8(e + 1, static_cast<std::uint8_t>(h));
                    m->memory.write8(e + 2, static_cast<std::uint8_t>(r));
                    m->memory.write8(e + 3, 2);
                }
                dma(0x4A, 72, table);
                for (int b : {0x4D, h << 2, 2, 18, 0x6C, 0xF6}) send(b);
                wait_irq(*m);
                results(7);
                // Mode 46h writes to memory, where 4Ah above reads from it. The 9216 bytes are one
                // side of a track.
                dma(0x46, 18 * 512, buffer);
                for (int b : {0x46, h << 2, c, h, 1, 2, 18, 0x1B, 0xFF}) send(b);
                wait_irq(*m);
                results(7);
            }
        }
        virtual_s += static_cast<double>(m->now() - virtual_start) / pc::NS_PER_S;
        wall_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    }
    state.counters["virtual_s"] = virtual_s / static_cast<double>(state.iterations());
    // A ratio of the sums over all iterations: 40 virtual seconds in 0.02 wall seconds would give
    // 2000.
    state.counters["virtual_per_wall"] = wall_s > 0 ? virtual_s / wall_s : 0;
}
BENCHMARK(format_and_read_disk)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// One save of a changed 1.44 MB raw image: the check that a sector image still holds the
// disk, the encoding and the atomic write (flush and rename).
void save_raw_image(benchmark::State& state) {
    const pc::StandardGeometry* g = pc::geometry_by_name("1.44M");
    pc::Disk disk = pc::standard_disk(*g, nullptr);
    const char* tmp = std::getenv("TMPDIR");
    // The process id keeps benchmarks running at the same time from writing the same file.
    const std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/disklens-bench-save-" +
                             std::to_string(getpid()) + ".img";
    for (auto _ : state) {
        std::string error;
        if (!pc::format_holds(pc::ImageFormat::RAW, disk, &error) ||
            !pc::save_image(disk, path, pc::ImageFormat::RAW, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    std::remove(path.c_str());
}
BENCHMARK(save_raw_image)->Unit(benchmark::kMillisecond);

}  // namespace
