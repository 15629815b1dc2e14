// The command line: the split into machine options and the DOS command tail, defaults, and
// one clear line with status 2 for every bad option or value.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/app/command_line.h"
#include "platform/app/key_script.h"
#include "platform/app/run.h"
#include "platform/media/standard_layouts.h"
#include "support/scratch.h"

namespace {

// Stands in for the real entry with arguments that do not include the program's name. A refused
// parse marks the test failed and shows the error, but the function still returns what was filled
// in, so the caller's checks run on and add their own failures.
pc::Invocation parse(std::vector<std::string> args) {
    pc::Invocation inv;
    std::string error;
    EXPECT_TRUE(pc::parse_command_line(args, &inv, &error)) << error;
    return inv;
}

TEST(CommandLine, DefaultsAndTheDosCommandTail) {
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
    // The third row keeps an empty script apart from none at all: "" is a script that was given,
    // null means the option was not. In the fourth row "--" itself is dropped and the --keys after
    // it goes to the program. In the last row the single argument "x y" reaches the program as
    // two, because a DOS tail is one line split at blanks.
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
        // Both sides are turned into a yes or no first. This check does not stop the test, so the
        // next line asks again before it reads the optional.
        EXPECT_EQ(inv.options.keys.has_value(), c.keys != nullptr);
        if (c.keys && inv.options.keys) {
            EXPECT_EQ(*inv.options.keys, c.keys);
        }
        EXPECT_EQ(inv.options.program_args, c.tail);
        EXPECT_EQ(inv.options.command_line, c.typed);
    }
}

TEST(CommandLine, HelpAndVersion) {
    // The first element spells out its type because a bare braced list gives auto nothing to
    // deduce from; the others then convert to it. The last row shows that -h is still the
    // machine's when a program argument stands in front of it.
    for (auto args : {std::vector<std::string>{"-h"}, {"--help"}, {"/I", "-h"}}) {
        RunResult r = run_disklens(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("--drive-a"), std::string::npos);
        EXPECT_NE(r.out.find("Every argument that is not a machine option"), std::string::npos);
        // --convert takes two values and the help names them IN OUT, so a repeat count such as "x
        // 2" must not appear as well.
        EXPECT_EQ(r.out.find("x 2"), std::string::npos) << "--convert's values named once";
        EXPECT_NE(r.out.find("--convert IN OUT "), std::string::npos);
    }
    RunResult v = run_disklens({"--version"});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, std::string("disklens ") + DISKLENS_VERSION + "\n");
    // An empty screen shows that no screen dump came with the version line.
    EXPECT_TRUE(v.screen.empty());
    // -h after "--" is the program's: its own usage text answers.
    RunResult dos = run_disklens({"--keys", "", "--", "-h"});
    EXPECT_EQ(dos.out.find("--drive-a"), std::string::npos);
}

TEST(CommandLine, MachineOptionsAreStored) {
    // The first option uses the = form and the others take their value from the next argument, so
    // both ways of giving a value are covered in one parse.
    pc::Invocation inv = parse({"--drive-b=builtin:360", "--bios-type-a", "none", "--read-only-b",
                                "--dos", "3.3", "--vds", "16384:5145h", "--free-memory", "2000:1000",
                                "--cpu", "286", "--k4-mux", "C8h", "--equipment-drives", "1",
                                "--fdc", "765a"});
    const pc::MachineOptions& o = inv.options;
    EXPECT_TRUE(o.drive[1].fitted);
    EXPECT_TRUE(o.drive[1].read_only);
    EXPECT_EQ(o.drive[0].bios_answer, -1);
    EXPECT_EQ(o.dos_major, 3);
    // The minor version is kept in hundredths: "3.3" becomes 3 and 30, as "6.22" becomes 6 and 22.
    // Storing 3 here would mean version 3.03.
    EXPECT_EQ(o.dos_minor, 30);
    EXPECT_EQ(o.vds_bytes, 16384u);
    // The two parts around the colon follow different rules: the size 16384 is decimal, and the
    // product number 5145h is hexadecimal by its h suffix.
    EXPECT_EQ(o.vds_product, 0x5145);
    // Both halves of --free-memory are hexadecimal without a suffix. 2000:1000 is a block that
    // starts at segment 2000h and holds 1000h paragraphs of 16 bytes, which is 64 KB.
    EXPECT_EQ(o.free_first_segment, 0x2000);
    EXPECT_EQ(o.free_paragraphs, 0x1000u);
    EXPECT_EQ(o.cpu, 286);
    EXPECT_EQ(o.k4_mux, 0xC8);
    EXPECT_EQ(o.equipment_drives, 1);
    EXPECT_EQ(o.fdc, pc::FdcFamily::UPD765A);
    EXPECT_EQ(parse({}).options.fdc, pc::FdcFamily::I82077AA);
}

