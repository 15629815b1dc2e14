// The spindle: spin-up from rest, and a motor switched off for a moment coming back at speed.
#include "platform/floppy/fdc_bench.h"

namespace fdctest {
namespace {

// READ ID on the built-in 1.44 MB diskette after the motor bit was off for `off`: the
// answer time shows whether the spindle had to start from rest again.
TEST(Spindle, MotorOffForLessThanTheRunDownComesBackAtSpeed) {
    struct Case {
        Nanos off;
        bool from_rest;
    } cases[] = {
        {57 * NS_PER_US, false},     // as a program switching drives does
        {900 * NS_PER_MS, false},
        {1000 * NS_PER_MS, true},    // run down: 400 ms spin-up before any index
        {5000 * NS_PER_MS, true},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.select(0);
        port_out(0x3F2, 0x0C);  // motor off
        rig.spend(c.off);
        port_out(0x3F2, 0x1C);
        Nanos start = rig.now();
        rig.send({0x4A, 0x00});
        std::vector<int> r = rig.finish();
        ASSERT_EQ(r.size(), 7u) << c.off;
        EXPECT_EQ(r[0], 0x00) << c.off;
        Nanos took = rig.irqs.back() - start;
        if (c.from_rest) {
            EXPECT_GE(took, pc::SPIN_UP_NS) << c.off;
        } else {
            EXPECT_LT(took, 12 * NS_PER_MS) << c.off;  // the next ID, as if never switched off
        }
    }
}

}  // namespace
}  // namespace fdctest
