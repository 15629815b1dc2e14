// Command-line parsing: our own scan of the words (which option, which values, the DOS
// command tail or the files of --image-info), CLI11 for the option table and the binding of
// values, and the checks of every value. Every refusal is one line in our words, naming the
// option and the value, saying what is valid and pointing to --help.
#include "platform/app/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>

#include "platform/app/keys_file.h"
#include "platform/formats/image_file.h"

#include "platform/media/standard_layouts.h"
#include "platform/report/survey.h"

namespace pc {

// Turns the program's argument words into a filled Invocation or a one-line error. The scan pairs
// option names with their values and collects the other words, the mode check refuses options that
// do not go together, and CLI11 stores the texts in Values, which parse_command_line then converts
// and range-checks. Refusals are thrown as Fail and become the error text at the end of that path.
// One option table serves parsing, help and typo suggestions, and later parses on the same thread
// reuse it, so its state has to be reset before each of them.
const char* const SEE_HELP = " (see disklens --help)";

namespace {

constexpr int HELP_WIDTH = 80;

// Thrown by the helpers below and caught only in parse_command_line, which hands the message to
// the caller; no Fail leaves that function.
struct Fail {
    std::string message;
};

// A value as the user would type it again: quoted when it is empty or holds blanks.
std::string shown(const std::string& value) {
    // Quotes of either kind also force quoting, so a path with an apostrophe is shown in double
    // quotes.
    if (!value.empty() && value.find_first_of(" \t\"'\n") == std::string::npos) return value;
    std::string q = "\"";
    // Double quotes and newlines are escaped so that the message stays on one line and the end of
    // the value is clear: a "b is shown as "a \"b".
    for (char c : value) q += c == '"' ? std::string("\\\"") : c == '\n' ? std::string("\\n") : std::string(1, c);
    return q + "\"";
}

// "OPTION VALUE: PROBLEM; VALID (see disklens --help)".
Fail bad(const std::string& option, const std::string& value, const std::string& problem, const std::string& valid) {
    return Fail{option + " " + shown(value) + ": " + problem + "; " + valid + SEE_HELP};
}

// A number: decimal, or hexadecimal with "0x" in front or "h" after; `hex` makes plain
// digits hexadecimal (segments and paragraph counts). `valid` says the range, for the error.
// `whole`: the option's whole value, for the error, when `text` is a part of it.
long number(const std::string& text, const std::string& option, const std::string& valid, bool hex = false,
            const std::string* whole = nullptr) {
    std::string s = text;
    int base = hex ? 16 : 10;
    // The length test keeps a bare "0x" out of this branch; it then fails the digit check as a
    // decimal number.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s = s.substr(2);
        // A prefix or suffix overrides the caller's default base, so 0x10 and 10h are both 16 even
        // where plain digits are decimal.
        base = 16;
    } else if (s.size() > 1 && (s.back() == 'h' || s.back() == 'H')) {
        s.pop_back();
        base = 16;
    }
    // Digits only: no sign, no blanks, no other spelling strtol would take.
    bool digits = !s.empty() && s.find_first_not_of(base == 16 ? "0123456789abcdefABCDEF" : "0123456789") ==
                                    std::string::npos;
    // end stays null when strtol is not called. The test for bad digits must therefore come first
    // in the condition below, before *end is read.
    char* end = nullptr;
    // strtol reports a number too large for long only through errno, so errno has to be cleared
    // before the call; otherwise an old error would refuse a good number.
    errno = 0;
    long v = digits ? std::strtol(s.c_str(), &end, base) : 0;
    if (!digits || *end || errno || v < 0) throw bad(option, whole ? *whole : text, "not a number", valid);
    return v;
}

// Both bounds are inclusive. The value's syntax is checked first, so "abc" is reported as not a
// number and 7 for a range of 1-6 as out of range.
long ranged(const std::string& text, const std::string& option, long lo, long hi, const std::string& valid,
            bool hex = false, const std::string* whole = nullptr) {
    long v = number(text, option, valid, hex, whole);
    if (v < lo || v > hi) throw bad(option, whole ? *whole : text, "out of range", valid);
    return v;
}

const char* const MEDIA = "give an image file, blank, none, gw[:PORT] or builtin:360, 720, 1200, 1440, 2880 or k4";

// The fixed words are tried first and whatever is left counts as a file path, without looking at
// the disk. An image really named "blank" therefore has to be given with a path, such as ./blank.
MediumSpec medium(const std::string& text, const std::string& option) {
    MediumSpec m;
    if (text == "none") {
        m.kind = MediumSpec::Kind::NONE;
    } else if (text == "blank") {
        m.kind = MediumSpec::Kind::BLANK;
    } else if (text == "gw" || text.rfind("gw:", 0) == 0) {
        m.kind = MediumSpec::Kind::LIVE;
        // An empty path means that no port was named. Only "gw:" itself has exactly three
        // characters, and it is refused on the next line rather than treated as plain "gw".
        m.path = text.size() > 3 ? text.substr(3) : "";
        if (text.size() == 3) throw bad(option, text, "no port after gw:", "give gw alone (the reader found) or gw:PORT");
    } else if (text.rfind("builtin:", 0) == 0) {
        static const std::set<std::string> known = {"360", "720", "1200", "1440", "2880", "k4"};
        m.kind = MediumSpec::Kind::BUILTIN;
        m.builtin = text.substr(8);
        if (!known.count(m.builtin)) throw bad(option, text, "no such built-in diskette", MEDIA);
    } else {
        m.kind = MediumSpec::Kind::FILE;
        m.path = text;
    }
    return m;
}

// --fdc host or host:BASE (hexadecimal; 3F0h, the primary, or 370h, the secondary).
const char* const HOST_BASES = "give host, host:3F0h or host:370h";

std::uint16_t host_fdc_base(const std::string& text) {
    if (text == "host") return 0x3F0;
    // The caller has already matched "host:", so the base starts at character 5. Plain digits are
    // read as hexadecimal here: host:370, host:370h and host:0x370 all give the same port.
    const long base = number(text.substr(5), "--fdc", HOST_BASES, true, &text);
    if (base != 0x3F0 && base != 0x370) throw bad("--fdc", text, "not a floppy controller's base", HOST_BASES);
    return static_cast<std::uint16_t>(base);
}

// Runs of blanks, tabs and newlines count as one separator, so no empty word comes out and a blank
// string gives an empty list.
std::vector<std::string> split_blanks(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

// Every value the options write, with its default: a parse starts from a fresh copy.
struct Values {
    // The member order matters: parse_command_line unpacks this struct by position. Two strings
    // swapped here without the same swap there would still compile and mix up two options.
    Invocation inv;  // the caller's, for the options that write into it
    // Index 0 is A: and index 1 is B:. Most values stay text until after CLI11 has run, and an
    // empty string means that the option was not given.
    std::string drive[2], type[2], bios_type[2], save[2];
    bool read_only[2] = {false, false};
    std::string gw_unit[2], gw_bus = "ibm", gw_revs = "3";
    bool gw_write = false;
    std::string equipment, country, dos, codepage, video, rows, cpu = "386", vds, k4_mux = "E0h";
    std::string free_memory, keys, keys_file, fdc = "82077aa";
};

// The option table, built once a thread: building it (each option's names checked against
// every other's) was most of the cost of parsing a command line. Each parse clears what the
// last one left and starts from fresh Values, so parses do not see each other.
struct Parser {
    CLI::App app{"DISKLENS on a virtual PC/AT whose diskettes are image files.", "disklens"};
    // The option table keeps references to these members, so this object must stay at its address.
    // A parse assigns new contents to it and never replaces or moves the Parser.
    Values v;
    // Filled while the table is built; the scan asks it whether the next word may belong to the
    // option.
    std::set<std::string> flags;  // the options that take no value
};

// Turns the drive index into the last letter of the per-drive option names, as in --drive-a.
const char* const letters[2] = {"a", "b"};

// Help groups, in the order the help lists them.
const char* const DRIVES = "Drives";
const char* const BIOS_DOS = "What the BIOS and DOS report";
const char* const K4 = "The resident K4 driver";
const char* const HEADLESS = "Runs without a terminal (headless)";
const char* const WATCHING = "Watching and pacing the machine";
const char* const TOOLS = "Image tools (no program run)";
// The help prints an option only under a group listed here, so a new group has to be added to this
// array to be seen.
const char* const GROUPS[] = {DRIVES, BIOS_DOS, K4, HEADLESS, WATCHING, TOOLS};

// The options that do something only with one of the image tools (the rest are the
// machine's, which a tool run does not build).
const std::set<std::string> IMAGE_INFO_OPTIONS = {"--json", "--summary", "--recursive", "--disk-map",
                                                  "--raw-format", "-0", "--memory"};
// --raw-format stands in both sets because either tool accepts it; check_modes relies on that
// overlap to name both tools in its message.
const std::set<std::string> CONVERT_OPTIONS = {"--lossy", "--force", "--check", "--raw-format"};

// Fills the table once per Parser. The options write straight into p.v, either into its text
// members or, for those needing no conversion, into the Invocation it holds.
void build_parser(Parser& p) {
    Values& v = p.v;
    CLI::App& a = p.app;
    a.set_help_flag();  // -h, --help and --version are taken before CLI11 sees the words
    a.allow_extras(false);
    // The dflt text is only shown in the help and sets nothing. The working default is the
    // member's initializer in Values or a rule in parse_command_line, so a changed default has to
    // be changed in both places.
    auto opt = [&](const std::string& name, std::string& into, const std::string& what, const std::string& type,
                   const char* group, const std::string& dflt = "") {
        CLI::Option* o = a.add_option(name, into, what)->type_name(type)->group(group);
        if (!dflt.empty()) o->default_str(dflt);
        return o;
    };
    // Registers the name in p.flags as well. A flag added without this helper would be taken by
    // the scan for an option that needs a value.
    auto flag = [&](const std::string& name, bool& into, const std::string& what, const char* group) {
        p.flags.insert(name);
        return a.add_flag(name, into, what)->group(group);
    };
    for (int d = 0; d < 2; ++d) {
        std::string l = letters[d];
        std::string drive = d ? "B:" : "A:";
        opt("--drive-" + l, v.drive[d],
            "The medium in drive " + drive + " an image file, blank (unformatted), none (no medium), "
            "builtin:360, 720, 1200, 1440, 2880 or k4 (a diskette held in memory), or gw[:PORT] (the disk "
            "in a USB flux reader, live)",
            "MEDIUM", DRIVES, d ? "no drive B:" : "builtin:1440");
        flag("--read-only-" + l, v.read_only[d], "The medium in " + drive + " is write-protected", DRIVES);
        opt("--type-" + l, v.type[d],
            "The drive fitted as " + drive + " BIOS type 1-6 (1 360 KB, 2 1.2 MB, 3 720 KB, 4 1.44 MB, "
            "5 and 6 2.88 MB)" + (d ? "; any B: option fits drive B:" : ""),
            "N", DRIVES, "the drive its medium was made for (see the end)");
        opt("--save-" + l, v.save[d], "Also save the medium in " + drive + " to IMAGE, format from its extension",
            "IMAGE", DRIVES);
    }
    opt("--fdc", v.fdc, "The floppy controller fitted: 82077aa, 765a, or host[:BASE] (the PC's own, at 3F0h or 370h)",
        "CHIP", DRIVES, "82077aa");
    flag("--host-write", v.inv.options.host_write, "With --fdc host: writes and formats reach the disk", DRIVES);
    opt("--gw-bus", v.gw_bus, "The flux reader's drive bus: ibm (IBM PC) or shugart", "BUS", DRIVES, "ibm");
    for (int d = 0; d < 2; ++d)
        opt(std::string("--gw-unit-") + letters[d], v.gw_unit[d],
            std::string("The flux reader's drive unit for ") + (d ? "B:" : "A:") + ": 0 or 1 (Shugart: 0-2)",
            "N", DRIVES, d ? "1 beside a live A:, else 0" : "0");
    opt("--gw-revs", v.gw_revs, "Revolutions the flux reader reads per track, 1-20", "N", DRIVES, "3");
    flag("--gw-write", v.gw_write, "Writes and formats go to the disk in the flux reader (else it is write-protected)",
         DRIVES);
    for (int d = 0; d < 2; ++d)
        opt(std::string("--bios-type-") + letters[d], v.bios_type[d],
            std::string("What INT 13h AH=08h answers for drive ") + (d ? "B" : "A") + ": a type 0-255, or none",
            "ANSWER", BIOS_DOS, "the fitted type");
    opt("--equipment-drives", v.equipment, "Diskette count of the equipment word, 0-4", "N", BIOS_DOS,
        "the drives fitted");
    opt("--country", v.country, "DOS country code, 1-65535", "N", BIOS_DOS, "from the locale: es_ES 34, es_AR 54, else 1");
    opt("--dos", v.dos, "DOS version X.YY", "X.YY", BIOS_DOS, "6.22");
    opt("--codepage", v.codepage, "Active code page, 1-65535", "N", BIOS_DOS, "437");
    opt("--video", v.video, "Video mode at start, 0-255", "MODE", BIOS_DOS, "3");
    opt("--rows", v.rows, "Text rows at start, 12-60", "N", BIOS_DOS, "25");
    flag("--shift", v.inv.options.shift, "A Shift key held at start (no warnings)", BIOS_DOS);
    flag("--os2", v.inv.options.os2, "Run as in an OS/2 DOS session", BIOS_DOS);
    opt("--cpu", v.cpu, "Processor: 8086, 286 or 386", "CPU", BIOS_DOS, "386");
    opt("--vds", v.vds, "Virtual DMA Services with a maximum buffer of BYTES and a PRODUCT number, e.g. 16384:5145h",
        "BYTES[:PRODUCT]", BIOS_DOS, "none");
    opt("--free-memory", v.free_memory, "DOS free memory FIRST-SEG:PARAGRAPHS, both hexadecimal", "SEG:PARAS",
        BIOS_DOS, "0E00:9200 (584 KB)");
    flag("--k4", v.inv.options.k4, "The K4 resident driver is loaded", K4);
    flag("--k4v", v.inv.options.k4v, "The K4V resident driver is loaded", K4);
    opt("--k4-mux", v.k4_mux, "Multiplex number the K4 driver answers on, C0h-FFh", "N", K4, "E0h");
    opt("--keys", v.keys, "The key script (an empty one is allowed: the run stops at the first key wait)",
        "SCRIPT", HEADLESS, "the terminal");
    opt("--keys-file", v.keys_file, "The key script from FILE (- is standard input)", "FILE", HEADLESS);
    opt("--screen-out", v.inv.options.screen_out, "The final screen as 25 lines of text", "FILE", HEADLESS);
    opt("--attrs-out", v.inv.options.attrs_out, "The final screen's attributes, in hexadecimal", "FILE", HEADLESS);
    opt("--screen-log", v.inv.options.screen_log, "Every screen the program waits on, as the run goes", "FILE",
        HEADLESS);
    opt("--png-out", v.inv.options.png_out, "The final screen as a PNG picture", "FILE", HEADLESS);
    opt("--trace", v.inv.options.trace, "Every access of the controller, DMA and timer ports, with virtual time",
        "FILE", WATCHING);
    flag("--realtime", v.inv.options.realtime, "Pace virtual time to the wall clock", WATCHING);
    flag("--fast", v.inv.options.fast, "The terminal does not sleep through the program's own waits either",
         WATCHING);
    flag("--no-backup", v.inv.options.no_backup, "Keep no NAME.bak of an image before its first change",
         DRIVES);
    // Taken by the scan, not by CLI11: listed here for the help and the names.
    const std::string image_info = "A per-track report of each image file, and of the images in each folder";
    const std::string convert = "Convert image IN to image OUT (format from its extension)";
    // This one is bound to no variable, so it has to be entered among the flags by hand. The scan
    // accepts an =FILE behind it as an exception and keeps the paths in its word list.
    p.flags.insert("--image-info");
    a.add_flag("--image-info", image_info)
        ->type_name("FILE...")->group(TOOLS);
    flag("--json", v.inv.json, "With --image-info: one JSON document (or --summary line) per image", TOOLS);
    flag("--summary", v.inv.summary, "With --image-info: one line per image, with its verdict", TOOLS);
    flag("--recursive", v.inv.recursive, "With --image-info: folders below the first level too", TOOLS);
    opt("--memory", v.inv.memory_mb, "With --image-info of several images: the memory the images read at once may hold",
        "MB", TOOLS, "a 64th of the machine's, at least 256");
    opt("--disk-map", v.inv.disk_map, "With --image-info of one file: a picture of the whole disk", "OUT.png", TOOLS);
    opt("--files-from", v.inv.files_from,
        "Report the images listed in FILE (- for standard input), one a line, with or without --image-info",
        "FILE", TOOLS);
    flag("-0", v.inv.null_separated, "With --files-from: the paths end in NUL characters, not newlines", TOOLS);
    // Kept out of p.flags on purpose of the scan, which recognises this name itself and collects
    // two values for it; the table entry supplies the help text and the name for lookups and
    // suggestions.
    a.add_flag("--convert", convert)->type_name("IN OUT")->group(TOOLS);
    flag("--lossy", v.inv.lossy, "Let --convert drop what OUT cannot hold, naming every track changed", TOOLS);
    flag("--force", v.inv.force, "Let --convert replace an existing OUT", TOOLS);
    flag("--check", v.inv.check, "--convert only says what it would keep and lose", TOOLS);
    opt("--raw-format", v.inv.raw_format, "Take raw images of NAME's size as NAME, e.g. 1.72M, 800K", "NAME", TOOLS);
}

// Each thread gets its own Parser, so parses on different threads share no Values. The reference
// stays good until the thread ends, but the next parse on the same thread overwrites what it
// holds.
Parser& parser() {
    static thread_local std::unique_ptr<Parser> p;
    if (!p) {
        p = std::make_unique<Parser>();
        build_parser(*p);
    }
    return *p;
}

// ---- The help ----

// `text` broken at blanks into lines of at most `width` characters.
std::vector<std::string> wrap(const std::string& text, std::size_t width) {
    // Fills each line as far as it goes. A single word longer than the width is not broken and
    // gets a line of its own, and an empty text gives no lines.
    std::vector<std::string> lines;
    std::string line;
    for (const std::string& w : split_blanks(text)) {
        // The 1 is the blank that would join the word to the line. At width 53, a line of 50
        // characters still takes a two-letter word (53) but not a three-letter one (54).
        if (!line.empty() && line.size() + 1 + w.size() > width) {
            lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + w;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// Each newline in this text ends a paragraph. help_text wraps the paragraphs separately, so the
// breaks between the string literals have no effect on the output.
const char* const HELP_TAIL =
    "Every argument that is not a machine option, and everything after --, is the DOS command tail the "
    "program sees, e.g. /I (with --image-info: one more file or folder to report).\n"
    "A FILE of - is standard output for --screen-out, --attrs-out, --screen-log, --png-out, --trace and "
    "--disk-map (the program's own output then goes to standard error), and standard input for --keys-file. "
    "--opt=VALUE is --opt VALUE; only --keys= may be empty; a VALUE that begins with -- needs the = form. "
    "Numbers are decimal, or hexadecimal with 0x before or h after them.\n"
    "Key scripts: characters stand for themselves; <Enter> <Esc> <Tab> <Bksp> <Up> <Down> <Left> <Right> "
    "<Home> <End> <PgUp> <PgDn> <Ins> <Del> <F1>..<F10> <C-Home> <C-End> <C-PgUp> <C-PgDn> <A-x> <Space> "
    "<Lt> are keys; <Shift> holds Shift until the next key is taken; <after:N> sends the next key N ms after "
    "the previous one was taken. Line breaks in a keys file are not keys.\n";

// Printed as it stands, without wrapping, because wrap would collapse the blanks that line up the
// columns. The lines must therefore be kept within the help width by hand.
const char* const DRIVE_TABLE =
    "Without --type-a/-b, the drive fitted is the one the medium was made for, from\n"
    "its formatted tracks (the highest rate on any of them; the first row that fits):\n"
    "  nothing formatted (blank, none)                                  type 4\n"
    "  any track at 1 Mbit/s                                            type 5\n"
    "  500 kbit/s at 360 rpm                                            type 2\n"
    "  500 kbit/s at 300 rpm                                            type 4\n"
    "  300 kbit/s, not 48 tpi, past cylinder 41                         type 2\n"
    "  250 or 300 kbit/s on 48 tpi tracks, or nothing past cylinder 41  type 1\n"
    "  250 kbit/s past cylinder 41                                      type 3\n";

// Builds the option list from the parser's own table, so a new option appears with its type and
// default without any change here. Only the usage lines and the two closing texts are written by
// hand.
std::string help_text(const CLI::App& app) {
    std::string out =
        "Usage: disklens [machine options] [--] [program arguments]\n"
        "       disklens --image-info FILE... [--json] [--summary] [--recursive]\n"
        "       disklens --image-info FILE --disk-map OUT.png\n"
        "       disklens --files-from FILE|- [-0] [--json] [--summary]\n"
        "       disklens --convert IN OUT [--lossy] [--force] [--check]\n"
        "       disklens -h | --help | --version\n" +
        app.get_description() + "\n";
    // Names in a column of their own, the text beside them, the default on a line of its own.
    constexpr std::size_t NAME_COLUMN = 2, TEXT_COLUMN = 27;
    const std::string indent(TEXT_COLUMN, ' ');
    for (const char* group : GROUPS) {
        out += std::string("\n") + group + ":\n";
        // The whole table is walked once per group, so options appear within a group in the order
        // in which build_parser added them.
        for (const CLI::Option* o : app.get_options()) {
            if (o->get_group() != group) continue;
            std::string name = std::string(NAME_COLUMN, ' ') + o->get_name();
            if (!o->get_type_name().empty()) name += " " + o->get_type_name();
            std::vector<std::string> text = wrap(o->get_description(), HELP_WIDTH - TEXT_COLUMN);
            if (!o->get_default_str().empty())
                for (const std::string& l : wrap("default: " + o->get_default_str(), HELP_WIDTH - TEXT_COLUMN))
                    text.push_back(l);
            // At least two blanks must separate the name from its text. "  --free-memory
            // SEG:PARAS" has 25 characters and just fits before column 27; a longer name is
            // printed on its own line and its text starts below it.
            if (name.size() + 2 > TEXT_COLUMN) {
                out += name + "\n";
                name.clear();
            }
            for (const std::string& l : text) {
                out += name + std::string(TEXT_COLUMN - name.size(), ' ') + l + "\n";
                // Only the first text line carries the name. With the name emptied, the padding on
                // the following lines grows to the full column width.
                name.clear();
            }
        }
    }
    out += "\n";
    std::istringstream paragraphs(HELP_TAIL);
    for (std::string para; std::getline(paragraphs, para);) {
        for (const std::string& l : wrap(para, HELP_WIDTH)) out += l + "\n";
        out += "\n";
    }
    out += DRIVE_TABLE;
    return out;
}

// ---- The scan ----

// How many letters turn `a` into `b` (insert, delete, replace).
std::size_t edit_distance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    // Before any letter of a is used, reaching j letters of b takes j inserts.
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // Holds the previous round's value one column to the left, which row[j - 1] no longer has
        // because this round has overwritten it.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t up = row[j];
            // The three choices are dropping a letter of a, adding a letter of b, and replacing
            // one, which costs nothing when the letters are equal. From "--key" to "--keys" the
            // result is 1.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = up;
        }
    }
    return row[b.size()];
}

// Returns the refusal for the caller to throw, with a suggestion when some option is close enough.
Fail unknown_option(const CLI::App& app, const std::string& name) {
    std::string closest;
    std::size_t best = 3;  // farther than two letters off is no likely typo
    for (const CLI::Option* o : app.get_options()) {
        const std::string n = o->get_name();
        // A name cut short counts as one letter off, however much is absent: "--drive" leads to
        // "--drive-a". The first option in table order wins a tie, because only a smaller distance
        // replaces it.
        const std::size_t d = n.rfind(name, 0) == 0 ? 1 : edit_distance(name, n);
        if (d < best) {
            best = d;
            closest = n;
        }
    }
    return Fail{name + ": no such option" + (closest.empty() ? "" : "; did you mean " + closest + "?") + SEE_HELP};
}

// What one option wants, for the scan.
enum class Wants { NOTHING, ONE, TWO };

// One option as the scan found it: its name and values.
struct Given {
    // The name without any "=VALUE" part, as the option table spells it.
    std::string name;
    // Empty for a flag, two entries for --convert, and one for every other option.
    std::vector<std::string> values;
};

// What the words mean before any value is checked. The three tool marks repeat what is in the
// options list, so that check_modes and parse_command_line need not search for them.
struct Scan {
    std::vector<Given> options;
    std::vector<std::string> words;  // every other argument, in order, then all after "--"
    bool help = false, version = false;
    bool image_info = false, convert = false;
    bool files_from = false;  // --files-from: the report tool, its paths in a file
};

// "--x needs a value, TYPE: what it is", from the option's own help line.
Fail needs_value(const CLI::Option& o, const std::string& name, const std::string& after) {
    // The description follows a colon in the middle of a sentence here, so its first letter is
    // made small. The cast keeps tolower within the range it accepts.
    std::string what = o.get_description();
    if (!what.empty()) what[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(what[0])));
    return Fail{name + " needs " + (name == "--convert" ? "two values" : "a value") + after + ", " +
                o.get_type_name() + ": " + what + SEE_HELP};
}

// Goes through the words once from left to right and throws a Fail at the first one it cannot
// accept. It settles only which word belongs to which option; ranges and formats are checked
// later.
Scan scan(const Parser& p, const std::vector<std::string>& args) {
    const CLI::App& app = p.app;
    Scan s;
    std::set<std::string> seen;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") {
            // Everything behind the marker is copied unread, so words that look like options can
            // reach the program: after --, even --help is an ordinary word.
            s.words.insert(s.words.end(), args.begin() + static_cast<long>(i) + 1, args.end());
            break;
        }
        if (a == "-h" || a == "--help") {
            // The loop goes on after a help request, so a misspelled option further along is still
            // refused instead of hidden by the help.
            s.help = true;
            continue;
        }
        if (a == "--version") {
            s.version = true;
            continue;
        }
        // Words with a single dash, such as -x, belong to the DOS command tail. -0 is the
        // exception, and -h was taken above.
        if (a.rfind("--", 0) != 0 && a != "-0") {
            s.words.push_back(a);
            continue;
        }
        const std::size_t eq = a.find('=');
        // Without an equals sign eq is npos and the name is the whole word. Only the first sign
        // separates, so a value may hold more of them.
        const std::string name = a.substr(0, eq);
        const CLI::Option* o = app.get_option_no_throw(name);
        // The length test refuses a word like "--=x", whose name would be nothing but the two
        // dashes.
        if (!o || (name.size() < 3 && name != "-0")) throw unknown_option(app, name);
        // --convert has to be tested before the flag set: it is not in that set and would
        // otherwise be taken for an option with one value.
        const Wants wants = name == "--convert" ? Wants::TWO : p.flags.count(name) ? Wants::NOTHING : Wants::ONE;
        Given g{name, {}};
        if (wants == Wants::NOTHING) {
            if (eq != std::string::npos && name != "--image-info")
                throw Fail{name + " takes no value (given " + a + ")" + SEE_HELP};
            // --image-info=FILE names its first file; the others follow as any words do.
            if (eq != std::string::npos) {
                if (eq + 1 == a.size()) throw needs_value(*o, name, " after the =");
                s.words.push_back(a.substr(eq + 1));
            }
        } else {
            const std::size_t count = wants == Wants::TWO ? 2 : 1;
            if (eq != std::string::npos) {
                // --keys= is an empty key script; any other empty value is a mistake.
                if (eq + 1 == a.size() && name != "--keys") throw needs_value(*o, name, " after the =");
                g.values.push_back(a.substr(eq + 1));
            }
            // An = value counts towards the total, so "--convert=a.img b.img" takes just one more
            // word. A single dash is accepted as a value, which is what lets "--keys-file -" mean
            // standard input; for the same reason "--keys -h" makes -h the script.
            while (g.values.size() < count) {
                // A word that begins with "--" is the next option, not a value (the = form
                // gives such a value).
                if (i + 1 >= args.size() || args[i + 1].rfind("--", 0) == 0)
                    throw needs_value(*o, name, i + 1 < args.size() ? " (" + args[i + 1] + " is an option)" : "");
                // Moving i here keeps the main loop from reading the value again as a word of the
                // command tail.
                g.values.push_back(args[++i]);
                // Only an empty key script means something.
                if (g.values.back().empty() && name != "--keys") throw needs_value(*o, name, " (given \"\")");
            }
        }
        if (name == "--image-info") s.image_info = true;
        else if (name == "--files-from") s.files_from = true;
        else if (name == "--convert") s.convert = true;
        // A value given twice would leave one of them unused.
        if (wants != Wants::NOTHING && !seen.insert(name).second) {
            std::string before;
            // The current option has not been added to the list yet, so this loop can only find
            // the earlier one.
            for (const Given& o2 : s.options)
                if (o2.name == name) before = o2.values.front();
            throw Fail{name + " given twice (" + shown(before) + " and " + shown(g.values.front()) +
                       "); give it once" + SEE_HELP};
        }
        // g is moved from here, so anything that reads its values has to come before this line.
        s.options.push_back(std::move(g));
    }
    return s;
}