// The option table is built once and reused: a parse sees nothing of the one before,
// whether that one succeeded or failed half-way.
TEST(CommandLine, AParseStartsFromTheDefaults) {
    // Between them the rows move the fields checked below off their defaults. The last row has
    // --shift, --os2 and --type-b ahead of an unknown option, so those may already have been
    // stored when the parse gives up.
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
        // The new Invocation is filled from no arguments at all, so any value that differs from a
        // default must have come from the parse before it. The args[0] in each message tells which
        // row left it behind.
        const pc::Invocation inv = parse({});
        const pc::MachineOptions& o = inv.options;
        EXPECT_FALSE(o.drive[0].read_only) << args[0];
        EXPECT_FALSE(o.drive[1].fitted) << args[0];
        EXPECT_EQ(o.drive[0].type, 0) << args[0];
        EXPECT_FALSE(o.shift || o.os2 || o.fast) << args[0];
        EXPECT_EQ(o.cpu, 386) << args[0];
        EXPECT_EQ(o.k4_mux, 0xE0) << args[0];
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
    // Stops the test on null, since the next line reads through the pointer. The preferred format
    // is found through a function of its own and not in the Invocation.
    ASSERT_TRUE(pc::preferred_raw_geometry());
    EXPECT_STREQ(pc::preferred_raw_geometry()->name, "1.72M");
    // 1763328 bytes is 82 cylinders x 2 heads x 21 sectors x 512 bytes. An image of that size must
    // now give the very geometry object that was preferred, so pointers are compared and not
    // names.
    EXPECT_EQ(pc::geometry_for_image_size(1763328), pc::preferred_raw_geometry());
    EXPECT_STREQ(pc::geometry_for_image_size(1474560)->name, "1.44M");  // other sizes as before
    // The preference outlives the Invocation that set it. Without this reset, later tests in the
    // same process would look up image sizes under it.
    pc::prefer_raw_geometry(nullptr);
}

TEST(CommandLine, BadOptionsGiveOneLineAndStatus2) {
    // Several rows sit just outside a limit. BFh is one below C0h, and 600001 is one above the
    // longest <after:> delay that the pipe test further down accepts. 9000:2000 would end at
    // segment B000h, past the A000h where conventional memory ends. The twenty nines do not fit in
    // 64 bits. /dev/zero has no end, so a reader that waits for one would hang the test.
    const std::vector<std::vector<std::string>> bad = {
        {"--no-such-option"},       {"--type-a", "7"},          {"--type-b", "x"},
        {"--drive-a", "builtin:9"}, {"--dos", "six"},           {"--cpu", "68000"},
        {"--k4-mux", "BFh"},        {"--free-memory", "2000"},  {"--free-memory", "9000:2000"},
        {"--vds", "big"},           {"--keys", "<Nope>"},       {"--keys", "<after:x>a"},
        {"--keys-file", "/nonexistent/keys"}, {"--drive-a", "/nonexistent/disk.img", "--keys", ""},
        {"--country"},              {"--fdc", "8272"},          {"--raw-format", "1.73M"},
        {"--image-info", "a", "--memory", "15"}, {"--image-info", "a", "--memory", "1G"},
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
        // Exactly one newline means one complete line: neither a missing line end nor a second
        // line of explanation gets through.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(r.screen.empty());
    }
}

TEST(CommandLine, HelpListsOptionsWithDefaults) {
    RunResult r = run_disklens({"--help"});
    EXPECT_EQ(r.status, 0);
    // E0h, 6.22 and builtin:1440 are the same defaults that the first test reads from a parse with
    // none of those options, so a changed default has to change in the help and in both tests.
    for (const char* s : {"--drive-a", "builtin:1440", "--free-memory", "--k4-mux", "E0h", "6.22", "--keys"})
        EXPECT_NE(r.out.find(s), std::string::npos) << s;
}

