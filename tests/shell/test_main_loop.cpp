// The program as a whole on the virtual PC: command line and language, the key table, the
// start-up warnings, the exit question and help, the failed allocation and the exit path.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "fdc/fdc_channel.h"
#include "fdc/port_tap.h"
#include "platform/app/run.h"
#include "program_run.h"
#include "support/scratch.h"

namespace {

// Runs the whole program in two ways and checks what it leaves behind. Some tests pass option
// words to run_disklens and read the status, output and screen from its result; the others build a
// machine, attach a PortTap before the run, and then look at memory cells, vectors and port
// writes. When the scripted keys run out, the program is cut off at its key wait, so its screen
// and interrupt vector can be examined in mid-run. The screen helpers take no machine, so a
// MachineScope must be open around them.
bool screen_has(const std::string& text) {
    for (int row = 1; row <= 25; ++row)
        if (screen_row(row).find(text) != std::string::npos) return true;
    return false;
}

// Each comparison adds 1 or 0. Command codes and parameters count alike: 07h as a cylinder number
// would count the same as a recalibrate command, so callers need a value that cannot turn up as a
// parameter.
int count_byte(const std::vector<std::uint8_t>& bytes, std::uint8_t b) {
    int n = 0;
    for (std::uint8_t v : bytes) n += v == b;
    return n;
}

// Country 34 gives Spanish and 1 gives English. The output is compared as a whole, so a stray
// extra line fails the test as surely as a missing one.
TEST(CommandLine, AnyOtherFirstArgumentPrintsTheUsageInTheLocalesLanguage) {
    struct Case {
        const char* country;
        const char* line1;
        const char* line2;
    };
    const Case cases[] = {
        {"34", "               Módulo avanzado de análisis de disquetes.",
         "               Indique /I para conmutar el idioma."},
        {"1", "               Advanced low level disk analysis utility.",
         "               Use the /I switch to change the language."},
    };
    for (const Case& c : cases) {
        RunResult r = run_disklens({"--country", c.country, "--keys", "", "x"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, std::string("\nDISKLENS 5.0\n") + c.line1 + "\n" + c.line2 + "\n");
    }
}

// Alt-X is on hand, so a program that wrongly went on to its main loop could also end by itself
// with status 0 and put the vector back. The empty port log and the unchanged first row are what
// rule that out.
TEST(CommandLine, UsageTouchesNothingElse) {
    auto m = make_machine(standard_options());
    PortTap tap(*m, 0x3F0, 0x3F7);
    FarPtr vector_before = m->vector(0x0E);
    std::string row_before;
    {
        // The block closes this scope before run_program opens its own on the same machine.
        pc::MachineScope scope(*m);
        row_before = screen_row(1);
    }
    std::string out;
    m->std_out_capture = &out;
    ProgramRun r = run_program(*m, {K_ALT_X}, {"/X", "more"});
    EXPECT_NE(out.find("DISKLENS 5.0"), std::string::npos);
    EXPECT_TRUE(r.ended_by_program);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(tap.log.empty());
    EXPECT_EQ(m->vector(0x0E).seg, vector_before.seg);
    EXPECT_EQ(m->vector(0x0E).off, vector_before.off);
    pc::MachineScope scope(*m);
    EXPECT_EQ(screen_row(1), row_before);
}

// The switch turns the country's language into the other one, in either letter case, instead of
// selecting a fixed language. The second word shows that what follows the switch has no effect
// here.
TEST(CommandLine, SlashISwapsTheLanguage) {
    struct Case {
        int country;
        const char* arg;
        const char* help_line;
    };
    const Case cases[] = {
        {34, nullptr, "El acceso directo  a la controladora"},
        {34, "/I", "The  direct  access  to  diskette"},
        {34, "/i", "The  direct  access  to  diskette"},
        {1, "/i", "El acceso directo  a la controladora"},
    };
    for (const Case& c : cases) {
        pc::MachineOptions o = standard_options();
        o.country = c.country;
        auto m = make_machine(o);
        std::vector<std::string> args;
        // A null argument leaves the list empty, so the program starts with its name alone. F1
        // then leaves the help on screen, and the run stops at the next key wait.
        if (c.arg) args = {c.arg, "ignored"};
        ProgramRun r = run_program(*m, {K_F1}, args);
        EXPECT_FALSE(r.ended_by_program);
        pc::MachineScope scope(*m);
        EXPECT_TRUE(screen_has(c.help_line)) << c.country << " " << (c.arg ? c.arg : "");
    }
}

// Country 54 starts in Spanish like 34, so the switch brings it to English. The title is looked
// for on screen row 10, which is index 9 in the result.
TEST(CommandLine, HeadlessRunsInTheLanguageOfCountryAndSwitch) {
    struct Case {
        std::vector<std::string> args;
        const char* title;
    };
    const Case cases[] = {
        {{"--country", "34"}, "ANALISIS AVANZADO A BAJO NIVEL DE DISQUETES"},
        {{"--country", "34", "/I"}, "ADVANCED LOW LEVEL DISK ANALYSIS UTILITY"},
        {{"--country", "54", "--", "/i"}, "ADVANCED LOW LEVEL DISK ANALYSIS UTILITY"},
        {{"--country", "1", "/I"}, "ANALISIS AVANZADO A BAJO NIVEL DE DISQUETES"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--keys", ""};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = run_disklens(args);
        EXPECT_EQ(r.status, 0);
        ASSERT_EQ(r.screen.size(), 25u);
        EXPECT_NE(r.screen[9].find(c.title), std::string::npos) << r.screen[9];
    }
}

TEST(KeyTable, KeyTwoStepsTheRateAndSendsSpecifyEachTime) {
    const std::string path = scratch::case_dir("trace") + "/trace.txt";
    RunResult r = run_disklens({"--trace", path, "--keys", "2222"});
    EXPECT_EQ(r.status, 0);
    std::ifstream in(path);
    std::string line;
    std::vector<std::pair<int, int>> writes;  // (port, value) of 3F7h and 3F5h writes
    while (std::getline(in, line)) {
        unsigned port = 0, value = 0;
        // The pointer is moved 5 characters on, past the marker itself, to the port number. A rest
        // of "3F5h out 03h" yields 3F5h and 3; reads and lines of another shape do not convert
        // both numbers and are skipped.
        const char* p = std::strstr(line.c_str(), " us  ");
        if (!p || std::sscanf(p + 5, "%xh out %xh", &port, &value) != 2) continue;
        if (port == 0x3F7 || port == 0x3F5) writes.push_back({static_cast<int>(port), static_cast<int>(value)});
    }
    // The last four data-rate writes are the four presses; each is followed by SPECIFY.
    std::vector<int> rates, step_bytes;
    // Writes to both ports stay in one list in trace order, so the three entries after a rate must
    // be the SPECIFY command 03h and its two parameters. The bound is asserted first because the
    // checks index up to i + 3.
    for (size_t i = 0; i < writes.size(); ++i) {
        if (writes[i].first != 0x3F7) continue;
        rates.push_back(writes[i].second);
        ASSERT_LT(i + 3, writes.size());
        EXPECT_EQ(writes[i + 1].second, 0x03);
        step_bytes.push_back(writes[i + 2].second);
        EXPECT_EQ(writes[i + 3].second, 0x02);
    }
    // Start-up may set the rate too, so just the tail is compared, and the size check keeps end()
    // - 4 inside the vectors. Four presses go 1, 2, 3 and round to 0. The high digit of the
    // SPECIFY byte is the step rate, which is expected to change with the data rate.
    ASSERT_GE(rates.size(), 4u);
    std::vector<int> last_rates(rates.end() - 4, rates.end());
    std::vector<int> last_steps(step_bytes.end() - 4, step_bytes.end());
    EXPECT_EQ(last_rates, (std::vector<int>{1, 2, 3, 0}));
    EXPECT_EQ(last_steps, (std::vector<int>{0xDF, 0xDF, 0xAF, 0xBF}));
}

// 2Dh in the digital output register is 20h (motor B) + 08h (DMA and interrupt on) + 04h (not in
// reset) + 01h (drive B selected), although the machine has drive A alone.
TEST(KeyTable, KeyOneSelectsDriveBEvenWithOneDrive) {
    auto m = make_machine(standard_options());
    PortTap tap(*m, 0x3F0, 0x3F7);
    ProgramRun r = run_program(*m, {K('1')});
    EXPECT_FALSE(r.ended_by_program);
    ASSERT_FALSE(tap.writes_to(0x3F2).empty());
    EXPECT_EQ(tap.writes_to(0x3F2).back(), 0x2D);
}

// The keys select a drive and enter cylinders; on exit the positions must be in BIOS cells 94h (A)
// and 95h (B). Key 0 makes both zero while the seek count stays at 2, so it sends no further seek
// command.
TEST(KeyTable, CylinderEntryAndExitHandBackThePositions) {
    struct Case {
        const char* name;
        std::vector<std::uint16_t> keys;
        int seeks;
        std::uint8_t cylinder_a, cylinder_b;
        bool two_drives = true;
    };
    const std::vector<std::uint16_t> seek_b7_a40 = {K('1'), K('3'), K('7'), K_ENTER, K('1'),
                                                    K('3'), K('4'), K('0'), K_ENTER};
    // Both lists are taken by value, so the common seek sequence stays unchanged for the next case
    // that extends it.
    auto then = [](std::vector<std::uint16_t> keys, std::vector<std::uint16_t> more) {
        keys.insert(keys.end(), more.begin(), more.end());
        return keys;
    };
    const Case cases[] = {
        {"seek to 40", {K('3'), K('4'), K('0'), K_ENTER, K_ALT_X}, 1, 40, 0},
        {"seeks on B: and A:", then(seek_b7_a40, {K_ALT_X}), 2, 40, 7},
        {"key 0 zeroes both", then(seek_b7_a40, {K('0'), K_ALT_X}), 2, 0, 0},
        {"key 0 zeroes both with one drive", then(seek_b7_a40, {K('0'), K_ALT_X}), 2, 0, 0, false},
        {"empty entry", {K('3'), 0x0E08, K_ENTER, K_ALT_X}, 0, 0, 0},
        {"entry left with ESC", {K('3'), K('9'), K_ESC, K_ALT_X}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        pc::MachineOptions o = standard_options();
        if (c.two_drives) fit_drive(o, 1, 3);
        auto m = make_machine(o);
        FarPtr vector_before = m->vector(0x0E);
        // The top two bits of cell 8Bh hold the BIOS's data rate, so 80h gives 2. It is read
        // before the run because the last write to 3F7h on exit must bring this same rate back.
        std::uint8_t bios_rate = m->bda(0x8B) >> 6;
        // 55h is 85, a cylinder that no case expects. A zero found afterwards was therefore
        // written by the program and not left over from the start.
        m->set_bda(0x94, 0x55);
        m->set_bda(0x95, 0x55);
        PortTap tap(*m, 0x3F0, 0x3F7);
        ProgramRun r = run_program(*m, c.keys);
        EXPECT_TRUE(r.ended_by_program) << c.name;
        EXPECT_EQ(r.status, 0);
        // 0Fh is the seek command; the cylinders used, 7 and 40 (28h), cannot be mistaken for it.
        EXPECT_EQ(count_byte(tap.writes_to(0x3F5), 0x0F), c.seeks) << c.name;
        EXPECT_EQ(m->bda(0x94), c.cylinder_a) << c.name;
        EXPECT_EQ(m->bda(0x95), c.cylinder_b) << c.name;
        EXPECT_EQ(tap.writes_to(0x3F7).back(), bios_rate) << c.name;
        EXPECT_EQ(m->vector(0x0E).seg, vector_before.seg);
        EXPECT_EQ(m->vector(0x0E).off, vector_before.off);
    }
}

// With no keys the run is cut off at the first key wait, before the exit path can restore
// anything, so the handler must still be in vector 0Eh, the one for IRQ 6.
TEST(KeyTable, WaitingForAKeyTheProgramHoldsIrqSixWithCursorHiddenAndBrightBackgrounds) {
    for (int mode : {3, 7}) {
        pc::MachineOptions o = standard_options();
        o.video_mode = mode;
        auto m = make_machine(o);
        ProgramRun r = run_program(*m, {});
        EXPECT_FALSE(r.ended_by_program);
        pc::MachineScope scope(*m);
        FarPtr h = interrupt_routine_address(fdc_irq_handler);
        EXPECT_EQ(m->vector(0x0E).seg, h.seg);
        EXPECT_EQ(m->vector(0x0E).off, h.off);
        // Cells 50h and 51h hold the cursor's column and row counted from 0, so the last visible
        // row is 24 and row 63 lies below it.
        EXPECT_EQ(m->bda(0x51), 63) << "cursor parked below the screen";
        EXPECT_EQ(m->bda(0x50), 1);
        // Attribute bit 7 blinks only on the monochrome screen, which is left as it is.
        EXPECT_EQ((m->bda(0x65) & 0x20) != 0, mode == 7) << "mode " << mode;
    }
}

// Both warnings have cause to appear: OS/2 is present and the DMA buffer is 4096 bytes. Without
// Shift the run stops at the OS/2 question, so the second warning is not reached and no
// recalibrate (07h) is sent; with Shift both are passed over and the recalibrate goes out.
TEST(Warnings, ShiftSkipsBothWarningsButNotTheFirstRecalibration) {
    for (bool shift : {false, true}) {
        pc::MachineOptions o = standard_options();
        o.shift = shift;
        o.os2 = true;
        o.vds_bytes = 4096;
        auto m = make_machine(o);
        PortTap tap(*m, 0x3F0, 0x3F7);
        run_program(*m, {});
        pc::MachineScope scope(*m);
        EXPECT_EQ(screen_has("This DOS session is running under OS/2"), !shift);
        EXPECT_FALSE(screen_has("WARNING"));
        EXPECT_EQ(count_byte(tap.writes_to(0x3F5), 0x07) > 0, shift) << "shift " << shift;
    }
}

TEST(Warnings, Os2GoesOnOnlyWithEnter) {
    struct Case {
        std::uint16_t key;
        bool stops;
    };
    for (Case c : {Case{K_ENTER, false}, Case{K_ESC, true}, Case{K('Y'), true}, Case{K_F1, true}}) {
        pc::MachineOptions o = standard_options();
        o.os2 = true;
        auto m = make_machine(o);
        m->set_bda(0x94, 0x55);
        FarPtr vector_before = m->vector(0x0E);
        PortTap tap(*m, 0x3F0, 0x3F7);
        // Enter is used up by the warning, so that run goes on and is cut off at a later key wait,
        // which reads as not ended by the program. The other keys end it before the controller's
        // rate or the BIOS cells are written.
        ProgramRun r = run_program(*m, {c.key});
        EXPECT_EQ(r.ended_by_program, c.stops) << std::hex << c.key;
        EXPECT_EQ(count_byte(tap.writes_to(0x3F5), 0x07) > 0, !c.stops);
        if (c.stops) {
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(m->bda(0x94), 0x55) << "no write-back after an OS/2 stop";
            EXPECT_TRUE(tap.writes_to(0x3F7).empty());
            EXPECT_EQ(m->vector(0x0E).off, vector_before.off);
        }
    }
}

// The pairs 13312 and 13311 sit on either side of 13 * 1024, and 11263 is one byte short of 11 KB
// for a type 2 drive. The last two cases repeat the first one's small buffer on processors below
// the 386, where no warning is due. The product number decides just the extra QEMM advice.
TEST(Warnings, SmallDmaBufferAgainstTheDriveTypes) {
    struct Case {
        std::uint32_t bytes;
        std::uint16_t product;
        int type;
        int cpu;
        bool shown, qemm;
    };
    // The threshold is 13 KB for a 1.44 MB drive and 26 KB from type 5 on; a buffer at or
    // above it gives no warning.
    const Case cases[] = {
        {16384, 0x5145, 6, 386, true, true},
        {16384, 0x0001, 5, 386, true, false},
        {16384, 0x5145, 4, 386, false, false},
        {16384, 0x5145, 3, 386, false, false},
        {16384, 0x5145, 2, 386, false, false},
        {11263, 0x5145, 2, 386, true, true},
        {13312, 0x5145, 4, 386, false, false},
        {13311, 0x5145, 4, 386, true, true},
        {65536, 0x5145, 6, 386, false, false},
        {16384, 0x5145, 6, 286, false, false},
        {16384, 0x5145, 6, 8086, false, false},
    };
    for (const Case& c : cases) {
        pc::MachineOptions o = standard_options();
        o.drive[0].type = c.type;
        // The standard medium is taken out, so the type is all that varies about the drive.
        o.drive[0].medium.kind = pc::MediumSpec::Kind::NONE;
        o.vds_bytes = c.bytes;
        o.vds_product = c.product;
        o.cpu = c.cpu;
        auto m = make_machine(o);
        run_program(*m, {});
        pc::MachineScope scope(*m);
        std::string what = std::to_string(c.bytes) + " type " + std::to_string(c.type);
        EXPECT_EQ(screen_has("WARNING"), c.shown) << what;
        EXPECT_EQ(screen_has("With your EMM (QEMM) you can add,  if"), c.qemm) << what;
        // The text checked here has its numbers written out, 16384 / 1024 = 16, so it fits the
        // cases with that size alone.
        if (c.bytes == 16384 && c.shown) {
            EXPECT_TRUE(screen_has("only 16384 bytes (16 Kb)."));
        }
    }
}

// The first key opens the question and the second answers it. With K_AHEAD, Enter enters the
// buffer together with ESC, before the question is shown; it must be thrown away, leaving the
// question waiting when the keys run out.
TEST(ExitQuestion, OnlyEnterOrAltXEnds) {
    struct Case {
        std::vector<std::uint16_t> keys;
        bool ends;
    };
    const Case cases[] = {
        {{K_ESC, K_ENTER}, true},
        {{K_ESC, K_ALT_X}, true},
        {{K_ESC, K_ESC}, false},
        {{K_ESC, K('s')}, false},
        {{K_ESC, K_AHEAD, K_ENTER}, false},  // typed ahead: flushed, not an answer
    };
    for (const Case& c : cases) {
        auto m = make_machine(standard_options());
        // A separate machine run without keys supplies the untouched main screen to compare with.
        run_program(*m, {});
        std::vector<std::string> main_screen;
        {
            pc::MachineScope scope(*m);
            for (int row = 1; row <= 25; ++row) main_screen.push_back(screen_row(row));
        }
        auto m2 = make_machine(standard_options());
        ProgramRun r = run_program(*m2, c.keys);
        EXPECT_EQ(r.ended_by_program, c.ends);
        pc::MachineScope scope(*m2);
        // Three entries occur just in the typed-ahead case, where the question must still be up.
        if (c.keys.size() == 3) {
            EXPECT_TRUE(screen_has("Are you sure you want to exit?"));
        }
        // A refused question must put back the characters it covered. The saved rows count from 0
        // and screen rows from 1, hence row - 1; colours are not compared.
        if (!c.ends && c.keys.size() == 2) {
            for (int row = 1; row <= 25; ++row) EXPECT_EQ(screen_row(row), main_screen[row - 1]) << row;
        }
    }
}

TEST(ExitQuestion, KeyNameColoursByVideoMode) {
    struct Case {
        int mode;
        std::uint8_t attr;
    };
    for (Case c : {Case{3, 0xF6}, Case{7, 0x70}}) {
        pc::MachineOptions o = standard_options();
        o.video_mode = c.mode;
        auto m = make_machine(o);
        run_program(*m, {K_ESC});
        pc::MachineScope scope(*m);
        EXPECT_NE(screen_row(13).find("Press ENTER key to confirm"), std::string::npos);
        // Columns 37 to 41 are five cells, the length of ENTER. In mode 3 their F6h is the
        // surrounding 6Fh with foreground and background exchanged.
        for (int col = 37; col < 42; ++col) EXPECT_EQ(screen_attr(col, 13), c.attr) << "mode " << c.mode;
        // Bit 7 is masked off, so 6Fh and EFh both pass.
        EXPECT_EQ(screen_attr(36, 13) & 0x7F, 0x6F);
    }
}

// Rows 4 to 16 are 13 rows; less the empty rows 8 and 13, that leaves the eleven lines. Offsets
// into a row string count from 0, so substr(4, ...) starts at column 5.
TEST(Help, ElevenLinesWithEmptyRowsBetweenParagraphs) {
    auto m = make_machine(standard_options());
    run_program(*m, {K_F1});
    pc::MachineScope scope(*m);
    EXPECT_EQ(screen_row(4).substr(4, 71), "  The  direct  access  to  diskette drive controller can leave it in an");
    EXPECT_EQ(screen_row(16).substr(4, 68), "If you have problems after exiting to DOS, remove & insert the disk.");
    EXPECT_EQ(screen_row(8).substr(3, 73), std::string(73, ' '));
    EXPECT_EQ(screen_row(13).substr(3, 73), std::string(73, ' '));
}

// 0800h paragraphs of 16 bytes are 32 KB. No key is supplied, so ending by itself also shows that
// the program does not wait for one after the failure. The 55h left in cell 94h shows that the
// exit skipped the write-back of positions.
TEST(Memory, TooLittleForTheBlockEndsBeforeTheControllerIsTouched) {
    pc::MachineOptions o = standard_options();
    o.free_paragraphs = 0x0800;
    auto m = make_machine(o);
    m->set_bda(0x94, 0x55);
    FarPtr vector_before = m->vector(0x0E);
    PortTap tap(*m, 0x3F0, 0x3F7);
    ProgramRun r = run_program(*m, {});
    EXPECT_TRUE(r.ended_by_program);
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(tap.log.empty());
    EXPECT_EQ(m->bda(0x94), 0x55);
    EXPECT_EQ(m->vector(0x0E).seg, vector_before.seg);
    EXPECT_EQ(m->vector(0x0E).off, vector_before.off);
}

TEST(Memory, TheMessageIsLeftUpForTwoSecondsInTheLanguage) {
    struct Case {
        const char* country;
        const char* text;
    };
    for (Case c : {Case{"34", "Memoria insuficiente para DISKLENS"}, Case{"1", "Insufficient memory for DISKLENS"}}) {
        const std::string path = scratch::case_dir("log") + "/screen.log";
        RunResult r = run_disklens({"--country", c.country, "--free-memory", "1000:800",
                                    "--screen-log", path, "--keys", ""});
        std::ifstream in(path);
        std::stringstream log;
        log << in.rdbuf();
        EXPECT_EQ(r.status, 1);
        const std::string text = log.str();
        // A search backwards from position 0 can match just at the very start, so this checks that
        // the log begins with a screen heading.
        ASSERT_EQ(text.rfind("--- t=", 0), 0u) << text.substr(0, 40);
        // The wait is logged in milliseconds, so 2000 is the two seconds.
        EXPECT_NE(text.find(" wait 2000\n"), std::string::npos);
        // Row 12 from column 24.
        EXPECT_NE(text.find(std::string(23, ' ') + c.text), std::string::npos) << c.country;
    }
}

}  // namespace
