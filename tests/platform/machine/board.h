// A machine built for a test and made current for its scope, with helpers that move the
// virtual clock to exact timer clocks.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "fdc/platform.h"
#include "platform/board/board.h"
#include "platform/machine/machine.h"
#include "platform/machine/pit.h"

namespace test {

struct Board {
    std::unique_ptr<pc::Machine> m;
    std::unique_ptr<pc::MachineScope> scope;
    explicit Board(pc::MachineOptions o = {}) {
        std::string error;
        m = pc::build_machine(o, &error);
        if (!m) throw std::runtime_error(error);
        scope = std::make_unique<pc::MachineScope>(*m);
    }
    pc::Machine& operator*() { return *m; }
    pc::Machine* operator->() { return m.get(); }
};

// The virtual instant of timer input clock `k` (the first nanosecond at or after its edge).
inline pc::Nanos clock_time(std::int64_t k) {
    return static_cast<pc::Nanos>((static_cast<__int128>(k) * pc::NS_PER_S + pc::PIT_HZ - 1) / pc::PIT_HZ);
}
// The timer clock at the current instant.
inline std::int64_t clock_now(const pc::Machine& m) {
    return static_cast<std::int64_t>((static_cast<__int128>(m.now()) * pc::PIT_HZ) / pc::NS_PER_S);
}
inline void goto_clock(pc::Machine& m, std::int64_t k) {
    if (clock_time(k) > m.now()) m.spend(clock_time(k) - m.now());
}

}  // namespace test
