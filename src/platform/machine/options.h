// What the machine is built from: every machine option of the command line, as parsed.
// Devices read the fields they care about when the machine is built.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pc {

// A medium in a drive: an image file, a blank or no medium, or a built-in diskette.
struct MediumSpec {
    enum class Kind { NONE, BLANK, FILE, BUILTIN, LIVE };
    Kind kind = Kind::NONE;
    std::string path;     // FILE: the image file; LIVE: the flux reader's port (empty: the one found)
    std::string builtin;  // BUILTIN: "360", "720", "1200", "1440", "2880", "k4"
};

struct DriveOptions {
    bool fitted = false;
    int type = 0;                     // BIOS type 1-6 of the drive fitted; 0: the medium's own
    MediumSpec medium;
    bool read_only = false;
    // What INT 13h AH=08h answers instead of the fitted type; -1 = leave BL unchanged.
    std::optional<int> bios_answer;
    std::string save_to;              // --save-a/--save-b: also save the medium there
    int gw_unit = -1;                 // LIVE: the reader's drive unit (-1: 0 for A:, or 1 for B: beside a live A:)
};

// A disk in a USB flux reader as a drive's medium (--drive-a gw[:PORT]).
struct LiveReaderOptions {
    bool shugart = false;  // the reader's bus: IBM PC (false) or Shugart
    int revs = 3;          // revolutions read per track
    bool write = false;    // --gw-write: writes and formats go to the real disk
};

// The floppy controller fitted: an 82077AA in PC-AT mode, or a uPD765A.
enum class FdcFamily { I82077AA, UPD765A };

struct MachineOptions {
    DriveOptions drive[2];
    LiveReaderOptions gw;
    FdcFamily fdc = FdcFamily::I82077AA;  // --fdc
    std::uint16_t host_fdc_base = 0;      // --fdc host[:BASE]: the host's own controller (0: none)
    bool host_write = false;              // --host-write: writes reach the host's disk
    std::optional<int> equipment_drives;  // diskette count of the equipment byte
    int country = 1;
    int dos_major = 6, dos_minor = 22;
    int codepage = 437;
    int video_mode = 3;
    int rows = 25;
    bool shift = false;
    bool os2 = false;
    int cpu = 386;                        // 8086, 286 or 386
    std::optional<std::uint32_t> vds_bytes;
    std::uint16_t vds_product = 0;
    bool k4 = false, k4v = false;
    int k4_mux = 0xE0;
    std::uint16_t free_first_segment = 0x0E00;  // DOS free memory: first paragraph
    std::uint32_t free_paragraphs = 0x9200;     // and its length, up to A000h (584 KB)

    // Front ends and tools
    std::optional<std::string> keys;      // headless key script
    std::string screen_out, attrs_out, screen_log, png_out, trace;
    bool realtime = false;
    bool no_backup = false;               // no NAME.bak before the first change
    bool fast = false;

    std::vector<std::string> program_args;  // the DOS command tail, split at blanks
    std::string command_line;               // as typed at the DOS prompt, for the prompt screen
};

}  // namespace pc
