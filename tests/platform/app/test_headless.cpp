// The headless automation contract, with small stand-in programs run on the machine through
// the same runner as the real one: when scripted keys arrive, when the run ends, the dumps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fdc/platform.h"
#include "platform/app/run.h"
#include "platform/console/console.h"
#include "platform/machine/machine.h"
#include "support/scratch.h"

namespace {

std::vector<int> keys_seen;
std::vector<pc::Nanos> times_seen;

pc::Nanos now() { return pc::machine().now(); }
void busy_ms(int ms) {  // works on the timer ports without ever asking for a key
    pc::Nanos end = now() + ms * pc::NS_PER_MS;
    while (now() < end) port_in(0x61);
}
int bios_read() {
    Regs r;
    call_interrupt(0x16, r);
    keys_seen.push_back(r.ax);
    times_seen.push_back(now());
    return r.ax;
}
bool bios_test() {
    Regs r;
    r.ax = 0x0100;
    call_interrupt(0x16, r);
    return !r.zero;
}
int dos(std::uint16_t ax) {
    Regs r;
    r.ax = ax;
    call_interrupt(0x21, r);
    return r.al();
}

RunResult run(ProgramEntry entry, std::vector<std::string> args) {
    keys_seen.clear();
    times_seen.clear();
    return pc::run_with_entry(args, entry, false);
}

int busy_then_two_reads(int, char**) {
    busy_ms(100);
    bios_read();
    bios_read();
    return 5;
}

TEST(Headless, AfterKeysArriveWhileTheProgramIsBusy) {
    RunResult r = run(busy_then_two_reads, {"--keys", "<after:30>x<after:10>y"});
    EXPECT_EQ(r.status, 5);  // the program's own status when it ends
    ASSERT_EQ(keys_seen.size(), 2u);
    EXPECT_EQ(keys_seen[0] & 0xFF, 'x');
    EXPECT_EQ(keys_seen[1] & 0xFF, 'y');
    EXPECT_LT(times_seen[0], 101 * pc::NS_PER_MS);  // it was there when the program looked
    EXPECT_NEAR(static_cast<double>(times_seen[1] - times_seen[0]), 10.0 * pc::NS_PER_MS, 0.1 * pc::NS_PER_MS);
}

int flush_then_read(int, char**) {
    busy_ms(50);
    while (dos(0x0B00) == 0xFF) keys_seen.push_back(dos(0x0700) | 0x10000);  // thrown away
    keys_seen.push_back(dos(0x0700));
    keys_seen.push_back(dos(0x0700));  // the script is used up here
    return 9;
}

TEST(Headless, KeyTypedAheadIsFlushedByAFlushingRead) {
    RunResult r = run(flush_then_read, {"--keys", "<after:10>xy"});
    EXPECT_EQ(r.status, 0);  // ended at a wait with the script used up
    ASSERT_EQ(keys_seen.size(), 2u);
    EXPECT_EQ(keys_seen[0], 0x10000 | 'x');
    EXPECT_EQ(keys_seen[1], 'y');
}

int test_loop(int, char**) {
    keys_seen.push_back(bios_test());  // one test amid work takes no key
    port_in(0x61);
    pc::Nanos start = now();
    while (!bios_test()) {
    }
    times_seen.push_back(now() - start);
    bios_read();
    return 0;
}

TEST(Headless, RepeatedKeyTestsFor50msCountAsAWait) {
    RunResult r = run(test_loop, {"--keys", "z"});
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(keys_seen.size(), 2u);
    EXPECT_EQ(keys_seen[0], 0);
    EXPECT_EQ(keys_seen[1] & 0xFF, 'z');
    EXPECT_GE(times_seen[0], 50 * pc::NS_PER_MS);
    EXPECT_LT(times_seen[0], 51 * pc::NS_PER_MS);
    EXPECT_EQ(r.log.rfind("--- t=0 key\n", 0), 0u);  // logged as from the first test
}

int spin_forever(int, char**) {
    for (;;) {  // works and waits, but never asks for a key
        port_in(0x61);
        wait_ms(1000);
    }
}

TEST(Headless, TenMinutesWithoutAKeyEndTheRunWithStatus3) {
    RunResult r = run(spin_forever, {"--keys", ""});
    EXPECT_EQ(r.status, 3);
}

int shift_flags(int, char**) {
    keys_seen.push_back(bios_byte(0x17) & 3);
    bios_read();
    keys_seen.push_back(bios_byte(0x17) & 3);
    return 0;
}

TEST(Headless, ShiftIsHeldUntilTheNextKeyIsTaken) {
    RunResult r = run(shift_flags, {"--keys", "<Shift>a"});
    ASSERT_EQ(keys_seen.size(), 3u);
    EXPECT_EQ(keys_seen[0], 3);
    EXPECT_EQ(keys_seen[1], 0x1E61);
    EXPECT_EQ(keys_seen[2], 0);
}

int wait_then_key(int, char**) {
    con_clrscr();
    con_puts("hola");
    wait_ms(750);
    wait_ms(20);  // too short to be logged
    bios_read();
    return 0;
}

TEST(Headless, ScreenLogHasEveryWaitAndTheDumpsAreFullLines) {
    RunResult r = run(wait_then_key, {"--keys", ""});
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.screen.size(), 25u);
    ASSERT_EQ(r.attrs.size(), 25u);
    EXPECT_EQ(r.screen[0].substr(0, 4), "hola");
    EXPECT_EQ(r.screen[0].size(), 80u);  // no trailing spaces removed
    EXPECT_EQ(r.attrs[0].size(), 160u);
    std::size_t first = r.log.find("--- t=");
    ASSERT_EQ(first, 0u) << r.log;
    EXPECT_NE(r.log.find(" wait 750\nhola"), std::string::npos) << r.log.substr(0, 200);
    EXPECT_EQ(r.log.find("wait 20"), std::string::npos);
    std::size_t key = r.log.find(" key\n");
    ASSERT_NE(key, std::string::npos);
    // 2 headers and 25 lines under each.
    EXPECT_EQ(std::count(r.log.begin(), r.log.end(), '\n'), 2 * 26);
}

