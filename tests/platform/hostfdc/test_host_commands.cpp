// The bridge's own decisions, as tables: how the chip decodes a first byte, the answer of a
// write kept from the disk, and what a terminal count makes of a non-DMA end.
#include <gtest/gtest.h>

#include <array>

#include "platform/hostfdc/host_commands.h"

namespace {

using pc::HostCommandKind;

TEST(HostCommands, FirstBytes) {
    struct Case {
        std::uint8_t first;
        HostCommandKind kind;
        int bytes;
    } cases[] = {
        {0x46, HostCommandKind::DATA, 9},   {0xE6, HostCommandKind::DATA, 9},  {0x42, HostCommandKind::DATA, 9},
        {0x4A, HostCommandKind::DATA, 2},   {0x4C, HostCommandKind::DATA, 9},  {0x45, HostCommandKind::WRITE, 9},
        {0xC5, HostCommandKind::WRITE, 9},  {0x25, HostCommandKind::WRITE, 9}, {0x49, HostCommandKind::WRITE, 9},
        {0x4D, HostCommandKind::FORMAT, 6}, {0x0D, HostCommandKind::FORMAT, 6},
        {0x03, HostCommandKind::NO_RESULT, 3}, {0x12, HostCommandKind::NO_RESULT, 2},
        {0x07, HostCommandKind::SEEK, 2},   {0x0F, HostCommandKind::SEEK, 3},  {0x8F, HostCommandKind::SEEK, 3},
        {0x08, HostCommandKind::SENSE_INTERRUPT, 1}, {0x04, HostCommandKind::SENSE_DRIVE, 2},
        {0x10, HostCommandKind::RESULT_ONLY, 1},
        // Exact commands with other high bits are no commands at all.
        {0x43, HostCommandKind::INVALID, 1}, {0x48, HostCommandKind::INVALID, 1}, {0x00, HostCommandKind::INVALID, 1},
    };
    for (const Case& c : cases) {
        const pc::HostCommand h = pc::classify_host_command(c.first);
        EXPECT_EQ(h.kind, c.kind) << std::hex << int(c.first);
        EXPECT_EQ(h.bytes, c.bytes) << std::hex << int(c.first);
    }
    EXPECT_EQ(pc::specify_non_dma(0x02), 0x03);
    EXPECT_EQ(pc::specify_non_dma(0x03), 0x03);
}

TEST(HostCommands, RefusedWrites) {
    const std::uint8_t write[9] = {0x45, 0x05, 79, 1, 7, 2, 9, 0x1B, 0xFF};
    const std::uint8_t format[6] = {0x4D, 0x04, 2, 18, 0x54, 0xF6};
    std::array<std::uint8_t, 7> r{};
    pc::refused_write_result(write, false, r.data());
    EXPECT_EQ(r, (std::array<std::uint8_t, 7>{0x45, 0x02, 0x00, 79, 1, 7, 2}));
    pc::refused_write_result(format, true, r.data());
    EXPECT_EQ(r, (std::array<std::uint8_t, 7>{0x44, 0x02, 0x00, 0, 0, 0, 0}));
}

TEST(HostCommands, TerminalCount) {
    using R = std::array<std::uint8_t, 7>;
    struct Case {
        R chip;
        bool tc;
        R shown;
    } cases[] = {
        {{0x40, 0x80, 0x00, 1, 0, 1, 2}, true, {0x00, 0x00, 0x00, 1, 0, 1, 2}},    // EN at EOT: the normal end
        {{0x44, 0x80, 0x00, 1, 1, 1, 2}, true, {0x04, 0x00, 0x00, 1, 1, 1, 2}},    // head and drive bits kept
        {{0x40, 0x80, 0x00, 1, 0, 1, 2}, false, {0x40, 0x80, 0x00, 1, 0, 1, 2}},   // no terminal count: EN stays
        {{0x40, 0xA0, 0x20, 0, 0, 1, 7}, true, {0x40, 0x20, 0x20, 0, 0, 1, 7}},    // DE, DD stay abnormal
        {{0x40, 0x80, 0x40, 0, 0, 2, 2}, true, {0x00, 0x00, 0x40, 0, 0, 2, 2}},    // CM alone ends normally
        {{0x40, 0x10, 0x00, 0, 0, 1, 2}, true, {0x40, 0x10, 0x00, 0, 0, 1, 2}},    // an overrun is the chip's
        {{0x00, 0x00, 0x00, 0, 0, 1, 2}, true, {0x00, 0x00, 0x00, 0, 0, 1, 2}},    // QEMU's normal end
    };
    for (const Case& c : cases) {
        R r = c.chip;
        pc::apply_terminal_count(r.data(), 7, c.tc);
        EXPECT_EQ(r, c.shown);
    }
}

}  // namespace
