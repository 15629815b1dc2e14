// A program that polls the main status register while a command runs sees each change at
// the instant it happens, and the polling changes nothing the controller does: the same
// interrupt time, result bytes and transferred data as a run that only lets time pass.
#include "platform/floppy/fdc_bench.h"

namespace fdctest {
namespace {

struct Outcome {
    Nanos irq = -1;  // from the last command byte
    std::vector<int> result;
    std::vector<std::uint8_t> memory;
    int last_byte_before_irq = -1;  // the buffer's last byte at the last poll before it
};

struct Case {
    const char* name;
    std::vector<int> command;
    int dma_bytes;            // READ DATA into BUFFER, else 0
    std::uint8_t busy_msr;    // what polls show before the interrupt
    std::uint8_t after_msr;   // and from its instant on
};

// `fill`: what BUFFER holds before the command.
Outcome run(const Case& c, bool poll, const std::vector<std::uint8_t>& fill = {}) {
    Rig rig;
    rig.select(0);
    rig.seek(2);
    rig.fill_memory(BUFFER, fill);
    if (c.dma_bytes) rig.dma(0x46, c.dma_bytes);
    for (int b : c.command) rig.send({b});
    Nanos start = rig.now();
    Outcome o;
    bool seen_after = false;
    while (rig.irqs.empty() || rig.irqs.back() < start) {
        if (rig.now() - start > 3000 * NS_PER_MS) return o;
        if (!poll) {
            rig.spend(5 * NS_PER_US);
            continue;
        }
        std::uint8_t msr = rig.msr();
        bool irq_done = !rig.irqs.empty() && rig.irqs.back() >= start;
        EXPECT_EQ(msr, irq_done ? c.after_msr : c.busy_msr) << c.name << " at " << rig.now() - start;
        seen_after |= irq_done;
        if (c.dma_bytes && !irq_done) o.last_byte_before_irq = rig.mem(BUFFER + c.dma_bytes - 1);
    }
    if (poll && !seen_after) {
        EXPECT_EQ(rig.msr(), c.after_msr) << c.name;
    }
    o.irq = rig.irqs.back() - start;
    if (c.command[0] == 0x0F)
        o.result = rig.sense_interrupt();
    else
        o.result = rig.results();
    for (int i = 0; i < c.dma_bytes; ++i) o.memory.push_back(rig.mem(BUFFER + static_cast<std::uint32_t>(i)));
    return o;
}

TEST(StatusPoll, PollingSeesEveryChangeAndChangesNothing) {
    const Case cases[] = {
        {"seek", {0x0F, 0x00, 60}, 0, 0x81, 0x81},  // busy until SENSE INTERRUPT STATUS
        {"read id", {0x4A, 0x00}, 0, 0x10, 0xD0},
        {"read data", {0x46, 0x00, 2, 0, 5, 2, 6, 0x1B, 0xFF}, 1024, 0x10, 0xD0},
    };
    for (const Case& c : cases) {
        Outcome waited = run(c, false);
        // The buffer starts unlike what comes, so that a byte shows when it has landed.
        std::vector<std::uint8_t> unlike = waited.memory;
        for (std::uint8_t& b : unlike) b = static_cast<std::uint8_t>(~b);
        Outcome polled = run(c, true, unlike);
        ASSERT_GT(waited.irq, 0) << c.name;
        EXPECT_EQ(polled.irq, waited.irq) << c.name;
        EXPECT_EQ(polled.result, waited.result) << c.name;
        EXPECT_EQ(polled.memory, waited.memory) << c.name;
        // A status poll hands over the bytes that have passed: the last data byte is in
        // memory before the command's end (CRC) interrupts.
        if (c.dma_bytes) {
            EXPECT_EQ(polled.last_byte_before_irq, waited.memory.back()) << c.name;
        }
    }
}

}  // namespace
}  // namespace fdctest
