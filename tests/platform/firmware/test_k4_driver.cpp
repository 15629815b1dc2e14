// The K4 resident driver of the virtual PC and the built-in K4 diskette: the installation
// answer on its multiplex number, the chaining of everything else, the identification mark,
// and the INT 13h answer to reads of head 80h.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "fdc/platform.h"
#include "platform/board/board.h"
#include "platform/firmware/k4_driver.h"
#include "platform/machine/machine.h"
#include "platform/media/builtin_k4.h"
#include "platform/media/track_codec.h"

namespace {

constexpr std::uint16_t REQUEST_ES = 0x4B34, REQUEST_DI = 0x6469;

pc::MachineOptions options(const std::string& builtin, bool k4, bool k4v, int mux = 0xE0) {
    pc::MachineOptions o;
    o.drive[0].fitted = true;
    o.drive[0].type = 4;
    if (builtin == "none") {
        o.drive[0].medium.kind = pc::MediumSpec::Kind::NONE;
    } else {
        o.drive[0].medium.kind = pc::MediumSpec::Kind::BUILTIN;
        o.drive[0].medium.builtin = builtin;
    }
    o.k4 = k4;
    o.k4v = k4v;
    o.k4_mux = mux;
    return o;
}

struct Pc {
    std::unique_ptr<pc::Machine> m;
    std::unique_ptr<pc::MachineScope> scope;
    explicit Pc(const pc::MachineOptions& o) {
        std::string error;
        m = pc::build_machine(o, &error);
        if (!m) throw std::runtime_error(error);
        scope = std::make_unique<pc::MachineScope>(*m);
    }
};

Regs installation_check(int mux, bool with_request = true) {
    Regs r;
    r.ax = static_cast<std::uint16_t>(mux << 8);
    if (with_request) {
        r.es = REQUEST_ES;
        r.di = REQUEST_DI;
    }
    call_interrupt(0x2F, r);
    return r;
}

std::string text_at(FarPtr p) {
    std::string s;
    for (int i = 0; i < 80; ++i) {
        char c = static_cast<char>(far_peek(FarPtr{p.seg, static_cast<std::uint16_t>(p.off + i)}));
        if (!c) break;
        s += c;
    }
    return s;
}

TEST(K4Driver, K4AnswersOnItsNumberWithMarkersAndSignature) {
    Pc pc1(options("1440", true, false));
    Regs r = installation_check(0xE0);
    EXPECT_EQ(r.ax, 0xFFFF);
    EXPECT_EQ(text_at(FarPtr{r.es, r.di}).rfind("K4:3.", 0), 0u);
    EXPECT_EQ(far_peek_word(FarPtr{r.es, static_cast<std::uint16_t>(r.di - 4)}), 0x4B21);
    EXPECT_EQ(far_peek_word(FarPtr{r.es, static_cast<std::uint16_t>(r.di - 2)}), 0x34D6);

    // Other numbers, and our number without the request, do not give the signature.
    Regs other = installation_check(0xE1);
    EXPECT_EQ(other.ax, 0xE100);
    EXPECT_EQ(other.es, REQUEST_ES);
    EXPECT_EQ(other.di, REQUEST_DI);
    Regs plain = installation_check(0xE0, false);
    EXPECT_EQ(plain.ax, 0xE0FF);
    EXPECT_EQ(plain.es, 0);
}

TEST(K4Driver, K4VAnswersWithItsTextOnly) {
    Pc pc1(options("1440", false, true, 0xD0));
    Regs r = installation_check(0xD0);
    EXPECT_EQ(r.ax, 0xD0FF);  // AL only: no FFFFh
    EXPECT_EQ(text_at(FarPtr{r.es, r.di}).rfind("K4V:3.", 0), 0u);
    EXPECT_EQ(installation_check(0xE0).es, REQUEST_ES);  // not on the default number
}

TEST(K4Driver, ChainsTheMultiplexCallsItDoesNotOwn) {
    pc::MachineOptions o = options("1440", true, false, 0xC0);
    o.os2 = true;
    Pc pc1(o);
    Regs os2;
    os2.ax = 0x4010;
    call_interrupt(0x2F, os2);
    EXPECT_EQ(os2.ax, 0x0000);  // the OS/2 session check still reaches its handler
    EXPECT_EQ(installation_check(0xC0).ax, 0xFFFF);
}

TEST(K4Driver, NotLoadedWithoutTheOption) {
    Pc pc1(options("1440", false, false));
    for (int mux = 0xC0; mux <= 0xFF; ++mux) {
        Regs r = installation_check(mux);
        ASSERT_EQ(r.es, REQUEST_ES) << mux;
        ASSERT_EQ(r.di, REQUEST_DI) << mux;
    }
}

// The boot sector of cylinder 0, head 0 of a disk: R = 1 on the track.
std::vector<std::uint8_t> boot_sector(const pc::Disk& d) {
    for (const pc::TrackRecord& rec : pc::scan_track(d.track(0, 0)))
        if (rec.r == 1 && rec.has_data) return rec.data;
    return {};
}

TEST(K4Disk, BuiltinCarriesTheIdentification) {
    pc::Disk d = pc::make_builtin_k4_disk();
    EXPECT_EQ(d.cylinders, 82);
    EXPECT_EQ(d.heads, 2);
    for (int c : {0, 40, 81})
        for (int h : {0, 1}) {
            auto recs = pc::scan_track(d.track(c, h));
            ASSERT_EQ(recs.size(), 21u) << c << "/" << h;
            for (const pc::TrackRecord& rec : recs) {
                EXPECT_EQ(rec.c, c);
                EXPECT_EQ(rec.h, h);
                EXPECT_EQ(rec.n, 2);
                EXPECT_TRUE(rec.id_crc_ok && rec.data_crc_ok);
            }
        }
    std::vector<std::uint8_t> s = boot_sector(d);
    ASSERT_EQ(s.size(), 512u);
    EXPECT_TRUE(pc::k4_ident_valid(s.data()));
    auto word = [&s](int off) { return s[off] | (s[off + 1] << 8); };
    EXPECT_EQ(word(0x0B), 512);
    EXPECT_EQ(word(0x13), 3444);
    EXPECT_EQ(s[0x3E] & 1, 1);
    EXPECT_EQ(word(0x4C), ((1996 - 1980) << 9) | (4 << 5) | 17);
    EXPECT_EQ(word(0x4E), (14 << 11) | (32 << 5) | 4);
}

TEST(K4Disk, MarkNeedsTextComplementsAndSignature) {
    std::vector<std::uint8_t> good = boot_sector(pc::make_builtin_k4_disk());
    ASSERT_EQ(good.size(), 512u);
    const struct {
        int offset;
        std::uint8_t value;
    } damages[] = {
        {0x44, 'k'},   // the mark
        {0x47, 'd'},
        {0x48, 0x00},  // complement of the total
        {0x4B, 0x00},  // complement of the sector size
        {0x13, 0x75},  // the total no longer matches its complement
        {0x1FE, 0x00}, // boot signature
        {0x1FF, 0x55},
    };
    for (const auto& dmg : damages) {
        std::vector<std::uint8_t> s = good;
        s[static_cast<std::size_t>(dmg.offset)] = dmg.value;
        EXPECT_FALSE(pc::k4_ident_valid(s.data())) << std::hex << dmg.offset;
    }
    std::vector<std::uint8_t> plain = boot_sector(pc::make_builtin_k4_disk());
    plain[0x3E] = 0;  // the flags are not part of the mark
    EXPECT_TRUE(pc::k4_ident_valid(plain.data()));
}

// INT 13h AH=02h of one sector into a fresh buffer: the status and the bytes.
struct Read {
    int status;
    bool carry;
    std::vector<std::uint8_t> data;
};
Read bios_read(int head, int drive = 0) {
    FarPtr buf{0x3000, 0};
    far_fill(buf, 0xA5, 512);
    Regs r;
    r.ax = 0x0201;
    r.cx = 0x0001;
    r.dx = static_cast<std::uint16_t>(head << 8 | drive);
    r.es = buf.seg;
    r.bx = buf.off;
    call_interrupt(0x13, r);
    Read out{r.ah(), r.carry, std::vector<std::uint8_t>(512)};
    far_read(out.data.data(), buf, 512);
    return out;
}

TEST(K4Driver, HeadEightyGivesTheIdentificationOfAK4Diskette) {
    Pc pc1(options("k4", true, false));
    Read id = bios_read(0x80);
    EXPECT_EQ(id.status, 0);
    EXPECT_FALSE(id.carry);
    EXPECT_EQ(id.data, boot_sector(pc::make_builtin_k4_disk()));
    Read normal = bios_read(0);  // other reads are the BIOS's own
    EXPECT_EQ(normal.status, 0);
    EXPECT_EQ(normal.data, id.data);
}

TEST(K4Driver, HeadEightyOnOtherDiskettes) {
    {
        Pc pc1(options("1440", true, false));
        Read r = bios_read(0x80);
        EXPECT_EQ(r.status, 4);  // readable, not K4
        EXPECT_TRUE(r.carry);
        EXPECT_EQ(bios_read(0).status, 0);
    }
    {
        Pc pc1(options("none", false, true));
        Read r = bios_read(0x80);
        EXPECT_EQ(r.status, 0x80);  // no medium: time-out
        EXPECT_TRUE(r.carry);
    }
}

}  // namespace
