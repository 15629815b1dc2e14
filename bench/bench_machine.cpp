// The cost of the machine's basic operations through the seam: one port access, one memory
// access, and a 2-second BIOS-tick time-out loop (polling a port and the tick count until 36
// ticks have passed), in wall time.
#include <benchmark/benchmark.h>

#include <string>

#include "fdc/platform.h"
#include "platform/board/board.h"
#include "platform/machine/machine.h"

namespace {

struct Bench {
    std::unique_ptr<pc::Machine> m;
    std::unique_ptr<pc::MachineScope> scope;
    Bench() {
        pc::MachineOptions o;
        o.drive[0].fitted = true;
        o.drive[0].type = 4;
        o.drive[0].medium.kind = pc::MediumSpec::Kind::BUILTIN;
        o.drive[0].medium.builtin = "1440";
        std::string error;
        m = pc::build_machine(o, &error);
        scope = std::make_unique<pc::MachineScope>(*m);
    }
};

void BM_PortAccess(benchmark::State& state) {
    Bench b;
    for (auto _ : state) benchmark::DoNotOptimize(port_in(0x61));
}
BENCHMARK(BM_PortAccess);

void BM_PortAccessFdcStatus(benchmark::State& state) {
    Bench b;
    for (auto _ : state) benchmark::DoNotOptimize(port_in(0x3F4));
}
BENCHMARK(BM_PortAccessFdcStatus);

void BM_MemoryAccess(benchmark::State& state) {
    Bench b;
    FarPtr p{0x4000, 0};
    for (auto _ : state) {
        far_poke(p, static_cast<std::uint8_t>(p.off));
        benchmark::DoNotOptimize(far_peek(p));
        ++p.off;
    }
}
BENCHMARK(BM_MemoryAccess);

// What the program's controller time-outs do: poll the controller's status until 36 changes
// of the tick count's low byte (about 2 seconds of virtual time).
// The port polled is an argument: 3F4h (the controller, as the program does) or 300h, where
// nothing answers (the machine's own share of the cost).
void BM_TwoSecondTickTimeOut(benchmark::State& state) {
    Bench b;
    auto port = static_cast<std::uint16_t>(state.range(0));
    for (auto _ : state) {
        std::uint8_t last = bios_byte(0x6C);
        int changes = 0;
        while (changes < 36) {
            benchmark::DoNotOptimize(port_in(port));
            std::uint8_t now = bios_byte(0x6C);
            if (now != last) ++changes, last = now;
        }
    }
}
BENCHMARK(BM_TwoSecondTickTimeOut)->Arg(0x3F4)->Arg(0x300)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