// Options given that a tool run would leave unused are refused, and so are the tools' own
// options without their tool.
void check_modes(const Scan& s) {
    // --files-from runs the report tool as --image-info does, with or without it.
    const bool info = s.image_info || s.files_from;
    // The messages name the option the user typed; when both were given, --image-info is the one
    // named.
    const char* const info_name = s.image_info ? "--image-info" : "--files-from";
    if (info && s.convert)
        throw Fail{std::string(info_name) + " and --convert: give one of them" + SEE_HELP};
    for (const Given& g : s.options) {
        const std::string& n = g.name;
        // The options that choose the tool belong to neither set and would be refused by the tests
        // below.
        if (n == "--image-info" || n == "--files-from" || n == "--convert") continue;
        const bool info_option = IMAGE_INFO_OPTIONS.count(n) != 0, convert_option = CONVERT_OPTIONS.count(n) != 0;
        if (info && !info_option)
            throw Fail{n + " does nothing with " + info_name + ", which runs no program" + SEE_HELP};
        if (s.convert && !convert_option)
            throw Fail{n + " does nothing with --convert, which runs no program" + std::string(SEE_HELP)};
        // Without a tool the run builds the machine, where these options would have no effect. An
        // option of the other tool has already been refused by the two tests above.
        if (!info && !s.convert && (info_option || convert_option)) {
            // The order of the cases matters: the overlap comes first, which is --raw-format, then
            // -0, which is also in the report set but needs a list file. "--lossy" alone falls
            // through to --convert.
            const char* tool = info_option && convert_option ? "--image-info or --convert"
                               : n == "-0"                   ? "--files-from"
                               : info_option                 ? "--image-info or --files-from"
                                                             : "--convert";
            throw Fail{n + " goes with " + tool + SEE_HELP};
        }
    }
    // --files-from brings its paths from a file, so it may stand without further words;
    // --image-info alone may not.
    if (s.image_info && !s.files_from && s.words.empty())
        throw Fail{"--image-info needs a value, FILE...: one or more image files or folders" + std::string(SEE_HELP)};
    // Both paths of --convert were stored with the option by the scan, so any loose word is left
    // over.
    if (s.convert && !s.words.empty())
        throw Fail{"--convert IN OUT: " + shown(s.words.front()) + " is one argument too many" + SEE_HELP};
}

}  // namespace

