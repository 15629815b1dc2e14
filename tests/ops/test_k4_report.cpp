// The K4 disk report and the driver search, on the virtual PC. A driver stand-in, plugged
// into INT 2Fh and INT 13h the way a resident program hooks them, gives the answers and
// identification sectors no real diskette in the built-in set carries (other dates, failed
// reads, odd sector sizes); the machine's own K4 driver is exercised by whole-program runs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lang/text.h"
#include "ops/k4_protocol.h"
#include "ops/k4_report.h"
#include "test_format_support.h"

namespace {

using fmt_test::Board;
using fmt_test::Screen;

// Row y (1-8) of the report window's interior, 34 characters.
std::string report_row(const Screen& s, int y) { return s[static_cast<std::size_t>(y + 6)].substr(22, 34); }

// Plays a resident K4 driver. install() hooks both interrupts of a machine: INT 2Fh answers the
// installation check as `style` and `mux` say, and INT 13h answers reads of head 80h from
// `statuses` and `sector`. Everything else but a disk reset goes on to the handlers that were
// there before.
struct DriverStandIn {
    enum class Style { NONE, K4, K4V };
    Style style = Style::K4;
    int mux = 0xD5;
    const char* text = "K4:3.10 stand-in";
    std::uint16_t marker_1 = K4_MARKER_1, marker_2 = K4_MARKER_2;

    // Must hold at least one entry: the INT 13h hook takes size() - 1 as its highest index.
    std::vector<int> statuses = {0};  // of the successive reads of head 80h; the last repeats
    std::uint8_t sector[512] = {};
    std::vector<char> calls;          // 'r' read of head 80h, 'z' reset
    std::vector<int> mux_asked;       // AH of every installation check

    FarPtr resident{};

    // Needs the board to exist already. Set the markers and the text before the call, as they are
    // copied into the machine's memory here; `style`, `mux`, `statuses` and `sector` are read
    // through `this` at each interrupt. For the same reason the object must stay alive and in
    // place while the machine can still raise these interrupts.
    void install(pc::Machine& m) {
        // The two marker words take bytes 0-3 and the text starts at byte 4, so text and
        // terminating zero have 252 bytes at most.
        resident = far_alloc(256);
        far_poke_word(resident, marker_1);
        far_poke_word(far_advance(resident, 2), marker_2);
        far_write(far_advance(resident, 4), text, static_cast<std::uint32_t>(std::strlen(text) + 1));
        // Fetched before the vectors are replaced and captured by value, so that the hooks chain
        // to the earlier handlers and not to themselves.
        FarPtr previous_2f = m.vector(0x2F), previous_13 = m.vector(0x13);
        m.set_vector(0x2F, m.add_host_routine([this, &m, previous_2f](Regs& r) {
            // Logged before the decision to answer, so that the list is complete for Style::NONE
            // too.
            if (r.al() == 0x00 && r.ah() >= 0xC0) mux_asked.push_back(r.ah());
            if (style == Style::NONE || r.ah() != mux) return m.call_far(previous_2f, r);
            // A K4 answer fills all of AX; a K4V answer sets AL alone and leaves the multiplex
            // number in AH. The search tells the two kinds apart by this.
            if (style == Style::K4) r.ax = 0xFFFF;
            else r.set_al(0xFF);
            // ES:DI points at the text, not at the block's start, so the markers lie in the four
            // bytes just below the address given.
            r.es = resident.seg;
            r.di = static_cast<std::uint16_t>(resident.off + 4);
        }));
        m.set_vector(0x13, m.add_host_routine([this, &m, previous_13](Regs& r) {
            if (r.ah() == 0x00) {
                calls.push_back('z');
                r.ax = 0;
                return;
            }
            if (r.ah() != 0x02 || r.dh() != 0x80) return m.call_far(previous_13, r);
            // Counts the reads made so far, leaving out the resets, and stops at the last status.
            // With statuses {6, 0} and calls r, z the next read takes min(2 - 1, 1) = 1, which is
            // status 0.
            std::size_t n = std::min(calls.size() - static_cast<std::size_t>(std::count(calls.begin(), calls.end(), 'z')),
                                     statuses.size() - 1);
            calls.push_back('r');
            int status = statuses[n];
            if (status == 0) far_write(FarPtr{r.es, r.bx}, sector, 512);
            // As the BIOS returns it: status in AH, sectors read in AL. Success gives 0001h,
            // status 80h gives 8000h with carry set.
            r.ax = static_cast<std::uint16_t>(status << 8 | (status == 0 ? 1 : 0));
            r.carry = status != 0;
        }));
    }

