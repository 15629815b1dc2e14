// What the tests of the archive formats share: a FAT diskette made by mkfs.fat whose
// sectors hold every kind of content the encodings care about, the peers that decode a file
// into a raw image, and our own raw image of a loaded disk.
#pragma once

#include "platform/media/formats_fixture.h"
#include "platform/formats/raw.h"

namespace pc::test {

inline bool run_quiet(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The peers' folder beside the repository (a work tree one level further down finds it one
// level further up).
inline std::string gw_tool() {
    const std::string near = std::string(DISKLENS_SOURCE_DIR) + "/../shared/peers/gw";
    return have_file(near) ? near : std::string(DISKLENS_SOURCE_DIR) + "/../../shared/peers/gw";
}
inline bool have_gw() { return have_file(gw_tool()) && have_tool("python3"); }

// A FAT file system of `kb` kilobytes (720, 1200 or 1440) whose data area holds, sector by
// sector in turn, random bytes, one two-byte word repeated, and runs mixed with random bytes.
inline std::string varied_fat_image(int kb) {
    const std::string path = scratch_dir() + "/varied" + std::to_string(kb) + ".img";
    if (have_file(path)) return path;
    EXPECT_TRUE(run_quiet("mkfs.fat -C -n DISKLENS -i 1234ABCD " + path + " " + std::to_string(kb)));
    std::string image = read_all(path);
    const std::vector<std::uint8_t> noise = pattern_bytes(image.size(), static_cast<std::uint32_t>(kb));
    for (std::size_t s = 40; s < image.size() / 512; ++s) {
        char* p = image.data() + s * 512;
        for (std::size_t i = 0; i < 512; ++i) {
            const char random = static_cast<char>(noise[s * 512 + i]);
            switch (s % 3) {
            case 0: p[i] = random; break;
            case 1: p[i] = static_cast<char>(i % 2 ? 0xCD : static_cast<int>(s & 0xFF)); break;
            default: p[i] = (i / 64) % 2 ? random : static_cast<char>(0xE5); break;
            }
        }
    }
    write_all(path, image);
    return path;
}

// The raw image a peer makes of `file`: "dsktrans TYPE" or "gw FORMAT"; empty when it fails.
inline std::string peer_raw(const std::string& peer, const std::string& arg, const std::string& file) {
    const std::string out = file + "." + peer + ".img";
    unlink(out.c_str());
    const std::string cmd = peer == "dsktrans" ? "dsktrans -itype " + arg + " -otype raw " + file + " " + out
                                               : gw_tool() + " convert --format=" + arg + " " + file + " " + out;
    if (!run_quiet(cmd)) return {};
    return read_all(out);
}

// Our raw image of a loaded disk (its standard geometry's sectors in order).
inline std::string our_raw(const Disk& d) {
    std::string out, why;
    EXPECT_TRUE(raw_save(d, &out, &why)) << why;
    return out;
}

}  // namespace pc::test