// Every code of the character set on screen, with a different attribute each, then a key.
int every_code_then_key(int, char**) {
    std::vector<std::uint8_t> cells(2 * 80 * 25);
    for (std::size_t i = 0; i < cells.size() / 2; ++i) {
        cells[2 * i] = static_cast<std::uint8_t>(i * 7);
        cells[2 * i + 1] = static_cast<std::uint8_t>(i);
    }
    far_write(FarPtr{con_screen_segment(), 0}, cells.data(), static_cast<std::uint32_t>(cells.size()));
    bios_read();
    return 0;
}

TEST(Headless, ScreenLogShowsTheSameTextAsTheScreenDump) {
    for (const char* video : {"3", "7"}) {
        RunResult r = run(every_code_then_key, {"--keys", "", "--video", video});
        EXPECT_EQ(r.status, 0);
        std::string dump;
        for (const std::string& line : r.screen) dump += line + "\n";
        std::size_t key = r.log.rfind(" key\n");
        ASSERT_NE(key, std::string::npos) << video;
        EXPECT_EQ(r.log.substr(key + 5), dump) << "--video " << video;
    }
}

// Screens that change a little between key waits, as a program's do: a few cells, a span of
// text with characters of one, two and three UTF-8 bytes, attributes alone, a whole row,
// and a switch to 40 columns half way. What each screen should read is taken by the
// screen dump after each change.
std::vector<std::string> expected_screens;

// The screen as the dump reads it, kept as the next one the log should show.
void take_expected_screen() {
    std::string text;
    for (const std::string& line : pc::screen_text_lines(pc::machine())) text += line + "\n";
    expected_screens.push_back(text);
}

// The screens of a screen log that the program waited on for a key, in order.
std::vector<std::string> key_wait_screens(const std::string& log) {
    std::vector<std::string> screens;
    for (std::size_t at = log.find("--- t="); at != std::string::npos;) {
        const std::size_t body = log.find('\n', at) + 1;
        const std::size_t next = log.find("--- t=", body);
        if (log.compare(body - 5, 5, " key\n") == 0)
            screens.push_back(log.substr(body, next == std::string::npos ? std::string::npos : next - body));
        at = next;
    }
    return screens;
}

