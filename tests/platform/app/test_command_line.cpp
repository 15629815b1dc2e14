// The command line: the split into machine options and the DOS command tail, defaults, and
// one clear line with status 2 for every bad option or value.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/app/command_line.h"
#include "platform/app/key_script.h"
#include "platform/app/run.h"
#include "platform/media/standard_layouts.h"
#include "support/scratch.h"

namespace {

// For arguments that must parse. EXPECT is used because ASSERT returns without a value and cannot
// stand in a function that returns one, so after a failure the caller still gets the partly filled
// result.
pc::Invocation parse(std::vector<std::string> args) {
    pc::Invocation inv;
    std::string error;
    EXPECT_TRUE(pc::parse_command_line(args, &inv, &error)) << error;
    return inv;
}

TEST(CommandLine, DefaultsAndTheDosCommandTail) {
    // Only the country and the keys are set here, so the other values checked are defaults: a
    // 1.44M diskette in drive A, no drive B, DOS 6.22 and multiplex number E0h.
    pc::Invocation inv = parse({"--country", "34", "/I", "--keys", "x"});
    const pc::MachineOptions& o = inv.options;
    EXPECT_TRUE(o.drive[0].fitted);
    EXPECT_EQ(o.drive[0].type, 0);  // fitted from the medium when the machine is built
    EXPECT_EQ(o.drive[0].medium.builtin, "1440");
    EXPECT_FALSE(o.drive[1].fitted);
    EXPECT_EQ(o.country, 34);
    EXPECT_EQ(o.dos_major, 6);
    EXPECT_EQ(o.dos_minor, 22);
    EXPECT_EQ(o.k4_mux, 0xE0);
}

// Machine options anywhere before "--"; every other argument, in order, and all after "--"
// are the program's.
TEST(CommandLine, MachineOptionsAnywhereBeforeTheDoubleDash) {
    // `tail` is the argument list the program gets and `typed` the whole DOS command line. In the
    // last case "x y" is a single argument but reaches the program as two, as DOS would split it.
    // That case also shows that a lone "-" after --keys is its value. After "--", even --keys goes
    // to the program unread.
    struct Case {
        std::vector<std::string> args;
        const char* keys;  // null: no --keys taken
        std::vector<std::string> tail;
        const char* typed;
    } cases[] = {
        {{"/I", "--keys", "x"}, "x", {"/I"}, "disklens /I"},
        {{"a", "--fast", "b", "--keys=y", "c"}, "y", {"a", "b", "c"}, "disklens a b c"},
        {{"--keys", "", "--", "--not-mine", "-h"}, "", {"--not-mine", "-h"}, "disklens --not-mine -h"},
        {{"/i", "--", "--keys", "z"}, nullptr, {"/i", "--keys", "z"}, "disklens /i --keys z"},
        {{"--keys", "-", "x y"}, "-", {"x", "y"}, "disklens x y"},
    };
    for (const Case& c : cases) {
        pc::Invocation inv = parse(c.args);
        SCOPED_TRACE(c.typed);
        // An empty key script is not the same as none: `--keys ""` must leave a value that is
        // empty, while without the option there must be no value at all.
        EXPECT_EQ(inv.options.keys.has_value(), c.keys != nullptr);
        // Both sides are tested so that a failure above does not lead to reading an absent value.
        if (c.keys && inv.options.keys) {
            EXPECT_EQ(*inv.options.keys, c.keys);
        }
        EXPECT_EQ(inv.options.program_args, c.tail);
        EXPECT_EQ(inv.options.command_line, c.typed);
    }
}

TEST(CommandLine, HelpAndVersion) {
    // Help must answer even when a program argument such as /I comes first.
    for (auto args : {std::vector<std::string>{"-h"}, {"--help"}, {"/I", "-h"}}) {
        RunResult r = run_disklens(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("--drive-a"), std::string::npos);
        EXPECT_NE(r.out.find("Every argument that is not a machine option"), std::string::npos);
        EXPECT_EQ(r.out.find("x 2"), std::string::npos) << "--convert's values named once";
        EXPECT_NE(r.out.find("--convert IN OUT "), std::string::npos);
    }
    RunResult v = run_disklens({"--version"});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, std::string("disklens ") + DISKLENS_VERSION + "\n");
    // An empty screen shows that --version answers without leaving a program screen behind.
    EXPECT_TRUE(v.screen.empty());
    // -h after "--" is the program's: its own usage text answers.
    RunResult dos = run_disklens({"--keys", "", "--", "-h"});
    EXPECT_EQ(dos.out.find("--drive-a"), std::string::npos);
}

