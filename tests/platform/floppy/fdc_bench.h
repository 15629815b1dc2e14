// A virtual PC with its real floppy subsystem, driven at the port level as a program would:
// command bytes through the data register under RQM, DMA channel 2 programmed through its
// ports, and the time of every IRQ 6 noted by a handler of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fdc/platform.h"
#include "platform/board/board.h"
#include "platform/app/machine_media.h"
#include "platform/floppy/floppy_board.h"
#include "platform/machine/machine.h"
#include "platform/media/standard_layouts.h"

namespace fdctest {

using pc::Nanos;
using pc::NS_PER_MS;
using pc::NS_PER_US;

constexpr std::uint32_t BUFFER = 0x20000;  // DMA buffer, physical

struct Rig {
    // The media session owns the files of the drives (and outlives the machine).
    std::unique_ptr<pc::MediaSession> media = std::make_unique<pc::MediaSession>();
    std::unique_ptr<pc::Machine> m;
    std::unique_ptr<pc::MachineScope> scope;
    std::vector<Nanos> irqs;  // virtual time of each IRQ 6 taken

    // Drive A: of `type` holding `medium` ("builtin:1440", "blank", "none", or a file path),
    // also saved to `save_to` when one is named.
    explicit Rig(const std::string& medium = "builtin:1440", int type = 4, bool read_only = false,
                 pc::FdcFamily family = pc::FdcFamily::I82077AA, const std::string& save_to = "") {
        pc::MachineOptions o;
        o.fdc = family;
        o.drive[0].fitted = true;
        o.drive[0].type = type;
        o.drive[0].read_only = read_only;
        if (medium == "none") {
            o.drive[0].medium.kind = pc::MediumSpec::Kind::NONE;
        } else if (medium == "blank") {
            o.drive[0].medium.kind = pc::MediumSpec::Kind::BLANK;
        } else if (medium.rfind("builtin:", 0) == 0) {
            o.drive[0].medium.kind = pc::MediumSpec::Kind::BUILTIN;
            o.drive[0].medium.builtin = medium.substr(8);
        } else {
            o.drive[0].medium.kind = pc::MediumSpec::Kind::FILE;
            o.drive[0].medium.path = medium;
        }
        o.drive[0].save_to = save_to;
        std::string error;
        m = pc::build_machine_with_media(o, *media, &error);
        EXPECT_TRUE(m) << error;
        scope = std::make_unique<pc::MachineScope>(*m);
        m->set_vector(0x0E, m->add_host_routine([this](Regs&) {
            irqs.push_back(m->now());
            m->set_bda(0x3E, static_cast<std::uint8_t>(m->bda(0x3E) | 0x80));  // as the BIOS does
            m->ports.out(0x20, 0x66);
        }));
    }

    pc::FloppyBoard& board() { return pc::floppy_board(*m); }
    // The end of the run: every medium saved as the session saves it; its lines in `notices`.
    void end_session(std::vector<std::string>* notices) { pc::finish_media(*m, *media, notices); }
    pc::Disk& disk() { return *board().drives[0].disk; }
    Nanos now() const { return m->now(); }
    void spend(Nanos ns) { m->spend(ns); }

    std::uint8_t msr() { return port_in(0x3F4); }
    // A command byte as soon as the controller asks for one.
    void send(std::initializer_list<int> bytes) {
        for (int b : bytes) {
            for (int i = 0; i < 100000 && (msr() & 0xC0) != 0x80; ++i) {}
            port_out(0x3F5, static_cast<std::uint8_t>(b));
        }
    }
    // Every result byte the controller offers.
    std::vector<int> results() {
        std::vector<int> r;
        for (int i = 0; i < 100000; ++i) {
            std::uint8_t s = msr();
            if ((s & 0xC0) == 0xC0) {
                r.push_back(port_in(0x3F5));
                i = 0;
            } else if ((s & 0xD0) == 0x80) {
                break;
            }
        }
        return r;
    }
    // Waits up to `limit` for the next IRQ 6; true when it came.
    bool wait_irq(Nanos limit = 3000 * NS_PER_MS) {
        std::size_t before = irqs.size();
        Nanos until = now() + limit;
        while (irqs.size() == before && now() < until) m->spend(5 * NS_PER_US);
        return irqs.size() > before;
    }
    std::vector<int> sense_interrupt() {
        send({0x08});
        return results();
    }