// A number below n from a small linear congruential generator (the same run every time).
std::uint32_t next_random(std::uint32_t& seed, std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
}

int small_changes_then_keys(int, char**) {
    expected_screens.clear();
    std::uint32_t seed = 3;
    auto rnd = [&seed](std::uint32_t n) { return next_random(seed, n); };
    const std::uint8_t codes[] = {'a', ' ', 'Z', 0xA4, 0xDB, 0xC4, 0x00, 0x01, 0x7F, 0xFF};
    for (int round = 0; round < 240; ++round) {
        if (round == 120) {
            Regs r;
            r.ax = 0x0001;  // 40 x 25
            call_interrupt(0x10, r);
        }
        const std::uint32_t columns = round < 120 ? 80 : 40;
        const std::uint32_t cell = rnd(columns * 25);
        switch (rnd(4)) {
        case 0:  // one cell
            far_poke(FarPtr{con_screen_segment(), static_cast<std::uint16_t>(2 * cell)}, codes[rnd(10)]);
            break;
        case 1:  // a span
            for (std::uint32_t k = 0, n = rnd(30); k < n && cell + k < columns * 25; ++k)
                far_poke(FarPtr{con_screen_segment(), static_cast<std::uint16_t>(2 * (cell + k))}, codes[rnd(10)]);
            break;
        case 2:  // an attribute alone
            far_poke(FarPtr{con_screen_segment(), static_cast<std::uint16_t>(2 * cell + 1)},
                     static_cast<std::uint8_t>(rnd(256)));
            break;
        default:  // a whole row of one code
            for (std::uint32_t k = 0; k < columns; ++k)
                far_poke(FarPtr{con_screen_segment(), static_cast<std::uint16_t>(2 * (cell / columns * columns + k))},
                         codes[round % 10]);
            break;
        }
        take_expected_screen();
        bios_read();
    }
    return 0;
}

TEST(Headless, ScreenLogFollowsSmallChangesBetweenScreens) {
    RunResult r = run(small_changes_then_keys, {"--keys", std::string(240, 'x')});
    EXPECT_EQ(r.status, 0);
    const std::vector<std::string> logged = key_wait_screens(r.log);
    ASSERT_EQ(logged.size(), expected_screens.size());
    for (std::size_t i = 0; i < logged.size(); ++i) ASSERT_EQ(logged[i], expected_screens[i]) << "screen " << i;
}

// Screens that come back, as a program's do when it shows a list and returns to its menu or
// opens and closes a pop-up: a few layouts in turn, each a little changed now and then (a
// cell, an attribute alone), with a page switch and a 40-column mode on the way. What each
// screen should read is taken by the screen dump.
int layouts_in_turn_then_keys(int, char**) {
    expected_screens.clear();
    std::uint32_t seed = 7;
    auto rnd = [&seed](std::uint32_t n) { return next_random(seed, n); };
    const std::uint8_t codes[] = {'a', ' ', '7', 0xA4, 0xDB, 0xC4, 0x00, 0x01, 0x7F, 0xFF};
    // Three layouts of a whole screen, each cell word of its own.
    std::vector<std::vector<std::uint16_t>> layouts(3, std::vector<std::uint16_t>(80 * 25));
    for (auto& l : layouts)
        for (auto& w : l) w = static_cast<std::uint16_t>(rnd(256) << 8 | codes[rnd(10)]);
    for (int round = 0; round < 150; ++round) {
        Regs r;
        if (round == 60 || round == 75) {  // to page 1 and back
            r.ax = round == 60 ? 0x0501 : 0x0500;
            call_interrupt(0x10, r);
        }
        if (round == 100) {
            r.ax = 0x0001;  // 40 x 25
            call_interrupt(0x10, r);
        }
        const std::uint32_t columns = round < 100 ? 80 : 40;
        // A page of its own: the visible page's offset in the segment.
        const auto page = static_cast<std::uint16_t>(pc::screen_base(pc::machine()) - con_screen_segment() * 16u);
        std::vector<std::uint16_t>& l = layouts[rnd(3)];
        switch (rnd(3)) {
        case 0: l[rnd(columns * 25)] = static_cast<std::uint16_t>(0x0700 | codes[rnd(10)]); break;
        case 1: l[rnd(columns * 25)] ^= 0x5500; break;  // an attribute alone
        default: break;                               // as it was
        }
        for (std::uint32_t i = 0; i < columns * 25; ++i) {
            const FarPtr cell{con_screen_segment(), static_cast<std::uint16_t>(page + 2 * i)};
            far_poke(cell, static_cast<std::uint8_t>(l[i]));
            far_poke(far_advance(cell, 1), static_cast<std::uint8_t>(l[i] >> 8));
        }
        take_expected_screen();
        bios_read();
    }
    return 0;
}