TEST(CommandLine, CountryFromTheLocale) {
    // The region decides the country, not the language: es_ES gives 34 and es_AR gives 54. A
    // locale without a region, such as C, falls back to 1.
    struct Case {
        const char* lang;
        int country;
    } cases[] = {{"es_ES.UTF-8", 34}, {"es_AR.UTF-8", 54}, {"en_US.UTF-8", 1}, {"C", 1}};
    const char* saved_all = std::getenv("LC_ALL");
    // The text is copied at once because changing the environment may invalidate the pointer from
    // getenv. Afterwards saved_all is tested only for null, which tells an unset variable from one
    // set to nothing.
    std::string saved = saved_all ? saved_all : "";
    // LC_ALL takes precedence over LANG, so a value from the tester's shell would hide each LANG
    // set in the loop. The last check uses that same precedence: LC_ALL says Spain, LANG says C,
    // and 34 must win.
    unsetenv("LC_ALL");
    for (const Case& c : cases) {
        setenv("LANG", c.lang, 1);
        EXPECT_EQ(pc::country_from_locale(), c.country) << c.lang;
    }
    setenv("LC_ALL", "es_ES.UTF-8", 1);
    setenv("LANG", "C", 1);
    EXPECT_EQ(pc::country_from_locale(), 34);
    if (saved_all) setenv("LC_ALL", saved.c_str(), 1);
    else unsetenv("LC_ALL");
}

}  // namespace

namespace {
// A file that cannot be opened reads as an empty string, the same as an empty file. Tests that
// compare two results therefore check first that one of them has content.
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
    // Runs the built program through the shell with its two streams in separate files, which each
    // run overwrites. The fixed x is an argument the program does not know, so it prints its usage
    // text, and '' is an empty key script. A result of 0 from system means a normal exit with
    // status 0.
    auto run = [&](const std::string& opts) {
        std::string cmd = std::string(DISKLENS_BINARY) + " x --keys '' " + opts + " >" + out + " 2>" + err;
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    };
    run("--screen-out " + file);
    std::string usage = slurp_file(out);  // what the program prints for an unknown argument
    // Usage and screen become the reference for the runs below, so an empty usage text must stop
    // the test: comparing nothing with nothing would pass.
    ASSERT_FALSE(usage.empty());
    std::string screen = slurp_file(file);
    ASSERT_EQ(std::count(screen.begin(), screen.end(), '\n'), 25);

    run("--screen-out -");
    EXPECT_EQ(slurp_file(out), screen);
    EXPECT_EQ(slurp_file(err), usage);

    run("--screen-out - --attrs-out -");
    // Both dumps share standard output: the 25 lines of text come first and the 25 lines of
    // attributes after them, 50 in all.
    std::string both = slurp_file(out);
    EXPECT_EQ(both.substr(0, screen.size()), screen);
    EXPECT_EQ(std::count(both.begin(), both.end(), '\n'), 50);
    EXPECT_EQ(slurp_file(err), usage);

    // The trace goes out as the run goes, before the dumps.
    auto shell = [](const std::string& cmd) { EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd; };
    shell(std::string(DISKLENS_BINARY) + " --keys 5 --screen-out " + file + " >/dev/null 2>&1");
    // The script is now 5 and the x is gone, so the screen differs from the one above and the
    // reference has to be taken again before the trace run.
    screen = slurp_file(file);
    shell(std::string(DISKLENS_BINARY) + " --keys 5 --trace - --screen-out - >" + out + " 2>" + err);
    std::string traced = slurp_file(out);
    EXPECT_NE(traced.find("3F2h out"), std::string::npos);
    // Guards the subtraction on the next line. With a shorter output the unsigned difference would
    // wrap to a huge offset and substr would throw.
    ASSERT_GT(traced.size(), screen.size());
    EXPECT_EQ(traced.substr(traced.size() - screen.size()), screen);
    // If "-" were taken as a plain name, the file would appear in the current directory, which the
    // shell commands share with this test.
    EXPECT_EQ(access("-", F_OK), -1) << "no file named -";
}