    // Motor of drive 0 on, out of reset, at `rate_code`, SPECIFY as the program sends it,
    // spun up.
    void select(int rate_code = 0) {
        port_out(0x3F2, 0x1C);
        port_out(0x3F7, static_cast<std::uint8_t>(rate_code));
        send({0x03, rate_code == 3 ? 0xAF : rate_code == 0 ? 0xBF : 0xDF, 0x02});
        spend(1000 * NS_PER_MS);
    }
    void seek(int cylinder, int head = 0) {
        send({0x0F, head << 2, cylinder});
        EXPECT_TRUE(wait_irq());
        sense_interrupt();
    }
    // Channel 2 for `count` bytes at BUFFER, mode 46h (to memory) or 4Ah (from memory).
    void dma(int mode, int count, std::uint32_t address = BUFFER) {
        port_out(0x81, static_cast<std::uint8_t>(address >> 16));
        port_out(0x0B, static_cast<std::uint8_t>(mode));
        port_out(0x0C, 0);
        port_out(0x04, static_cast<std::uint8_t>(address));
        port_out(0x04, static_cast<std::uint8_t>(address >> 8));
        port_out(0x05, static_cast<std::uint8_t>(count - 1));
        port_out(0x05, static_cast<std::uint8_t>((count - 1) >> 8));
        port_out(0x0A, 0x02);
    }
    int dma_count() {
        int lo = port_in(0x05);
        int hi = port_in(0x05);
        return lo | (hi << 8);
    }
    // Puts a track of our own making under drive A:'s heads.
    void set_track(int c, int h, const pc::Track& t) {
        disk().track(c, h) = t;
        board().fdc.medium_replaced(0);
    }
    // Time from the first index of the current spin to `t`, modulo one revolution.
    Nanos rotation_phase(Nanos t, int rpm = 300) const {
        Nanos rev = 60 * pc::NS_PER_S / rpm;
        return (t - pc::floppy_board(*m).drives[0].turning_from) % rev;
    }
    std::uint8_t mem(std::uint32_t at) const { return m->memory.read8(at); }
    void fill_memory(std::uint32_t at, const std::vector<std::uint8_t>& bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i)
            m->memory.write8(at + static_cast<std::uint32_t>(i), bytes[i]);
    }
    // READ/WRITE-type command with the usual 9 bytes.
    void data_command(int op, int head, int c, int h, int r, int n, int eot, int gpl = 0x1B,
                      int dtl = 0xFF) {
        send({op, head << 2, c, h, r, n, eot, gpl, dtl});
    }
    // Runs the command to its interrupt and returns the result bytes.
    std::vector<int> finish(Nanos limit = 3000 * NS_PER_MS) {
        if (!wait_irq(limit)) return {};
        return results();
    }
};

inline std::vector<std::uint8_t> pattern(std::size_t n, int seed) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 13 + seed * 7 + (i >> 8));
    return v;
}

// A write or format cut short where its DMA count runs out: the controller is reset (DOR
// bit 2 low, then high) as soon as the count has run out or the result phase has come.
inline void reset_when_count_runs_out(Rig& rig) {
    for (int i = 0; i < 2000000; ++i) {
        if ((rig.msr() & 0xC0) == 0xC0) break;
        if (rig.dma_count() == 0xFFFF) break;
    }
    port_out(0x3F2, 0x18);
    rig.spend(10 * pc::NS_PER_MS);
    port_out(0x3F2, 0x1C);
    rig.spend(10 * pc::NS_PER_MS);
}

}  // namespace fdctest