TEST(CommandLine, MachineOptionsAreStored) {
    // Values may follow "=" or stand as the next argument, and naming a medium for drive B also
    // fits that drive.
    pc::Invocation inv = parse({"--drive-b=builtin:360", "--bios-type-a", "none", "--read-only-b",
                                "--dos", "3.3", "--vds", "16384:5145h", "--free-memory", "2000:1000",
                                "--cpu", "286", "--k4-mux", "C8h", "--equipment-drives", "1",
                                "--fdc", "765a"});
    const pc::MachineOptions& o = inv.options;
    EXPECT_TRUE(o.drive[1].fitted);
    EXPECT_TRUE(o.drive[1].read_only);
    // "none" is stored as -1, which keeps it apart from 0, the value of a drive type that was not
    // given.
    EXPECT_EQ(o.drive[0].bios_answer, -1);
    EXPECT_EQ(o.dos_major, 3);
    // The minor version is kept as two digits, so 3.3 means 3.30 and is stored as 30, just as 6.22
    // is stored as 22.
    EXPECT_EQ(o.dos_minor, 30);
    EXPECT_EQ(o.vds_bytes, 16384u);
    EXPECT_EQ(o.vds_product, 0x5145);
    // Both parts of --free-memory are hexadecimal without a suffix: first segment 2000h, then
    // 1000h paragraphs.
    EXPECT_EQ(o.free_first_segment, 0x2000);
    EXPECT_EQ(o.free_paragraphs, 0x1000u);
    EXPECT_EQ(o.cpu, 286);
    EXPECT_EQ(o.k4_mux, 0xC8);
    EXPECT_EQ(o.equipment_drives, 1);
    EXPECT_EQ(o.fdc, pc::FdcFamily::UPD765A);
    // Parsing no arguments gives the other controller, which proves that the value above came from
    // the option and not from the default.
    EXPECT_EQ(parse({}).options.fdc, pc::FdcFamily::I82077AA);
}

// The option table is built once and reused: a parse sees nothing of the one before,
// whether that one succeeded or failed half-way.
TEST(CommandLine, AParseStartsFromTheDefaults) {
    // The first two lists parse different groups of options. The third sets several and then ends
    // in an unknown one, so it fails after values have already been taken. An option added to the
    // table needs a place here and a check below to be covered.
    const std::vector<std::vector<std::string>> before = {
        {"--drive-b=builtin:360", "--read-only-a", "--shift", "--cpu", "286", "--k4-mux", "C8h", "--dos", "3.3",
         "--fdc", "765a", "--keys", "x", "--screen-out", "s.txt", "--fast", "--convert", "a.hfe", "b.img", "--force"},
        {"--image-info", "a.hfe", "--json", "--disk-map", "m.png"},
        {"--shift", "--os2", "--type-b", "3", "--no-such-option"},
    };
    for (const auto& args : before) {
        pc::Invocation first;
        std::string error;
        (void)pc::parse_command_line(args, &first, &error);
        // A new Invocation is used, so anything left over could only come from state kept inside
        // the parser.
        const pc::Invocation inv = parse({});
        const pc::MachineOptions& o = inv.options;
        EXPECT_FALSE(o.drive[0].read_only) << args[0];
        EXPECT_FALSE(o.drive[1].fitted) << args[0];
        EXPECT_EQ(o.drive[0].type, 0) << args[0];
        EXPECT_FALSE(o.shift || o.os2 || o.fast) << args[0];
        EXPECT_EQ(o.cpu, 386) << args[0];
        EXPECT_EQ(o.k4_mux, 0xE0) << args[0];
        // Both version parts are checked in one number: 6 * 100 + 22 = 622.
        EXPECT_EQ(o.dos_major * 100 + o.dos_minor, 622) << args[0];
        EXPECT_EQ(o.fdc, pc::FdcFamily::I82077AA) << args[0];
        EXPECT_FALSE(o.keys.has_value() || inv.keys_given) << args[0];
        EXPECT_TRUE(o.screen_out.empty()) << args[0];
        EXPECT_TRUE(inv.convert.empty()) << args[0];
        EXPECT_FALSE(inv.force || inv.json) << args[0];
        EXPECT_TRUE(inv.image_info_paths.empty() && inv.image_info.empty() && inv.disk_map.empty()) << args[0];
    }
}