TEST(CommandLine, KeysFileIsReadToItsEndFromAPipe) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The delay of 600000 is the longest one accepted; 600001 is in the list of bad values. With
    // <Esc> behind it, a script cut short anywhere differs from the original.
    const std::string script = std::string(40000, 'a') + "<after:600000><Esc>";
    std::thread writer([&] {  // more than a pipe holds: the reader must keep reading
        std::size_t done = 0;
        // A write to a pipe may take just part of the data, so the loop goes on from the count
        // written so far.
        while (done < script.size()) {
            ssize_t n = write(fds[1], script.data() + done, script.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        // Closing the write end is what gives the reader its end of file. Left open, the parse
        // would wait for more and the join would not return.
        close(fds[1]);
    });
    pc::Invocation inv;
    std::string error;
    bool ok = pc::parse_command_line({"--keys-file", "/dev/fd/" + std::to_string(fds[0])}, &inv, &error);
    // The join comes before the ASSERT, which can leave the function: destroying a thread that is
    // still joinable terminates the process. The read end is closed after the join because a write
    // to a pipe without a reader raises SIGPIPE.
    writer.join();
    close(fds[0]);
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(inv.options.keys, script);
    std::vector<pc::ScriptItem> items;
    EXPECT_TRUE(pc::parse_key_script(script, &items, &error)) << error;
}

namespace {

// The counterpart of parse for arguments that must be refused. It returns the bare error text; the
// "disklens: " in front and the newline behind are added by a whole run.
std::string refusal(const std::vector<std::string>& args) {
    pc::Invocation inv;
    std::string error;
    EXPECT_FALSE(pc::parse_command_line(args, &inv, &error)) << args[0];
    return error;
}

// --opt= is --opt with an empty value: only the key script may be empty. A value option never
// takes the next option as its value (the = form gives a value that begins with --).
TEST(CommandLine, EmptyValuesAndValuesThatLookLikeOptions) {
    pc::Invocation inv = parse({"--keys=", "--screen-out=out.txt"});
    ASSERT_TRUE(inv.options.keys.has_value());
    EXPECT_EQ(*inv.options.keys, "");
    EXPECT_EQ(inv.options.screen_out, "out.txt");
    EXPECT_EQ(*parse({"--keys=--x"}).options.keys, "--x");
    EXPECT_EQ(parse({"--screen-out=--odd", "--keys", ""}).options.screen_out, "--odd");
    // The wording tells the user which form went wrong: "after the =" for --opt=, "given" with
    // empty quotes for a separate empty argument, and "is an option" where the next word is an
    // option and so was not taken as the value.
    struct Case {
        std::vector<std::string> args;
        const char* said;
    } cases[] = {
        {{"--drive-a=", "--keys", "5"}, "--drive-a needs a value after the =, MEDIUM: "},
        {{"--trace=", "--keys", ""}, "--trace needs a value after the =, FILE: "},
        {{"--drive-a", "", "--keys", "5"}, "--drive-a needs a value (given \"\"), MEDIUM: "},
        {{"--drive-a=", "--keys=5"}, "--drive-a needs a value after the ="},
        {{"--screen-out", "--keys", "x"}, "--screen-out needs a value (--keys is an option), FILE: "},
        {{"--keys"}, "--keys needs a value, SCRIPT: "},
        {{"--convert", "a.img", "--lossy", "b.hfe"}, "--convert needs two values (--lossy is an option), IN OUT: "},
    };
    for (const Case& c : cases) {
        const std::string said = refusal(c.args);
        // rfind with position 0 looks at the very start alone, so this means "begins with". The
        // text between this beginning and the closing help hint is left open.
        EXPECT_EQ(said.rfind(c.said, 0), 0u) << said;
        EXPECT_EQ(said.substr(said.size() - std::strlen(pc::SEE_HELP)), pc::SEE_HELP) << said;
    }
    // The whole run: the screen goes to the file named, with an empty script.
    const std::string out = scratch::case_dir("empty-keys") + "/out.txt";
    RunResult r = run_disklens({"--keys=", "--screen-out=" + out});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string written = slurp_file(out);
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 25) << "no " << out;
}

// With --image-info every word that is not an option is one more file or folder, wherever it
// stands; nothing given is dropped.
TEST(CommandLine, ImageInfoReportsEveryPathGiven) {
    // The second row has --summary straight after --image-info: it is not taken as the value, and
    // x.img further on fills that place. In the last row a word ahead of the option and the value
    // behind its = keep their order on the command line. After "--" even -h is a path.
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> paths;
    } cases[] = {
        {{"--image-info", "a.img", "--summary", "missing.img"}, {"a.img", "missing.img"}},
        {{"--image-info", "--summary", "x.img"}, {"x.img"}},
        {{"--image-info", "a", "--json", "--recursive", "b", "--", "--odd", "-h"}, {"a", "b", "--odd", "-h"}},
        {{"first", "--image-info=second", "third"}, {"first", "second", "third"}},
    };
    for (const Case& c : cases) {
        pc::Invocation inv = parse(c.args);
        EXPECT_EQ(inv.image_info_paths, c.paths) << c.args[1];
        // The paths must not turn up among the program's arguments as well, where such words go
        // without --image-info.
        EXPECT_TRUE(inv.options.program_args.empty());
    }
    // These rows cover options that do not go together, options that need another one, and a word
    // too many. Unlike in the tables of the neighbouring tests, just the beginning of the message
    // is checked.
    struct Refused {
        std::vector<std::string> args;
        const char* said;
    } refused[] = {
        {{"--image-info"}, "--image-info needs a value"},
        {{"--image-info", "--summary"}, "--image-info needs a value"},
        {{"--image-info", "a", "--keys", "x"}, "--keys does nothing with --image-info"},
        {{"--image-info", "a", "--convert", "b", "c"}, "--image-info and --convert: give one of them"},
        {{"--convert", "a", "b", "c"}, "--convert IN OUT: c is one argument too many"},
        {{"--convert", "a", "b", "--drive-a", "x"}, "--drive-a does nothing with --convert"},
        {{"--summary"}, "--summary goes with --image-info"},
        {{"--force"}, "--force goes with --convert"},
        {{"--raw-format", "720K"}, "--raw-format goes with --image-info or --convert"},
        {{"--memory", "512"}, "--memory goes with --image-info"},
    };
    for (const Refused& c : refused) {
        const std::string said = refusal(c.args);
        EXPECT_EQ(said.rfind(c.said, 0), 0u) << said;
    }
    // A file after a later option is reported, and a missing one fails the run.
    const std::string dir = scratch::case_dir("info-all");
    // A real run with an empty script supplies the valid image. If it fails there is nothing to
    // report on, so the test stops here.
    ASSERT_EQ(run_disklens({"--keys", "", "--save-a", dir + "/a.img", "--screen-out", "/dev/null"}).status, 0);
    RunResult r = run_disklens({"--image-info", dir + "/a.img", "--summary", dir + "/missing.img"});
    EXPECT_EQ(r.status, 2);
    // One summary line for each of the two paths: the missing file gets its line on standard
    // output too, in place of being skipped.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;
    EXPECT_NE(r.out.find(dir + "/missing.img: unreadable"), std::string::npos) << r.out;
}

