// Whatever a program writes to the controller and DMA ports, in whatever order and at
// whatever moment, the controller answers as a chip would and the host carries on: a
// random storm of port accesses, with well-formed commands mixed in, over a formatted disk.
#include "platform/floppy/fdc_bench.h"

#include <random>

namespace fdctest {
namespace {

TEST(Storm, RandomPortAccessesNeverStopTheHost) {
    for (int seed = 1; seed <= 8; ++seed) {
        Rig rig(seed % 2 ? "builtin:1440" : "blank");
        rig.select(0);
        std::mt19937 rng(static_cast<unsigned>(seed));
        const std::uint16_t ports[] = {0x3F2, 0x3F4, 0x3F5, 0x3F5, 0x3F5, 0x3F7, 0x04, 0x05, 0x0A, 0x0B, 0x0C, 0x81};
        const int commands[] = {0x46, 0xC6, 0x45, 0x4A, 0x4D, 0x42, 0x0F, 0x07, 0x08, 0x04, 0x03, 0x4C, 0x49};
        for (int i = 0; i < 20000; ++i) {
            int what = static_cast<int>(rng() % 10);
            if (what == 0) {
                // A whole command with random parameters.
                port_out(0x3F5, static_cast<std::uint8_t>(commands[rng() % 13]));
                for (int k = 0; k < 8; ++k) port_out(0x3F5, static_cast<std::uint8_t>(rng() % 4 == 0 ? rng() : rng() % 20));
            } else if (what < 4) {
                std::uint16_t p = ports[rng() % 12];
                std::uint8_t v = static_cast<std::uint8_t>(rng());
                if (p == 0x3F2) v = static_cast<std::uint8_t>((v & 0x0F) | 0x10);  // keep drive 0 spinning mostly
                port_out(p, v);
            } else if (what < 8) {
                port_in(ports[rng() % 12]);
            } else {
                rig.spend(static_cast<Nanos>(rng() % 20000) * NS_PER_US);
            }
        }
        // Still a controller: a reset brings it back to the command phase.
        port_out(0x3F2, 0x18);
        rig.spend(NS_PER_MS);
        port_out(0x3F2, 0x1C);
        EXPECT_EQ(rig.msr(), 0x80);
        rig.send({0x10});
        EXPECT_EQ(rig.results(), (std::vector<int>{0x90}));
    }
}

}  // namespace
}  // namespace fdctest
