// Command-line parsing with CLI11, and the checks of every value, each failing with one line.
#include "platform/app/command_line.h"

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>
#include <sys/stat.h>

#include "platform/app/keys_file.h"
#include "platform/media/image_file.h"

#include "platform/media/standard_layouts.h"

namespace pc {

namespace {

// Options that take a value (or two): the split into machine options and the DOS command
// tail must know them, since a value need not begin with "--".
const std::set<std::string> VALUE_OPTIONS = {
    "--drive-a", "--drive-b", "--type-a", "--type-b", "--bios-type-a", "--bios-type-b",
    "--equipment-drives", "--country", "--dos", "--codepage", "--video", "--rows", "--cpu",
    "--vds", "--k4-mux", "--free-memory", "--keys", "--keys-file", "--screen-out",
    "--attrs-out", "--screen-log", "--save-a", "--save-b", "--trace", "--png-out",
    "--image-info", "--fdc", "--disk-map", "--raw-format"};

// The usage line names the program arguments too.
class HelpFormat : public CLI::Formatter {
public:
    std::string make_usage(const CLI::App*, std::string) const override {
        return "Usage: disklens [machine options] [--] [program arguments]\n";
    }
};

struct Fail {
    std::string message;
};

// A number: decimal, or hexadecimal with "0x" in front or "h" after; `hex` makes plain
// digits hexadecimal (segments and paragraph counts).
long number(const std::string& text, const std::string& what, bool hex = false) {
    std::string s = text;
    int base = hex ? 16 : 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s = s.substr(2);
        base = 16;
    } else if (s.size() > 1 && (s.back() == 'h' || s.back() == 'H')) {
        s.pop_back();
        base = 16;
    }
    // Digits only: no sign, no blanks, no other spelling strtol would take.
    bool digits = !s.empty() && s.find_first_not_of(base == 16 ? "0123456789abcdefABCDEF" : "0123456789") ==
                                    std::string::npos;
    char* end = nullptr;
    errno = 0;
    long v = digits ? std::strtol(s.c_str(), &end, base) : 0;
    if (!digits || *end || errno || v < 0) throw Fail{what + ": not a number: " + text};
    return v;
}

long ranged(const std::string& text, const std::string& what, long lo, long hi, bool hex = false) {
    long v = number(text, what, hex);
    if (v < lo || v > hi) throw Fail{what + ": " + text + " is out of range"};
    return v;
}

MediumSpec medium(const std::string& text, const std::string& what) {
    MediumSpec m;
    if (text == "none") {
        m.kind = MediumSpec::Kind::NONE;
    } else if (text == "blank") {
        m.kind = MediumSpec::Kind::BLANK;
    } else if (text.rfind("builtin:", 0) == 0) {
        static const std::set<std::string> known = {"360", "720", "1200", "1440", "2880", "k4"};
        m.kind = MediumSpec::Kind::BUILTIN;
        m.builtin = text.substr(8);
        if (!known.count(m.builtin))
            throw Fail{what + ": unknown built-in diskette " + text +
                       " (builtin:360, 720, 1200, 1440, 2880 or k4)"};
    } else if (text.empty()) {
        throw Fail{what + ": needs an image file, blank, none or builtin:SIZE"};
    } else {
        m.kind = MediumSpec::Kind::FILE;
        m.path = text;
    }
    return m;
}

std::vector<std::string> split_blanks(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

// Every value the options write, with its default: a parse starts from a fresh copy.
struct Values {
    Invocation inv;  // the caller's, for the options that write into it
    std::string drive[2], type[2], bios_type[2], save[2];
    bool read_only[2] = {false, false};
    std::string equipment, country, dos, codepage, video, rows, cpu = "386", vds, k4_mux = "E0h";
    std::string free_memory, keys, keys_file, fdc = "82077aa";
};

// The option table, built once a thread: building it (each option's names checked against
// every other's) was most of the cost of parsing a command line. Each parse clears what the
// last one left and starts from fresh Values, so parses do not see each other.
struct Parser {
    CLI::App app{"DISKLENS on a virtual PC/AT whose diskettes are image files.", "disklens"};
    Values v;
};

const char* const letters[2] = {"a", "b"};

void build_parser(Parser& p) {
    Values& v = p.v;
    p.app.footer(
        "Every argument that is not a machine option, and everything after --, is the DOS\n"
        "command tail the program sees, e.g. /I. A FILE of - for --screen-out, --attrs-out,\n"
        "--screen-log or --trace is standard output (the program's own output then goes to\n"
        "standard error). Numbers are decimal, or hexadecimal with 0x before or h after them.\n"
        "Key scripts: characters stand for themselves; <Enter> <Esc> <Tab> <Bksp> <Up> <Down>\n"
        "<Left> <Right> <Home> <End> <PgUp> <PgDn> <Ins> <Del> <F1>..<F10> <C-Home> <C-End>\n"
        "<C-PgUp> <C-PgDn> <A-x> <Space> <Lt> are keys; <Shift> holds Shift until the next key\n"
        "is taken; <after:N> sends the next key N ms after the previous one was taken. Line\n"
        "breaks in a keys file are not keys.\n"
        "\n"
        "Without --type-a/-b, the drive the medium was made for, from its formatted tracks\n"
        "(the highest rate on any of them; the first row that fits):\n"
        "  nothing formatted (blank, none)                                  type 4\n"
        "  any track at 1 Mbit/s                                            type 5\n"
        "  500 kbit/s at 360 rpm                                            type 2\n"
        "  500 kbit/s at 300 rpm                                            type 4\n"
        "  300 kbit/s, not 48 tpi, past cylinder 41                         type 2\n"
        "  250 or 300 kbit/s on 48 tpi tracks, or nothing past cylinder 41  type 1\n"
        "  250 kbit/s past cylinder 41                                      type 3");
    p.app.formatter(std::make_shared<HelpFormat>());
    p.app.set_help_flag("-h,--help", "List the machine options and their defaults");
    p.app.set_version_flag("--version", std::string("disklens ") + DISKLENS_VERSION, "Print the version and exit");
    p.app.allow_extras(false);

    for (int d = 0; d < 2; ++d) {
        std::string l = letters[d];
        p.app.add_option("--drive-" + l, v.drive[d],
                       "Medium of drive " + std::string(d ? "B" : "A") +
                           ": an image file, blank, none, builtin:360/720/1200/1440/2880/k4")
            ->default_str(d ? "no drive" : "builtin:1440")->type_name("MEDIUM");
        p.app.add_flag("--read-only-" + l, v.read_only[d], "The medium is write-protected");
        p.app.add_option("--type-" + l, v.type[d], "BIOS type 1-6 of the drive fitted")
            ->default_str(d ? "the drive the medium is made for (below); B: is fitted when any B: option is given"
                           : "the drive the medium is made for (below): 4 for builtin:1440")->type_name("N");
        p.app.add_option("--bios-type-" + l, v.bios_type[d],
                       "What INT 13h AH=08h answers instead: a number, 0, or none")
            ->default_str("the fitted type")->type_name("ANSWER");
        p.app.add_option("--save-" + l, v.save[d], "Also save the medium to FILE (format from its extension)")->type_name("FILE");
    }
    p.app.add_option("--fdc", v.fdc, "Floppy controller fitted: 82077aa or 765a")->default_str("82077aa")->type_name("CHIP");
    p.app.add_option("--equipment-drives", v.equipment, "Diskette count of the equipment word (0-4)")
        ->default_str("the fitted drives")->type_name("N");
    p.app.add_option("--country", v.country, "DOS country code")->default_str("from the locale")->type_name("N");
    p.app.add_option("--dos", v.dos, "DOS version X.YY")->default_str("6.22")->type_name("X.YY");
    p.app.add_option("--codepage", v.codepage, "Active code page")->default_str("437")->type_name("N");
    p.app.add_option("--video", v.video, "Video mode at start")->default_str("3")->type_name("MODE");
    p.app.add_option("--rows", v.rows, "Text rows at start (12-60)")->default_str("25")->type_name("N");
    p.app.add_flag("--shift", v.inv.options.shift, "A Shift key held at start");
    p.app.add_flag("--os2", v.inv.options.os2, "Run as in an OS/2 DOS session");
    p.app.add_option("--cpu", v.cpu, "Processor: 8086, 286 or 386")->default_str("386")->type_name("CPU");
    p.app.add_option("--vds", v.vds, "Virtual DMA Services: maximum buffer BYTES and PRODUCT number (e.g. 16384:5145h)")
        ->default_str("none")->type_name("BYTES[:PRODUCT]");
    p.app.add_flag("--k4", v.inv.options.k4, "The K4 resident driver is loaded");
    p.app.add_flag("--k4v", v.inv.options.k4v, "The K4V resident driver is loaded");
    p.app.add_option("--k4-mux", v.k4_mux, "Multiplex number of the K4 driver (C0h-FFh)")->default_str("E0h")->type_name("N");
    p.app.add_option("--free-memory", v.free_memory,
                   "DOS free memory FIRST-SEG:PARAGRAPHS, both hexadecimal")
        ->default_str("0E00:9200 (584 KB)")->type_name("SEG:PARAS");
    p.app.add_option("--keys", v.keys, "Headless: the key script")->default_str("terminal")->type_name("SCRIPT");
    p.app.add_option("--keys-file", v.keys_file, "Headless: the key script from FILE")->type_name("FILE");
    p.app.add_option("--screen-out", v.inv.options.screen_out, "Headless: the final screen as text")->type_name("FILE");
    p.app.add_option("--attrs-out", v.inv.options.attrs_out, "Headless: the final screen's attributes")->type_name("FILE");
    p.app.add_option("--screen-log", v.inv.options.screen_log, "Headless: every screen the program waits on")->type_name("FILE");
    p.app.add_option("--png-out", v.inv.options.png_out, "Headless: the final screen as a PNG picture")->type_name("FILE");
    p.app.add_option("--trace", v.inv.options.trace, "Every access of the controller, DMA and timer ports")->type_name("FILE");
    p.app.add_option("--image-info", v.inv.image_info_paths,
                   "A per-track report of an image file; with several files or folders, of each")
        ->type_name("FILE...");
    p.app.add_flag("--json", v.inv.json, "--image-info: one JSON document (or --summary line) per image");
    p.app.add_flag("--summary", v.inv.summary, "--image-info: one line per image, with its verdict");
    p.app.add_flag("--recursive", v.inv.recursive, "--image-info: folders below the first level too");
    p.app.add_option("--disk-map", v.inv.disk_map, "--image-info: a picture of the whole disk as a PNG file")
        ->type_name("OUT.png");
    p.app.add_option("--convert", v.inv.convert, "Convert image IN to OUT")->expected(2)->option_text("IN OUT");
    p.app.add_flag("--lossy", v.inv.lossy, "Let --convert drop what OUT cannot hold, naming every track changed");
    p.app.add_flag("--force", v.inv.force, "Let --convert replace an existing OUT");
    p.app.add_flag("--check", v.inv.check, "--convert only says what it would keep and lose");
    p.app.add_option("--raw-format", v.inv.raw_format,
                   "Take raw images of NAME's size as NAME (e.g. 1.72M, 800K; see docs/formats.md)")
        ->type_name("NAME");
    p.app.add_flag("--no-backup", v.inv.options.no_backup, "Keep no NAME.bak of an image before its first change");
    p.app.add_flag("--realtime", v.inv.options.realtime, "Pace virtual time to the wall clock");
    p.app.add_flag("--fast", v.inv.options.fast, "The terminal does not sleep through the program's waits");

}

Parser& parser() {
    static thread_local std::unique_ptr<Parser> p;
    if (!p) {
        p = std::make_unique<Parser>();
        build_parser(*p);
    }
    return *p;
}

}  // namespace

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

bool parse_command_line(const std::vector<std::string>& args, Invocation* inv, std::string* error) {
    // Split machine options from the DOS command tail: before "--", every argument that
    // begins with "--" (with its values) and -h are the machine's; all others, in order, and
    // everything after "--" are the program's.
    std::vector<std::string> machine_args, tail;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") {
            tail.insert(tail.end(), args.begin() + static_cast<long>(i) + 1, args.end());
            break;
        }
        if (a.rfind("--", 0) != 0 && a != "-h") {
            tail.push_back(a);
            continue;
        }
        machine_args.push_back(a);
        std::string name = a.substr(0, a.find('='));
        if (a.find('=') != std::string::npos) continue;
        int values = name == "--convert" ? 2 : VALUE_OPTIONS.count(name) ? 1 : 0;
        for (int k = 0; k < values && i + 1 < args.size(); ++k) machine_args.push_back(args[++i]);
        // --image-info takes every file and folder up to the next option.
        if (name == "--image-info")
            while (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) machine_args.push_back(args[++i]);
    }

    Parser& p = parser();
    p.v = Values{};
    p.v.inv = std::move(*inv);
    p.app.clear();
    CLI::App& app = p.app;
    auto& [bound_inv, drive, type, bios_type, save, read_only, equipment, country, dos, codepage, video, rows, cpu,
           vds, k4_mux, free_memory, keys, keys_file, fdc] = p.v;
    enum { PARSED, VERSION, HELP, BAD } outcome = PARSED;
    std::string said;
    try {
        std::vector<std::string> rev(machine_args.rbegin(), machine_args.rend());
        app.parse(rev);
    } catch (const CLI::CallForVersion& e) {
        outcome = VERSION;
        said = std::string(e.what()) + "\n";
    } catch (const CLI::CallForHelp&) {
        outcome = HELP;
        said = app.help();
    } catch (const CLI::ParseError& e) {
        outcome = BAD;
        said = e.what();
    }
    *inv = std::move(bound_inv);
    MachineOptions& o = inv->options;
    if (outcome == VERSION || outcome == HELP) {
        inv->help = true;
        inv->help_text = said;
        return true;
    }
    if (outcome == BAD) {
        for (char& c : said)
            if (c == '\n') c = ' ';
        *error = said;
        return false;
    }

    if (!inv->image_info_paths.empty()) inv->image_info = inv->image_info_paths[0];
    if ((inv->json || inv->summary || inv->recursive || !inv->disk_map.empty()) && inv->image_info_paths.empty()) {
        *error = "--json, --summary, --recursive and --disk-map go with --image-info";
        return false;
    }

    try {
        // An empty value is a bad value; only an empty key script means something.
        for (const CLI::Option* opt : app.get_options())
            if (opt->get_type_size() > 0 && opt->get_name() != "--keys")
                for (const std::string& v : opt->results())
                    if (v.empty()) throw Fail{opt->get_name() + ": needs a value"};
        if (!inv->raw_format.empty()) {
            const StandardGeometry* g = geometry_by_name(inv->raw_format);
            if (!g) {
                std::string names;
                for (const StandardGeometry& k : standard_geometries()) names += std::string(" ") + k.name;
                throw Fail{"--raw-format: one of" + names + ", not " + inv->raw_format};
            }
            prefer_raw_geometry(g);
        }
        for (int d = 0; d < 2; ++d) {
            std::string l = letters[d];
            DriveOptions& dr = o.drive[d];
            bool any = !drive[d].empty() || !type[d].empty() || !bios_type[d].empty() ||
                       !save[d].empty() || read_only[d];
            dr.fitted = d == 0 || any;
            if (!dr.fitted) continue;
            if (!drive[d].empty()) {
                dr.medium = medium(drive[d], "--drive-" + l);
            } else if (d == 0) {
                dr.medium.kind = MediumSpec::Kind::BUILTIN;
                dr.medium.builtin = "1440";
            } else {
                dr.medium.kind = MediumSpec::Kind::NONE;
            }
            // 0: fitted when the machine is built, from the medium's tracks.
            dr.type = type[d].empty() ? 0 : static_cast<int>(ranged(type[d], "--type-" + l, 1, 6));
            dr.read_only = read_only[d];
            dr.save_to = save[d];  // its format is that of the file it names: the session tells
            if (!bios_type[d].empty())
                dr.bios_answer = bios_type[d] == "none"
                                     ? -1
                                     : static_cast<int>(ranged(bios_type[d], "--bios-type-" + l, 0, 255));
        }
        if (fdc == "82077aa" || fdc == "82077") o.fdc = FdcFamily::I82077AA;
        else if (fdc == "765a" || fdc == "765") o.fdc = FdcFamily::UPD765A;
        else throw Fail{"--fdc: 82077aa or 765a, not " + fdc};
        if (!equipment.empty()) o.equipment_drives = static_cast<int>(ranged(equipment, "--equipment-drives", 0, 4));
        o.country = country.empty() ? country_from_locale()
                                    : static_cast<int>(ranged(country, "--country", 1, 65535));
        if (!dos.empty()) {
            std::size_t dot = dos.find('.');
            if (dot == std::string::npos || dot == 0 || dos.size() - dot - 1 < 1 || dos.size() - dot - 1 > 2)
                throw Fail{"--dos: give the version as X.YY, e.g. 6.22: " + dos};
            o.dos_major = static_cast<int>(ranged(dos.substr(0, dot), "--dos", 1, 99));
            std::string minor = dos.substr(dot + 1);
            o.dos_minor = static_cast<int>(ranged(minor, "--dos", 0, 99)) * (minor.size() == 1 ? 10 : 1);
        }
        if (!codepage.empty()) o.codepage = static_cast<int>(ranged(codepage, "--codepage", 1, 65535));
        if (!video.empty()) o.video_mode = static_cast<int>(ranged(video, "--video", 0, 255));
        if (!rows.empty()) o.rows = static_cast<int>(ranged(rows, "--rows", 12, 60));
        if (cpu == "8086") o.cpu = 8086;
        else if (cpu == "286") o.cpu = 286;
        else if (cpu == "386") o.cpu = 386;
        else throw Fail{"--cpu: 8086, 286 or 386, not " + cpu};
        if (!vds.empty()) {
            std::size_t colon = vds.find(':');
            o.vds_bytes = static_cast<std::uint32_t>(
                ranged(vds.substr(0, colon), "--vds", 0, 0xFFFFFFFFL));
            if (colon != std::string::npos)
                o.vds_product = static_cast<std::uint16_t>(ranged(vds.substr(colon + 1), "--vds product", 0, 0xFFFF));
        }
        o.k4_mux = static_cast<int>(ranged(k4_mux, "--k4-mux", 0xC0, 0xFF, true));
        if (!free_memory.empty()) {
            std::size_t colon = free_memory.find(':');
            if (colon == std::string::npos)
                throw Fail{"--free-memory: give FIRST-SEG:PARAGRAPHS in hexadecimal, e.g. 2000:1000"};
            long seg = ranged(free_memory.substr(0, colon), "--free-memory", 0x60, 0x9FFF, true);
            long paras = ranged(free_memory.substr(colon + 1), "--free-memory", 0, 0xA000 - seg, true);
            o.free_first_segment = static_cast<std::uint16_t>(seg);
            o.free_paragraphs = static_cast<std::uint32_t>(paras);
        }
        if (!keys.empty() && !keys_file.empty()) throw Fail{"--keys and --keys-file: give one of them"};
        if (app.count("--keys")) o.keys = keys;
        if (!keys_file.empty()) {
            std::string text, why;
            if (!read_keys_file(keys_file, &text, &why)) throw Fail{why};
            o.keys = std::move(text);
        }
        inv->keys_given = o.keys.has_value();
    } catch (const Fail& f) {
        *error = f.message;
        return false;
    }

    o.program_args.clear();
    std::string typed = "disklens";
    for (const std::string& t : tail) {
        for (const std::string& w : split_blanks(t)) o.program_args.push_back(w);
        typed += " " + t;
    }
    o.command_line = typed;
    return true;
}

}  // namespace pc