// LC_ALL is looked at before LANG, and the first one that is not empty decides alone. With
// LC_ALL=C and LANG=es_ES.UTF-8 the result is 1, not 34. Comparing only the start lets an encoding
// suffix through.
int country_from_locale() {
    const char* names[] = {"LC_ALL", "LANG"};
    for (const char* n : names) {
        const char* v = std::getenv(n);
        if (!v || !*v) continue;
        std::string s = v;
        if (s.rfind("es_ES", 0) == 0) return 34;
        if (s.rfind("es_AR", 0) == 0) return 54;
        return 1;
    }
    return 1;
}

// Returns true with *inv filled, or false with *error set. The caller's Invocation is moved into
// the parser and moved back on each return path, so bound options that were not given keep the
// values the caller had. A help or version request returns true early with only the help fields
// set. After a refusal in the later checks, *inv may already hold part of the new settings.
bool parse_command_line(const std::vector<std::string>& args, Invocation* inv, std::string* error) {
    Parser& p = parser();
    // The reset has to come before the caller's Invocation is moved in, or it would wipe it. It
    // also restores the defaults of the text members, since CLI11 writes only the options that
    // were given.
    p.v = Values{};
    p.v.inv = std::move(*inv);
    // Forgets which options the last parse saw; the app.count tests on the key options below
    // depend on it.
    p.app.clear();
    CLI::App& app = p.app;
    // These names are references into p.v, bound by position. They must list every member of
    // Values in its declared order.
    auto& [bound_inv, drive, type, bios_type, save, read_only, gw_unit, gw_bus, gw_revs, gw_write, equipment, country,
           dos, codepage, video, rows, cpu, vds, k4_mux, free_memory, keys, keys_file, fdc] = p.v;
    // Always handed back, whatever happens below.
    struct GiveBack {
        // Refers to the caller's pointer variable, which is not changed before the destructor uses
        // it.
        Invocation*& to;
        Invocation& from;
        // Runs when the enclosing block is left, after the return value is made. Fields written to
        // bound_inv below the declaration of the guard are thus included.
        ~GiveBack() { *to = std::move(from); }
    };
    Scan s;
    try {
        s = scan(p, args);
        // Tested before the mode check, so help is given even next to options that do not go
        // together. When both are asked for, the version wins.
        if (s.version || s.help) {
            GiveBack back{inv, bound_inv};
            bound_inv.help = true;
            bound_inv.help_text = s.version ? std::string("disklens ") + DISKLENS_VERSION + "\n" : help_text(app);
            return true;
        }
        check_modes(s);
        // CLI11 binds the values: each option as --name=value, which it takes literally.
        std::vector<std::string> words;
        for (const Given& g : s.options) {
            // These two are not bound to variables; their paths are taken from the scan further
            // down.
            if (g.name == "--image-info" || g.name == "--convert") continue;
            // A flag goes in as its bare name. An empty value, which the scan lets through only
            // for --keys, is passed as a separate empty word.
            if (g.values.empty()) words.push_back(g.name);
            else if (g.values[0].empty()) words.insert(words.end(), {g.name, ""});
            else words.push_back(g.name + "=" + g.values[0]);
        }
        // This form of CLI11's parse takes its words from the back of the vector, so they have to
        // be handed over in reverse.
        std::reverse(words.begin(), words.end());
        app.parse(words);
    } catch (const Fail& f) {
        GiveBack back{inv, bound_inv};
        *error = f.message;
        return false;
    } catch (const CLI::ParseError& e) {  // not expected after the scan; said in a line all the same
        GiveBack back{inv, bound_inv};
        std::string said = e.what();
        // CLI11's text may run over several lines, while callers get one line per error.
        std::replace(said.begin(), said.end(), '\n', ' ');
        *error = "the command line: " + said + SEE_HELP;
        return false;
    }
    *inv = std::move(bound_inv);
    // From here on results go straight into the caller's object. The text members named above are
    // still in the parser and remain readable.
    MachineOptions& o = inv->options;

    // CLI11 never saw these values, so both paths come from the scan, IN first and OUT second.
    for (const Given& g : s.options)
        if (g.name == "--convert") inv->convert = g.values;
    if (s.image_info || s.files_from) {
        inv->image_info_paths = s.words;
        // With --files-from alone there may be no word at all, so the first path is read only when
        // there is one.
        if (!s.words.empty()) inv->image_info = inv->image_info_paths[0];
    }

    try {
        if (!inv->raw_format.empty()) {
            const StandardGeometry* g = geometry_by_name(inv->raw_format);
            if (!g) {
                // The names are collected from the geometry table, so the message follows that
                // table when it changes.
                std::string names;
                for (const StandardGeometry& k : standard_geometries())
                    names += std::string(names.empty() ? "" : ", ") + k.name;
                throw bad("--raw-format", inv->raw_format, "no such geometry", "give one of " + names);
            }
            prefer_raw_geometry(g);
        }
        // Called on every parse, also without the option, so that a limit set by an earlier
        // command line does not carry over; 0 then stands for no limit given.
        set_survey_memory_mb(inv->memory_mb.empty() ? 0
                                                    : static_cast<std::size_t>(ranged(inv->memory_mb, "--memory", 16, 1 << 24,
                                                                                      "give megabytes, 16-16777216")));
        for (int d = 0; d < 2; ++d) {
            std::string l = letters[d];
            DriveOptions& dr = o.drive[d];
            // Tests the texts as typed. Naming a medium, a type, a BIOS answer, a save file or
            // write protection for B: is enough to fit that drive.
            bool any = !drive[d].empty() || !type[d].empty() || !bios_type[d].empty() ||
                       !save[d].empty() || read_only[d];
            // A: is fitted whatever was given. For a B: that is not fitted, the rest of the loop
            // is skipped and its options keep what they had.
            dr.fitted = d == 0 || any;
            if (!dr.fitted) continue;
            if (!drive[d].empty()) {
                dr.medium = medium(drive[d], "--drive-" + l);
            } else if (d == 0) {
                // The program starts with a formatted 1.44 MB diskette in A: when nothing was
                // named, while a B: fitted through another option starts without a medium.
                dr.medium.kind = MediumSpec::Kind::BUILTIN;
                dr.medium.builtin = "1440";
            } else {
                dr.medium.kind = MediumSpec::Kind::NONE;
            }
            // 0: fitted when the machine is built, from the medium's tracks.
            dr.type = type[d].empty() ? 0
                                      : static_cast<int>(ranged(type[d], "--type-" + l, 1, 6,
                                                                "give a BIOS drive type, 1-6"));
            dr.read_only = read_only[d];
            dr.save_to = save[d];  // its format is that of the file it names: the session tells
            // Only the exact name "-" is refused here, because other options use it for standard
            // output.
            if (save[d] == "-")
                throw bad("--save-" + l, save[d], "an image is saved to a file, not to standard output",
                          "give a file name ending in " + known_image_extensions());
            // Without the option the answer is left alone. "none" is stored as -1 because 0 is
            // itself a valid type that can be asked for.
            if (!bios_type[d].empty())
                dr.bios_answer = bios_type[d] == "none"
                                     ? -1
                                     : static_cast<int>(ranged(bios_type[d], "--bios-type-" + l, 0, 255,
                                                               "give a type 0-255, or none"));
        }
        // The bus has to be settled before the unit numbers, whose upper limit depends on it.
        if (gw_bus == "ibm") o.gw.shugart = false;
        else if (gw_bus == "shugart") o.gw.shugart = true;
        else throw bad("--gw-bus", gw_bus, "no such bus", "give ibm or shugart");
        o.gw.revs = static_cast<int>(ranged(gw_revs, "--gw-revs", 1, 20, "give 1-20"));
        o.gw.write = gw_write;
        for (int d = 0; d < 2; ++d) {
            if (gw_unit[d].empty()) continue;
            const std::string name = std::string("--gw-unit-") + letters[d];
            // Unit 2 is accepted on a Shugart bus and refused on an IBM one, which has 0 and 1.
            o.drive[d].gw_unit = static_cast<int>(ranged(gw_unit[d], name, 0, o.gw.shugart ? 2 : 1,
                                                         o.gw.shugart ? "give 0-2" : "give 0 or 1"));
        }
        // Fills only units still negative, so typed ones stay. B: moves to unit 1 only when A: is
        // live, which lets "--drive-a gw --drive-b gw" use both units of one reader.
        for (int d = 0; d < 2; ++d)
            if (o.drive[d].gw_unit < 0)
                o.drive[d].gw_unit = d == 1 && o.drive[0].medium.kind == MediumSpec::Kind::LIVE ? 1 : 0;
        // Runs after the defaults are filled in, so it also catches a typed unit that meets a
        // default: with both drives on gw and --gw-unit-a 1, B: gets 1 as well and is refused.
        if (o.drive[0].medium.kind == MediumSpec::Kind::LIVE && o.drive[1].medium.kind == MediumSpec::Kind::LIVE &&
            o.drive[0].medium.path == o.drive[1].medium.path && o.drive[0].gw_unit == o.drive[1].gw_unit)
            throw bad("--gw-unit-b", std::to_string(o.drive[1].gw_unit), "A: is that unit of the same reader",
                      "give the other unit");
        // The short names without the final "a" are accepted too. The host form leaves o.fdc alone
        // and sets only the base, which the tests below use to recognise it.
        if (fdc == "82077aa" || fdc == "82077") o.fdc = FdcFamily::I82077AA;
        else if (fdc == "765a" || fdc == "765") o.fdc = FdcFamily::UPD765A;
        else if (fdc == "host" || fdc.rfind("host:", 0) == 0) o.host_fdc_base = host_fdc_base(fdc);
        else throw bad("--fdc", fdc, "no such controller", "give 82077aa, 765a or host[:BASE]");
        if (o.host_write && !o.host_fdc_base) throw Fail{"--host-write goes with --fdc host" + std::string(SEE_HELP)};
        // The typed texts are tested rather than the drive settings, since A: already holds its
        // default built-in diskette and would be refused every time.
        if (o.host_fdc_base) {
            // The disk is the one in the host's drive; the drives keep only their types.
            for (int d = 0; d < 2; ++d)
                if (!drive[d].empty() || !save[d].empty() || read_only[d])
                    throw Fail{std::string("--fdc host works on the disk in the host's drive: --drive-") + letters[d] +
                               ", --read-only-" + letters[d] + " and --save-" + letters[d] + " do not go with it" +
                               SEE_HELP};
            // Drops that default medium again. Type, BIOS answer and unit were set on the same
            // structures and stay.
            for (DriveOptions& dr : o.drive) dr.medium = MediumSpec{};
        }
        if (!equipment.empty())
            o.equipment_drives = static_cast<int>(ranged(equipment, "--equipment-drives", 0, 4, "give 0-4"));
        // The environment is read only when no code was typed.
        o.country = country.empty() ? country_from_locale()
                                    : static_cast<int>(ranged(country, "--country", 1, 65535, "give 1-65535"));
        if (!dos.empty()) {
            const char* valid = "give the version as X.YY, 1.00-99.99, e.g. 6.22";
            std::size_t dot = dos.find('.');
            // Asks for at least one character before the dot and one or two after it, so ".22",
            // "6." and "6.220" are all refused.
            if (dot == std::string::npos || dot == 0 || dos.size() - dot - 1 < 1 || dos.size() - dot - 1 > 2)
                throw bad("--dos", dos, "not a DOS version", valid);
            // The whole text is passed along for the message, so an error shows 100.1 and not just
            // its first part.
            o.dos_major = static_cast<int>(ranged(dos.substr(0, dot), "--dos", 1, 99, valid, false, &dos));
            // One digit counts as tenths, as DOS writes its versions: 6.2 gives minor 20, 6.22
            // gives 22 and 6.02 gives 2.
            std::string minor = dos.substr(dot + 1);
            o.dos_minor =
                static_cast<int>(ranged(minor, "--dos", 0, 99, valid, false, &dos)) * (minor.size() == 1 ? 10 : 1);
        }
        if (!codepage.empty()) o.codepage = static_cast<int>(ranged(codepage, "--codepage", 1, 65535, "give 1-65535"));
        if (!video.empty()) o.video_mode = static_cast<int>(ranged(video, "--video", 0, 255, "give a mode 0-255"));
        if (!rows.empty()) o.rows = static_cast<int>(ranged(rows, "--rows", 12, 60, "give 12-60"));
        if (cpu == "8086") o.cpu = 8086;
        else if (cpu == "286") o.cpu = 286;
        else if (cpu == "386") o.cpu = 386;
        else throw bad("--cpu", cpu, "not a processor this machine has", "give 8086, 286 or 386");
        if (!vds.empty()) {
            const char* valid = "give BYTES[:PRODUCT], BYTES up to FFFFFFFFh and PRODUCT up to FFFFh, e.g. 16384:5145h";
            // Without a colon the search gives npos and the substring below is the whole text; the
            // product number then keeps its earlier value.
            std::size_t colon = vds.find(':');
            o.vds_bytes =
                static_cast<std::uint32_t>(ranged(vds.substr(0, colon), "--vds", 0, 0xFFFFFFFFL, valid, false, &vds));
            if (colon != std::string::npos)
                o.vds_product = static_cast<std::uint16_t>(
                    ranged(vds.substr(colon + 1), "--vds", 0, 0xFFFF, valid, false, &vds));
        }
        // Plain digits are hexadecimal for this option, so E0 and E0h are the same number. The
        // default goes through this conversion as well, so it has to be a valid text.
        o.k4_mux = static_cast<int>(ranged(k4_mux, "--k4-mux", 0xC0, 0xFF, "give C0h-FFh", true));
        if (!free_memory.empty()) {
            const char* valid = "give FIRST-SEG:PARAGRAPHS in hexadecimal, the segment 60-9FFF and the block "
                                "ending by A000, e.g. 2000:1000";
            std::size_t colon = free_memory.find(':');
            if (colon == std::string::npos) throw bad("--free-memory", free_memory, "no colon", valid);
            // The segment is checked first because the largest block size is computed from it.
            long seg = ranged(free_memory.substr(0, colon), "--free-memory", 0x60, 0x9FFF, valid, true, &free_memory);
            // The limit keeps the block from running past segment A000h. From 0E00h there is room
            // for 9200h paragraphs of 16 bytes, which is 584 KB; from 2000h there is room for
            // 8000h.
            long paras =
                ranged(free_memory.substr(colon + 1), "--free-memory", 0, 0xA000 - seg, valid, true, &free_memory);
            o.free_first_segment = static_cast<std::uint16_t>(seg);
            o.free_paragraphs = static_cast<std::uint32_t>(paras);
        }
        // The number of uses is asked instead of the text, because --keys= gives a valid script
        // that is empty.
        const bool script_given = app.count("--keys") > 0, file_given = app.count("--keys-file") > 0;
        if (script_given && file_given)
            throw Fail{"--keys and --keys-file: give one of them" + std::string(SEE_HELP)};
        if (script_given) {
            o.keys = keys;
            inv->keys_from = "--keys";
        }
        if (file_given) {
            std::string text, why;
            // The reader supplies its own reason, which is passed on without an option name in
            // front.
            if (!read_keys_file(keys_file, &text, &why)) throw Fail{why};
            o.keys = std::move(text);
            inv->keys_from = "--keys-file " + shown(keys_file);
        }
        // Taken from the optional and not from its text, so an empty script still counts as given.
        inv->keys_given = o.keys.has_value();
    } catch (const Fail& f) {
        *error = f.message;
        return false;
    }

    // The caller's Invocation may have come in with arguments from before, and the loop below only
    // adds.
    o.program_args.clear();
    std::string typed = "disklens";
    if (!s.image_info)
        for (const std::string& t : s.words) {
            // A word with blanks in it is split again: "/I /X" quoted as one argument reaches the
            // program as two, while the typed line keeps the text unchanged. With --image-info the
            // words are paths and are left out of both.
            for (const std::string& w : split_blanks(t)) o.program_args.push_back(w);
            typed += " " + t;
        }
    o.command_line = typed;
    return true;
}

}  // namespace pc