TEST(CommandLine, ConversionOptionsAndTheRawFormat) {
    pc::Invocation inv = parse({"--convert", "a.hfe", "b.img", "--force", "--check", "--raw-format", "1.72M"});
    EXPECT_TRUE(inv.force);
    EXPECT_TRUE(inv.check);
    // The preference is not part of the Invocation; parsing stores it for the whole process. The
    // assertion stops the test before a null pointer is used for the name.
    ASSERT_TRUE(pc::preferred_raw_geometry());
    EXPECT_STREQ(pc::preferred_raw_geometry()->name, "1.72M");
    // 1763328 bytes are 1722 * 1024, the size to which the 1.72M preference applies.
    EXPECT_EQ(pc::geometry_for_image_size(1763328), pc::preferred_raw_geometry());
    EXPECT_STREQ(pc::geometry_for_image_size(1474560)->name, "1.44M");  // other sizes as before
    // Clears the process-wide preference, which would otherwise carry over into later tests.
    pc::prefer_raw_geometry(nullptr);
}

TEST(CommandLine, BadOptionsGiveOneLineAndStatus2) {
    // Several values lie just outside a limit: BFh is one below C0h, which the K4 runs accept, and
    // 600001 is one above the longest wait used in the pipe test. 9000:2000 ends at segment B000h,
    // beyond the 640 KB that end at A000h. /dev/zero never ends, so reading a key file must have a
    // size limit, and "/" can be opened but is a directory.
    const std::vector<std::vector<std::string>> bad = {
        {"--no-such-option"},       {"--type-a", "7"},          {"--type-b", "x"},
        {"--drive-a", "builtin:9"}, {"--dos", "six"},           {"--cpu", "68000"},
        {"--k4-mux", "BFh"},        {"--free-memory", "2000"},  {"--free-memory", "9000:2000"},
        {"--vds", "big"},           {"--keys", "<Nope>"},       {"--keys", "<after:x>a"},
        {"--keys-file", "/nonexistent/keys"}, {"--drive-a", "/nonexistent/disk.img", "--keys", ""},
        {"--country"},              {"--fdc", "8272"},          {"--raw-format", "1.73M"},
        // Empty values, signs, blanks and spellings no help text gives.
        {"--type-a", ""},           {"--country", ""},          {"--drive-a", ""},
        {"--save-a", ""},           {"--screen-out", ""},       {"--cpu", "486"},
        {"--country", "+4"},        {"--rows", " 25"},          {"--codepage", "-437"},
        {"--keys", "<after:600001>a"}, {"--keys", "<after:99999999999999999999>a"},
        {"--keys", "<after:+5>a"},  {"--save-a", "out.xyz"},    {"--save-a", "noextension"},
        {"--keys-file", "/dev/zero"}, {"--keys-file", "/"},
    };
    for (const auto& args : bad) {
        RunResult r = run_disklens(args);
        EXPECT_EQ(r.status, 2) << args[0];
        // Exactly one line break means one message: neither a silent failure nor a usage text
        // printed after the error.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(r.screen.empty());
    }
}

TEST(CommandLine, HelpListsOptionsWithDefaults) {
    RunResult r = run_disklens({"--help"});
    EXPECT_EQ(r.status, 0);
    // Besides option names, the list holds default values as a user would type them, such as E0h
    // and 6.22, so a changed default must show up in the help too.
    for (const char* s : {"--drive-a", "builtin:1440", "--free-memory", "--k4-mux", "E0h", "6.22", "--keys"})
        EXPECT_NE(r.out.find(s), std::string::npos) << s;
}

TEST(CommandLine, CountryFromTheLocale) {
    struct Case {
        const char* lang;
        int country;
    } cases[] = {{"es_ES.UTF-8", 34}, {"es_AR.UTF-8", 54}, {"en_US.UTF-8", 1}, {"C", 1}};
    const char* saved_all = std::getenv("LC_ALL");
    // Copied because changing the environment may invalidate the pointer from getenv. From here on
    // the pointer only tells whether the variable was set.
    std::string saved = saved_all ? saved_all : "";
    // LC_ALL takes precedence over LANG, so it must be gone for the LANG cases to have an effect.
    unsetenv("LC_ALL");
    for (const Case& c : cases) {
        setenv("LANG", c.lang, 1);
        EXPECT_EQ(pc::country_from_locale(), c.country) << c.lang;
    }
    // Now the two disagree, and the country must follow LC_ALL: 34 rather than the 1 that "C"
    // gives.
    setenv("LC_ALL", "es_ES.UTF-8", 1);
    setenv("LANG", "C", 1);
    EXPECT_EQ(pc::country_from_locale(), 34);
    // A variable that was unset before is unset again, since setting it to an empty text would not
    // be the same.
    if (saved_all) setenv("LC_ALL", saved.c_str(), 1);
    else unsetenv("LC_ALL");
}

}  // namespace

