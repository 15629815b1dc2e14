// What every image reader's fuzz target does with an input: load it, and when it loads, ask
// every format whether it holds the disk, write it in each, read those files back and
// describe it, so that the writers meet disks no test builds by hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/media/image_dmk.h"
#include "platform/media/image_hfe.h"
#include "platform/media/image_imd.h"
#include "platform/media/image_mfi.h"
#include "platform/media/image_tools.h"

namespace pc::fuzz {

using Loader = std::unique_ptr<Disk> (*)(const std::string&, std::string*);

// A tiny IMD or raw input stands for whole standard tracks (3 125 to 12 500 bytes, up to 200 000 cells
// each): taking those through the cell and flux writers and back (HFE cells, MFI flux with
// zlib, both decoded again by their readers) costs some 10 ms whatever the input's size, which
// held the IMD target near 70 runs a second. Those round trips are kept for small tracks and
// for one input in LOSSLESS_SAMPLE of the others, chosen by content so that a find replays.
constexpr std::size_t SMALL_TRACK_BYTES = 512;
constexpr std::uint32_t LOSSLESS_SAMPLE = 256;

inline std::uint32_t content_hash(const std::string& s) {
    std::uint32_t h = 2166136261u;  // FNV-1a
    for (unsigned char c : s) h = (h ^ c) * 16777619u;
    return h;
}

inline int exercise(const std::uint8_t* data, std::size_t size, Loader load) {
    const std::string content(reinterpret_cast<const char*>(data), size);
    std::string error;
    std::unique_ptr<Disk> d = load(content, &error);
    if (!d) return 0;
    (void)describe_disk(*d);
    std::string why;
    int tracks = 0;
    d->make_all();
    std::size_t bytes = 0;
    for (const Track& t : d->tracks) {
        tracks += t.empty() ? 0 : 1;
        bytes += t.bytes.size();
    }
    if (tracks > 8) {  // big disks only get checked: the writers' round trips cost too much here
        (void)hfe_can_hold(*d, &why);
        (void)mfi_can_hold(*d, &why);
        (void)imd_can_hold(*d, &why);
        (void)dmk_can_hold(*d, &why);
        return 0;
    }
    const bool lossless = bytes <= SMALL_TRACK_BYTES || content_hash(content) % LOSSLESS_SAMPLE == 0;
    if (hfe_can_hold(*d, &why) && lossless) (void)hfe_load(save_hfe(*d), &error);
    if (mfi_can_hold(*d, &why) && lossless) (void)mfi_load(save_mfi(*d), &error);
    (void)imd_can_hold(*d, &why);
    (void)imd_load(imd_encode(*d, "01/01/2000 00:00:00"), &error);
    (void)dmk_can_hold(*d, &why);
    (void)dmk_load(dmk_encode(*d), &error);
    return 0;
}

}  // namespace pc::fuzz
