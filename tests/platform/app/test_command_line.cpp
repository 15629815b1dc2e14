// The command line: the split into machine options and the DOS command tail, defaults, and
// one clear line with status 2 for every bad option or value.
#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

#include "platform/app/command_line.h"
#include "platform/app/key_script.h"
#include "platform/app/run.h"

namespace {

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
    EXPECT_EQ(o.drive[0].type, 4);
    EXPECT_EQ(o.drive[0].medium.builtin, "1440");
    EXPECT_FALSE(o.drive[1].fitted);
    EXPECT_EQ(o.country, 34);
    EXPECT_EQ(o.dos_major, 6);
    EXPECT_EQ(o.dos_minor, 22);
    EXPECT_EQ(o.k4_mux, 0xE0);
    EXPECT_FALSE(o.keys.has_value());  // after the first program argument: the program's
    EXPECT_EQ(o.program_args, (std::vector<std::string>{"/I", "--keys", "x"}));
    EXPECT_EQ(o.command_line, "disklens /I --keys x");

    pc::Invocation dashed = parse({"--keys", "", "--", "--not-mine"});
    EXPECT_TRUE(dashed.options.keys.has_value());
    EXPECT_EQ(dashed.options.program_args, (std::vector<std::string>{"--not-mine"}));
}

TEST(CommandLine, MachineOptionsAreStored) {
    pc::Invocation inv = parse({"--drive-b=builtin:360", "--bios-type-a", "none", "--read-only-b",
                                "--dos", "3.3", "--vds", "16384:5145h", "--free-memory", "2000:1000",
                                "--cpu", "286", "--k4-mux", "C8h", "--equipment-drives", "1"});
    const pc::MachineOptions& o = inv.options;
    EXPECT_TRUE(o.drive[1].fitted);
    EXPECT_EQ(o.drive[1].type, 1);  // the drive a 360 KB diskette is made for
    EXPECT_TRUE(o.drive[1].read_only);
    EXPECT_EQ(o.drive[0].bios_answer, -1);
    EXPECT_EQ(o.dos_major, 3);
    EXPECT_EQ(o.dos_minor, 30);
    EXPECT_EQ(o.vds_bytes, 16384u);
    EXPECT_EQ(o.vds_product, 0x5145);
    EXPECT_EQ(o.free_first_segment, 0x2000);
    EXPECT_EQ(o.free_paragraphs, 0x1000u);
    EXPECT_EQ(o.cpu, 286);
    EXPECT_EQ(o.k4_mux, 0xC8);
    EXPECT_EQ(o.equipment_drives, 1);
}

TEST(CommandLine, BadOptionsGiveOneLineAndStatus2) {
    const std::vector<std::vector<std::string>> bad = {
        {"--no-such-option"},       {"--type-a", "7"},          {"--type-b", "x"},
        {"--drive-a", "builtin:9"}, {"--dos", "six"},           {"--cpu", "68000"},
        {"--k4-mux", "BFh"},        {"--free-memory", "2000"},  {"--free-memory", "9000:2000"},
        {"--vds", "big"},           {"--keys", "<Nope>"},       {"--keys", "<after:x>a"},
        {"--keys-file", "/nonexistent/keys"}, {"--drive-a", "/nonexistent/disk.img", "--keys", ""},
        {"--country"},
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
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(r.screen.empty());
    }
}

TEST(CommandLine, HelpListsOptionsWithDefaults) {
    RunResult r = run_disklens({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* s : {"--drive-a", "builtin:1440", "--free-memory", "--k4-mux", "E0h", "6.22", "--keys"})
        EXPECT_NE(r.out.find(s), std::string::npos) << s;
}

TEST(CommandLine, CountryFromTheLocale) {
    struct Case {
        const char* lang;
        int country;
    } cases[] = {{"es_ES.UTF-8", 34}, {"es_AR.UTF-8", 54}, {"en_US.UTF-8", 1}, {"C", 1}};
    const char* saved_all = std::getenv("LC_ALL");
    std::string saved = saved_all ? saved_all : "";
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

TEST(CommandLine, KeysFileIsReadToItsEndFromAPipe) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string script = std::string(40000, 'a') + "<after:600000><Esc>";
    std::thread writer([&] {  // more than a pipe holds: the reader must keep reading
        std::size_t done = 0;
        while (done < script.size()) {
            ssize_t n = write(fds[1], script.data() + done, script.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        close(fds[1]);
    });
    pc::Invocation inv;
    std::string error;
    bool ok = pc::parse_command_line({"--keys-file", "/dev/fd/" + std::to_string(fds[0])}, &inv, &error);
    writer.join();
    close(fds[0]);
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(inv.options.keys, script);
    std::vector<pc::ScriptItem> items;
    EXPECT_TRUE(pc::parse_key_script(script, &items, &error)) << error;
}