TEST(Headless, ScreenLogOfScreensThatComeBack) {
    RunResult r = run(layouts_in_turn_then_keys, {"--keys", std::string(150, 'x')});
    EXPECT_EQ(r.status, 0);
    const std::vector<std::string> logged = key_wait_screens(r.log);
    ASSERT_EQ(logged.size(), expected_screens.size());
    for (std::size_t i = 0; i < logged.size(); ++i) ASSERT_EQ(logged[i], expected_screens[i]) << "screen " << i;
}

std::string slurp(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::string s;
    if (!f) return s;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
    std::fclose(f);
    return s;
}

TEST(Headless, TheSameRunTwiceGivesByteIdenticalDumps) {
    // Two processes, as a user or a script runs it.
    std::string dir = scratch::case_dir("same");
    std::string files[2][3];
    for (int i = 0; i < 2; ++i) {
        std::string base = dir + "/same" + std::to_string(i);
        files[i][0] = base + ".txt";
        files[i][1] = base + ".attr";
        files[i][2] = base + ".log";
        std::string cmd = std::string(DISKLENS_BINARY) + " --keys '5<Esc>1<Esc><F1><Esc>' --screen-out " +
                          files[i][0] + " --attrs-out " + files[i][1] + " --screen-log " + files[i][2] +
                          " >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    for (int k = 0; k < 3; ++k) {
        std::string a = slurp(files[0][k]);
        EXPECT_FALSE(a.empty()) << files[0][k];
        EXPECT_EQ(a, slurp(files[1][k])) << files[0][k];
    }
    std::string screen = slurp(files[0][0]);
    EXPECT_EQ(std::count(screen.begin(), screen.end(), '\n'), 25);
}

// The process leaves its machine to the exit and streams its log in pieces: what it writes is
// what the same run in this process gives, on a session whose log spans many pieces.
TEST(Headless, TheProcessWritesWhatTheRunInProcessGives) {
    std::string keys;
    for (int c = 0; c < 13; ++c) keys += "3" + std::to_string(c * 6) + "<Enter>5<Esc>";
    std::string dir = scratch::case_dir("process");
    const std::string text = dir + "/p.txt", attrs = dir + "/p.attr", log = dir + "/p.log";
    std::string cmd = std::string(DISKLENS_BINARY) + " --keys '" + keys + "' --screen-out " + text +
                      " --attrs-out " + attrs + " --screen-log " + log + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    RunResult r = run_disklens({"--keys", keys, "--screen-log", dir + "/in.log"});
    ASSERT_EQ(r.status, 0);
    EXPECT_GT(r.log.size(), 4 * 64 * 1024u);
    EXPECT_TRUE(slurp(log) == r.log);
    EXPECT_TRUE(slurp(dir + "/in.log") == r.log);
    std::string screen, attr_lines;
    for (const std::string& l : r.screen) screen += l + "\n";
    for (const std::string& l : r.attrs) attr_lines += l + "\n";
    EXPECT_EQ(slurp(text), screen);
    EXPECT_EQ(slurp(attrs), attr_lines);
}

}  // namespace