    // Fills the identification sector, words low byte first. Date and time are packed as in DOS:
    // 1E65h is year 15 + 1980, month 3, day 5; 7A0Fh is 15 h, 16 min and 15 double seconds, thus
    // 15:16:30.
    void ident(std::uint16_t bytes, std::uint16_t total, std::uint8_t flags, std::uint8_t release,
               std::uint16_t date, std::uint16_t time) {
        std::memcpy(sector + 3, "K4TYPE-9", 8);
        auto put = [this](int off, std::uint16_t v) {
            sector[off] = static_cast<std::uint8_t>(v);
            sector[off + 1] = static_cast<std::uint8_t>(v >> 8);
        };
        put(0x0B, bytes);
        put(0x13, total);
        sector[0x3E] = flags;
        sector[0x40] = release;
        put(0x4C, date);
        put(0x4E, time);
    }
};

// Cylinder and head start at values other than 0, so that a report which leaves them alone is
// noticed.
struct Report {
    Screen screen;
    std::int16_t cylinder = 7, head = 1;
};

// Gives one key only: a report that waited for a second would end the run, and the EXPECT_TRUE
// would fail. The first shot is the finished report, taken while it waits for that key. Shots pile
// up on a board, so each report needs a fresh one.
Report run_report(Board& b, int drive = 0, int rate = 0) {
    Report rep;
    b.type(" ");
    EXPECT_TRUE(b.run([&] { k4_disk_report(drive, &rep.cylinder, &rep.head, rate); }));
    rep.screen = b.keys.shots.at(0);
    return rep;
}

class K4Report : public ::testing::Test {
protected:
    void SetUp() override { spanish = 0; }
    // `spanish` is global to the process; a test that switched it must not pass it on to the next,
    // even when it fails halfway.
    void TearDown() override { spanish = 0; }
    Board b;
    DriverStandIn driver;
};

TEST_F(K4Report, ReportLinesInBothLanguages) {
    // 3444 sectors of 512 bytes make the 1722 Kb expected below.
    driver.ident(512, 3444, 0x01, 3, 0x1E65, 0x7A0F);
    driver.install(*b.m);
    Report en = run_report(b);
    EXPECT_EQ(report_row(en.screen, 1), "         DRIVE A: REPORT          ");
    EXPECT_EQ(report_row(en.screen, 3), "  Disk type:       K4TYPE-9       ");
    EXPECT_EQ(report_row(en.screen, 4), "  Disk size:       1722 Kb        ");
    EXPECT_EQ(report_row(en.screen, 5), "  Format release:  3              ");
    EXPECT_EQ(report_row(en.screen, 6), "  Format date:     3/05/1995      ");
    EXPECT_EQ(report_row(en.screen, 7), "  Format time:     15:16:30       ");

    spanish = 1;
    Board b2;
    DriverStandIn d2;
    d2.ident(512, 3444, 0x01, 3, 0x1E65, 0x7A0F);
    d2.install(*b2.m);
    Report es = run_report(b2, 1);
    EXPECT_EQ(report_row(es.screen, 1), "        INFORME UNIDAD B:         ");
    EXPECT_EQ(report_row(es.screen, 4), "  Capacidad:        1722 Kb       ");
    EXPECT_EQ(report_row(es.screen, 5), "  Versi\xA2n formato:  3             ");
    EXPECT_EQ(report_row(es.screen, 6), "  Fecha formateo:   5/03/1995     ");
    EXPECT_EQ(report_row(es.screen, 7), "  Hora formateo:    15:16:30      ");
}

TEST_F(K4Report, SetsCylinderAndHeadToZeroAndGivesTheBiosRateBack) {
    // NONE silences only the INT 2Fh answer. The INT 13h hook still logs, which gives the empty
    // `calls` at the end its meaning.
    driver.style = DriverStandIn::Style::NONE;
    driver.install(*b.m);
    b.m->set_bda(0x8B, 0x80);  // the BIOS last used rate code 2
    fmt_test::PortWrites rate_register(*b.m, 0x3F7, 0x3F7);
    Report r = run_report(b, 0, 3);
    EXPECT_EQ(r.cylinder, 0);
    EXPECT_EQ(r.head, 0);
    std::vector<std::uint8_t> rates = rate_register.to(0x3F7);
    // Two writes at least, or front() and back() could be the same one, or read an empty vector.
    ASSERT_GE(rates.size(), 2u);
    EXPECT_EQ(rates.front(), 2);  // the BIOS's rate, before anything else
    EXPECT_EQ(rates.back(), 3);   // the program's own, set again at the end
    EXPECT_EQ(report_row(r.screen, 4), "     K4 \xA2 K4V 3.X not loaded      ");
    EXPECT_EQ(report_row(r.screen, 6), "    Information not available     ");
    EXPECT_TRUE(driver.calls.empty());  // the diskette is not asked
}

TEST_F(K4Report, DateAndTimeNotRecorded) {
    // The date and time words are valid here; only bit 0 of the flags is clear, so the flag
    // decides and not the values.
    driver.ident(512, 3444, 0x00, 3, 0x1E65, 0x7A0F);
    driver.install(*b.m);
    Report r = run_report(b);
    EXPECT_EQ(report_row(r.screen, 6), "  Format date:     Not available  ");
    EXPECT_EQ(report_row(r.screen, 7), "  Format time:     Not available  ");
    EXPECT_EQ(report_row(r.screen, 4), "  Disk size:       1722 Kb        ");
}

TEST_F(K4Report, CapacityFromSectorSize) {
    // Kb is bytes x total / 1024: 256 x 1000 gives 250, 128 x 2880 gives 360. Sizes 0 and 2048
    // show question marks, though 2048 x 900 would come to 1800.
    const struct {
        std::uint16_t bytes, total;
        const char* shown;
    } cases[] = {
        {1024, 1722, "1722 Kb"}, {256, 1000, "250 Kb"}, {128, 2880, "360 Kb"},
        {0, 3444, "?? Kb"},      {2048, 900, "?? Kb"},
    };
    for (const auto& c : cases) {
        Board board;
        DriverStandIn d;
        d.ident(c.bytes, c.total, 0x01, 12, 0x1E65, 0x7A0F);
        d.install(*board.m);
        Report r = run_report(board);
        EXPECT_EQ(report_row(r.screen, 4).substr(19, 15), std::string(c.shown) + std::string(15 - std::strlen(c.shown), ' '))
            << c.bytes << " x " << c.total;
        EXPECT_EQ(report_row(r.screen, 5).substr(19, 2), "12");
    }
}

TEST_F(K4Report, RetriesAndOutcomes) {
    // Three reads at most, with a single reset after the first failure. The last status picks the
    // message: 80h, 80h, 4 reports a diskette that is not K4, while 80h to the end reports a drive
    // not ready.
    const struct {
        std::vector<int> statuses;
        std::vector<char> calls;
        int row;
        const char* line;
    } cases[] = {
        {{0}, {'r'}, 3, "  Disk type:       K4TYPE-9       "},
        {{6, 0}, {'r', 'z', 'r'}, 3, "  Disk type:       K4TYPE-9       "},
        {{6, 6, 0}, {'r', 'z', 'r', 'r'}, 3, "  Disk type:       K4TYPE-9       "},
        {{4}, {'r', 'z', 'r', 'r'}, 5, "   Diskette is not K4 formatted   "},
        {{0x80}, {'r', 'z', 'r', 'r'}, 4, "         Drive not ready          "},
        {{0x80, 0x80, 4}, {'r', 'z', 'r', 'r'}, 5, "   Diskette is not K4 formatted   "},
    };
    for (const auto& c : cases) {
        Board board;
        DriverStandIn d;
        d.ident(512, 3444, 0x01, 3, 0x1E65, 0x7A0F);
        d.statuses = c.statuses;
        d.install(*board.m);
        Report r = run_report(board);
        SCOPED_TRACE("first status " + std::to_string(c.statuses.front()));
        EXPECT_EQ(d.calls, c.calls);
        EXPECT_EQ(report_row(r.screen, c.row), c.line);
    }
    // The not-ready message has a second line, on row 5, which the table above does not check.
    Board board;
    DriverStandIn d;
    d.statuses = {0x80};
    d.install(*board.m);
    Report r = run_report(board);
    EXPECT_EQ(report_row(r.screen, 5), "      or strange disk format.     ");
}

TEST_F(K4Report, DriverSearch) {
    // The signature may stand anywhere in the text, as the C0h case shows, but its version must be
    // 3.x. The K4 form also needs AX = FFFFh and the right markers; the K4V form needs neither.
    const struct {
        DriverStandIn::Style style;
        int mux;
        const char* text;
        std::uint16_t marker_1;
        int found;
    } cases[] = {
        {DriverStandIn::Style::K4, 0xD5, "K4:3.10", K4_MARKER_1, 1},
        {DriverStandIn::Style::K4, 0xFF, "K4:3.10", K4_MARKER_1, 1},
        {DriverStandIn::Style::K4, 0xC0, "driver K4:3.00 here", K4_MARKER_1, 1},
        {DriverStandIn::Style::K4, 0xD5, "K4:3.10", 0x1234, 0},  // wrong marker
        {DriverStandIn::Style::K4, 0xD5, "K4:2.10", K4_MARKER_1, 0},
        {DriverStandIn::Style::K4V, 0xE0, "K4V:3.20", 0x0000, 1},  // no FFFFh, no markers
        {DriverStandIn::Style::K4V, 0xE0, "K4:3.20", K4_MARKER_1, 0},  // AX not FFFFh
        {DriverStandIn::Style::K4, 0xBF, "K4:3.10", K4_MARKER_1, 0},  // below the range
    };
    for (const auto& c : cases) {
        Board board;
        DriverStandIn d;
        d.style = c.style;
        d.mux = c.mux;
        d.text = c.text;
        d.marker_1 = c.marker_1;
        d.install(*board.m);
        EXPECT_EQ(k4_driver_present(), c.found) << c.text << " on " << std::hex << c.mux;
        // A rejected answer does not end the search: each number from C0h to FFh must be asked
        // once, in rising order. A successful search may stop early, so its list is not compared.
        if (!c.found) {
            std::vector<int> all;
            for (int m = 0xC0; m <= 0xFF; ++m) all.push_back(m);
            EXPECT_EQ(d.mux_asked, all);
        }
    }
}

TEST_F(K4Report, SignatureAtTheRequestAddressIsNoDriver) {
    driver.style = DriverStandIn::Style::NONE;
    driver.install(*b.m);
    const char text[] = "K4V:3.99";
    // Nobody answers, yet a matching text lies where the request's ES:DI points. The K4V form is
    // used because no marker check could reject it, so the search has to notice that the call went
    // unanswered.
    far_write(FarPtr{K4_REQUEST_ES, K4_REQUEST_DI}, text, sizeof text);
    EXPECT_EQ(k4_driver_present(), 0);
}

}  // namespace