namespace {
// Reads in binary and in blocks, so line breaks and zero bytes come through unchanged. A file that
// cannot be opened gives an empty text, the same as an empty file, so callers that need contents
// must check for them.
std::string slurp_file(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::string s;
    if (!f) return s;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
}
}  // namespace

// "-" is standard output; the program's own output then moves to standard error.
TEST(CommandLine, DashIsStandardOutput) {
    std::string dir = scratch::case_dir("dash");
    std::string out = dir + "/dash.out", err = dir + "/dash.err", file = dir + "/dash.screen";
    // Every run overwrites both output files, so each result must be read before the next run. The
    // argument x makes the program print its usage text, and the empty key script means no keys
    // are typed.
    auto run = [&](const std::string& opts) {
        std::string cmd = std::string(DISKLENS_BINARY) + " x --keys '' " + opts + " >" + out + " 2>" + err;
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    };
    // This run sets the reference: the screen goes to its own file and the usage text stays on
    // standard output. The later runs must give the same two texts in other places.
    run("--screen-out " + file);
    std::string usage = slurp_file(out);  // what the program prints for an unknown argument
    ASSERT_FALSE(usage.empty());
    std::string screen = slurp_file(file);
    ASSERT_EQ(std::count(screen.begin(), screen.end(), '\n'), 25);

    run("--screen-out -");
    EXPECT_EQ(slurp_file(out), screen);
    EXPECT_EQ(slurp_file(err), usage);

    // With both dumps on standard output the screen comes first and the attributes follow, 25
    // lines each, hence 50.
    run("--screen-out - --attrs-out -");
    std::string both = slurp_file(out);
    EXPECT_EQ(both.substr(0, screen.size()), screen);
    EXPECT_EQ(std::count(both.begin(), both.end(), '\n'), 50);
    EXPECT_EQ(slurp_file(err), usage);

    // The trace goes out as the run goes, before the dumps.
    auto shell = [](const std::string& cmd) { EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd; };
    // Key 5 is used without x so that the run reaches the disk controller. The screen is saved
    // again because it differs from the one above.
    shell(std::string(DISKLENS_BINARY) + " --keys 5 --screen-out " + file + " >/dev/null 2>&1");
    screen = slurp_file(file);
    shell(std::string(DISKLENS_BINARY) + " --keys 5 --trace - --screen-out - >" + out + " 2>" + err);
    std::string traced = slurp_file(out);
    EXPECT_NE(traced.find("3F2h out"), std::string::npos);
    // Must hold before the subtraction below, which is unsigned and would wrap if the trace were
    // shorter than the screen.
    ASSERT_GT(traced.size(), screen.size());
    EXPECT_EQ(traced.substr(traced.size() - screen.size()), screen);
    // Treating "-" as an ordinary name would have created such a file in the working directory.
    EXPECT_EQ(access("-", F_OK), -1) << "no file named -";
}

TEST(CommandLine, KeysFileIsReadToItsEndFromAPipe) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string script = std::string(40000, 'a') + "<after:600000><Esc>";
    // The writer has its own thread because write blocks while the pipe is full, and the reading
    // only starts further down in this thread.
    std::thread writer([&] {  // more than a pipe holds: the reader must keep reading
        std::size_t done = 0;
        while (done < script.size()) {
            // write may take only part of the data, so `done` counts what has gone and the next
            // pass goes on from there.
            ssize_t n = write(fds[1], script.data() + done, script.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        // Closing the write end is what gives the reader its end of file; without it the parser
        // would wait forever.
        close(fds[1]);
    });
    pc::Invocation inv;
    std::string error;
    bool ok = pc::parse_command_line({"--keys-file", "/dev/fd/" + std::to_string(fds[0])}, &inv, &error);
    // The thread is joined before any ASSERT, because an early return would destroy a thread still
    // joinable and end the whole test program.
    writer.join();
    close(fds[0]);
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(inv.options.keys, script);
    std::vector<pc::ScriptItem> items;
    // The script must also be valid as keys: a wait of 600000 is accepted, while the list of bad
    // options has 600001 refused.
    EXPECT_TRUE(pc::parse_key_script(script, &items, &error)) << error;
}