// Every refusal is one line in the program's words: the option, the value, what is valid, and
// where the options are listed.
TEST(CommandLine, ErrorLinesNameTheOptionTheValueAndWhatIsValid) {
    // A value with a blank in it, such as " 25", is shown in quotes so that the blank can be seen;
    // plain values are shown bare. For an option given twice the message names both values, 3 and
    // 4.
    struct Case {
        std::vector<std::string> args;
        const char* said;
    } cases[] = {
        {{"--type-a", "9"}, "--type-a 9: out of range; give a BIOS drive type, 1-6"},
        {{"--type-b", "x"}, "--type-b x: not a number; give a BIOS drive type, 1-6"},
        {{"--rows", " 25"}, "--rows \" 25\": not a number; give 12-60"},
        {{"--k4-mux", "BFh"}, "--k4-mux BFh: out of range; give C0h-FFh"},
        {{"--free-memory", "9000:2000"}, "--free-memory 9000:2000: out of range; give FIRST-SEG:PARAGRAPHS"},
        {{"--drive-a", "builtin:9"}, "--drive-a builtin:9: no such built-in diskette; give an image file, blank"},
        {{"--cpu", "486"}, "--cpu 486: not a processor this machine has; give 8086, 286 or 386"},
        {{"--fdc", "8272"}, "--fdc 8272: no such controller; give 82077aa, 765a or host[:BASE]"},
        {{"--save-a", "-"}, "--save-a -: an image is saved to a file, not to standard output"},
        {{"--type-a", "3", "--type-a", "4"}, "--type-a given twice (3 and 4); give it once"},
        {{"--jsno"}, "--jsno: no such option; did you mean --json?"},
        {{"--no-such-option"}, "--no-such-option: no such option"},
        {{"--json=yes", "--image-info", "a"}, "--json takes no value (given --json=yes)"},
        {{"--keys", "a", "--keys-file", "k"}, "--keys and --keys-file: give one of them"},
    };
    for (const Case& c : cases) {
        const std::string said = refusal(c.args);
        EXPECT_EQ(said.rfind(c.said, 0), 0u) << said;
        EXPECT_EQ(said.substr(said.size() - std::strlen(pc::SEE_HELP)), pc::SEE_HELP) << said;
        // The text must hold no line end of its own, since the whole run adds one; the list of bad
        // options counts on exactly one newline per refusal.
        EXPECT_EQ(said.find('\n'), std::string::npos) << said;
    }
    // A key script's error names the option it came in.
    RunResult r = run_disklens({"--keys", "<Nope>"});
    EXPECT_EQ(r.err, std::string("disklens: --keys: unknown key <Nope>") + pc::SEE_HELP + "\n");
}

