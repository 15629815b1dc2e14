// An image format as one object: what it is called, how a file of it is recognised, how
// large one may be, how it is loaded and saved, what it can hold, and where it stands among
// the lossless files a change its own file cannot hold goes to. Every format has the same
// verbs, set by name in its own file (hfe.cpp, raw.cpp...); the registry (registry.h) lists
// them, and loading, saving, the capacity judgement and --convert ask it and nothing else.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/disk.h"

namespace pc {

enum class ImageFormat { UNKNOWN, RAW, HFE, MFI, IMD, DMK, SCP, KRYOFLUX, EDSK, DSK, D88, TD0, CQM };

constexpr std::size_t MIB = 1024 * 1024;

// How `identify` tells a file of the format from its content.
enum class IdentifyBy {
    SIGNATURE,  // bytes at the start: the first 16 tell, before the file is read whole
    HEADER,     // a header checked against the whole file's size
    SIZE,       // only its size: asked after the extension, as the last resort
};

// What a format can hold, for the one judgement every save and conversion asks
// (capacity.h). A format with no `holder` holds nothing: it is never written.
struct CapacityRule {
    const char* holder = nullptr;  // its name in what it cannot hold: "HFE v1 holds no ..."
    bool sectors_only = false;     // holds sectors, not gaps and positions
    int rates[5] = {};             // controller rates (kbit/s) a track may have; 0 ends the list
    bool fm = false;               // FM tracks
    int max_size_code = 0;         // largest N of an ID it keeps
    bool id_crc_errors = false;    // an ID whose CRC is bad
    bool every_revolution = false; // every captured revolution (else one: they must agree)
    // What the format's own structure cannot hold of each track (index c * 2 + h), empty
    // where it holds it.
    std::vector<std::string> (*track_faults)(const Disk& d) = nullptr;
    // What it cannot hold of the disk as a whole (geometry, the track pitch of a 5.25" disk);
    // empty when it holds it.
    std::string (*disk_fault)(const Disk& d) = nullptr;
    // Cheap to write and read back in memory: the judgement compares every track with what
    // the file gives back.
    bool round_trip = false;
    // What every track's round trip depends on besides the track (a raw image's geometry);
    // null: nothing. Asked once per judgement.
    const void* (*trip_layout)(const Disk& d) = nullptr;
    // Track (c, h) as the file gives it back when written alone with `layout`; null: the
    // track alone on a one-track disk, saved and loaded again.
    Track (*trip)(const Disk& d, int c, int h, const void* layout) = nullptr;

    // The columns of the table of formats (docs/formats.md).
    struct Columns {
        const char* rates = "";
        const char* encodings = "";
        const char* rpm = "";
        const char* cells = "";
        const char* gaps = "";
        const char* sizes = "";
        const char* ids = "";
        const char* crc = "";
        const char* deleted = "";
        const char* pitch = "";
        const char* revolutions = "";
    } table;
};

struct Format {
    ImageFormat id = ImageFormat::UNKNOWN;
    const char* name = "unknown";  // in messages and reports: "HFE", "raw sector image"
    const char* kind = "unknown";  // the same as "... image(s)" follows it: "raw sector"
    const char* extensions = "";   // every name it is saved under, lower case: ".img .ima"
    // What a file this system makes in the format is named with: a recovery file of an
    // image of it, a lossless file beside an image.
    const char* recovery_extension = "";
    IdentifyBy identify_by = IdentifyBy::SIGNATURE;
    // True when `content` is a file of this format (see identify_by).
    bool (*identify)(const std::string& content) = nullptr;
    // True when `path` names what this format reads by itself (a folder of files).
    bool (*identify_path)(const std::string& path) = nullptr;
    // True when the name of `path` alone says it is a file of this format, for a file no
    // format recognises by its content (a file of a set whose own blocks are damaged).
    bool (*identify_name)(const std::string& path) = nullptr;
    std::size_t size_cap = 0;  // the largest file it is read from
    // A disk from a file's content; null with one line in `error` when it is malformed.
    std::unique_ptr<Disk> (*load)(const std::string& content, std::string* error) = nullptr;
    // A format of several files: the disk of the set `path` belongs to (`load` is not used).
    std::unique_ptr<Disk> (*load_set)(const std::string& path, std::string* error) = nullptr;
    // The file content of a disk; false with the reason. Null: never written.
    bool (*save)(const Disk& disk, std::string* out, std::string* error) = nullptr;
    // What --lossy writes of a disk `save` refuses; null: what `save` writes.
    bool (*save_lossy)(const Disk& disk, std::string* out, std::string* why) = nullptr;
    // How --convert names a file it wrote: "a raw sector image of 737280 bytes; ..."; null:
    // the kind and " image".
    std::string (*written_as)(const std::string& content) = nullptr;
    CapacityRule capacity;
    // Its place among the lossless files beside an image (1 first; 0: never one).
    int fallback_rank = 0;
    // Starts making, in the background, what a save keeps of each track of a disk just
    // loaded from a file of this format, for a session that saves back into it; null: none.
    void (*keep_from_load)(const Disk& disk) = nullptr;
};

}  // namespace pc