TEST(CommandLine, HelpFitsEightyColumnsWithEachDefaultOnItsOwnLine) {
    RunResult r = run_disklens({"--help"});
    std::istringstream in(r.out);
    int lines = 0, defaults = 0;
    // getline removes the line end, so size() is the width of the text itself and 80 is still
    // allowed.
    for (std::string line; std::getline(in, line); ++lines) {
        EXPECT_LE(line.size(), 80u) << line;
        if (line.find("default: ") != std::string::npos) {
            ++defaults;
            // The first character that is not a blank must be the start of "default: ", which
            // means nothing but indentation stands before it.
            EXPECT_EQ(line.find_first_not_of(' '), line.find("default: ")) << "a default on a line of its own: " << line;
        }
    }
    // These two minimums keep the loop honest: with empty or shortened help the checks inside it
    // would pass without having seen much.
    EXPECT_GT(lines, 50);
    EXPECT_GE(defaults, 15);
    for (const char* s : {"default: builtin:1440\n", "default: E0h\n", "default: 6.22\n", "--keys-file FILE"})
        EXPECT_NE(r.out.find(s), std::string::npos) << s;
}

// Returns what the command writes to standard output, byte for byte, so pictures come through as
// well. Standard error is not captured and the exit status is dropped; a command that cannot be
// started gives an empty string. pclose waits for the command to finish.
std::string run_shell(const std::string& cmd) {
    std::string out;
    std::FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// "-" is standard output for the pictures too, and standard input for --keys-file.
TEST(CommandLine, DashForThePicturesAndTheKeysFile) {
    const std::string bin = DISKLENS_BINARY, dir = scratch::case_dir("dash-all");
    const std::string png = run_shell(bin + " --keys 5 --png-out - 2>/dev/null");
    // Every PNG file starts with the byte 89h and the letters PNG. The escape ends before the P
    // because P is not a hexadecimal digit. Any text printed ahead of the picture would break this
    // match.
    EXPECT_EQ(png.substr(0, 4), "\x89PNG");
    EXPECT_EQ(access("-", F_OK), -1) << "no file named -";
    ASSERT_EQ(std::system((bin + " --keys '' --save-a " + dir + "/a.img --screen-out /dev/null").c_str()), 0);
    const std::string map = run_shell(bin + " --image-info " + dir + "/a.img --disk-map - 2>/dev/null");
    EXPECT_EQ(map.substr(0, 4), "\x89PNG");
    // Keys from standard input: the same screen as the same keys given on the command line.
    const std::string piped = run_shell("printf '8' | " + bin + " --keys-file - --screen-out -");
    const std::string given = run_shell(bin + " --keys 8 --screen-out -");
    EXPECT_EQ(piped, given);
    // Two empty or equally wrong outputs would also compare equal; this text shows that the key
    // really was acted on.
    EXPECT_NE(piped.find("Set buffer size"), std::string::npos);
}

// What the program prints is in the locale's character set, as the screen is.
TEST(CommandLine, ProgramTextInTheLocaleCharacterSet) {
    const std::string bin = DISKLENS_BINARY;
    const std::string c = run_shell("LC_ALL=C " + bin + " x --country 34 </dev/null");
    EXPECT_NE(c.find("Modulo avanzado de analisis"), std::string::npos) << c;
    // The cast matters where char is signed: bytes from 80h up would be negative there and pass
    // the comparison. An empty output would pass too, but the check above has already looked for
    // text.
    EXPECT_TRUE(std::all_of(c.begin(), c.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; }));
    // Same country and same arguments as the run above, so the locale alone decides whether the
    // accents are kept or replaced by plain letters.
    const std::string utf8 = run_shell("LC_ALL=C.UTF-8 " + bin + " x --country 34 </dev/null");
    EXPECT_NE(utf8.find("Módulo avanzado de análisis"), std::string::npos) << utf8;
}

}  // namespace
