// What every image reader's fuzz target does with an input: load it and, when it loads, make
// and describe every track (the reader, whole, on every input); then, on a sample of the
// inputs, ask every format whether it holds the disk, write it in some and read those files
// back, so that the writers meet disks no test builds by hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/flux/flux.h"
#include "platform/formats/capacity.h"
#include "platform/formats/dmk.h"
#include "platform/formats/hfe.h"
#include "platform/formats/imd.h"
#include "platform/formats/mfi.h"
#include "platform/formats/convert.h"
#include "platform/report/disk_text.h"

// The harness's own loops over every byte stay out of the coverage instrumentation, as the
// system's do (coverage_ignore.txt), and out of line so that they stay so; inside one, only
// functions marked the same way are inlined.
#define BULK_LOOP __attribute__((noinline, no_sanitize("coverage")))
#define NO_COVERAGE __attribute__((no_sanitize("coverage")))

namespace pc::fuzz {

using Loader = std::unique_ptr<Disk> (*)(const std::string&, std::string*);

// The writers cost more than the reader: they run on one input in WRITER_SAMPLE (and on a
// disk not met before, see first_meeting), chosen by content so that a find replays on its
// own. A tiny IMD or raw input stands for whole standard tracks (3 125 to 12 500 bytes, up to
// 200 000 cells each): taking those through the cell and flux writers and back (HFE cells,
// MFI flux with zlib, both decoded again by their readers) costs some 10 ms whatever the
// input's size. Those round trips are made for one input in SMALL_SAMPLE when the tracks are
// small and one in LOSSLESS_SAMPLE otherwise (fractions of all inputs: the same hash picks).
constexpr std::uint32_t WRITER_SAMPLE = 4;
constexpr std::size_t SMALL_TRACK_BYTES = 512;
constexpr std::uint32_t SMALL_SAMPLE = 8;
constexpr std::uint32_t LOSSLESS_SAMPLE = 256;

BULK_LOOP inline std::uint32_t content_hash(const std::string& s) {
    std::uint32_t h = 2166136261u;  // FNV-1a
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
    for (std::size_t i = 0; i < s.size(); ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

// One track's fields and bytes into an FNV-1a hash, a 64-bit word at a time.
NO_COVERAGE inline void mix_track(std::uint64_t& h, std::uint64_t place, const Track& t) {
    auto mix = [&h](std::uint64_t v) NO_COVERAGE { h = (h ^ v) * 1099511628211ull; };
    const std::size_t n = t.bytes.size();
    mix(place << 40 | n);
    if (!n) return;
    mix(static_cast<std::uint64_t>(t.rate_kbps) << 32 | static_cast<std::uint64_t>(t.rpm) << 8 |
        static_cast<std::uint64_t>(t.encoding));
    const std::uint8_t* b = t.bytes.data();
    const std::uint8_t* m = t.marks.data();
    const std::size_t nm = t.marks.size();
    for (std::size_t j = 0; j < n; ++j) mix(static_cast<std::uint64_t>(b[j]) | (j < nm ? m[j] : 0u) << 8);
}

// A disk by everything the writers and the judgement look at: its shape and every track's
// bytes, marks, rate, speed and encoding; for a flux capture also every revolution of every
// track as it decodes (decoded before, see exercise), its edits and the pitch the tracks
// were mapped by. Out of the coverage instrumentation (a loop per byte).
BULK_LOOP inline std::uint64_t disk_hash(const Disk& d) {
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a
    auto mix = [&h](std::uint64_t v) NO_COVERAGE { h = (h ^ v) * 1099511628211ull; };
    mix(static_cast<std::uint64_t>(d.heads));
    mix(static_cast<std::uint64_t>(d.cylinders));
    mix(static_cast<std::uint64_t>(d.wide_tracks) << 1 | static_cast<std::uint64_t>(d.write_protected));
    const Track* tracks = d.tracks.data();
    for (std::size_t i = 0; i < d.tracks.size(); ++i) mix_track(h, i, tracks[i]);
    const FluxDisk* flux = flux_of(d);
    if (!flux) return h;
    const FluxDisk& f = *flux;
    mix(static_cast<std::uint64_t>(f.step) << 32 | f.tracks.size());
    for (std::size_t i = 0; i < f.tracks.size(); ++i) {
        const FluxTrack& ft = f.tracks[i];
        mix(i << 40 | ft.revs.size() << 20 | ft.edits.size());
        for (std::size_t r = 0; r < ft.decoded.size(); ++r) {
            const std::optional<Track>& rev = ft.decoded[r];
            if (rev) mix_track(h, r + 1, *rev);
            else mix(0);
        }
    }
    return h;
}

// True the first time a disk is met (by disk_hash, in a table of fixed size that forgets
// the oldest: nothing is allocated, so the table's filling is no heap growth for the leak
// check). The writers are deterministic functions of the disk, so a disk met again would
// give what it gave: many mutations change only bytes the reader does not keep (a gap's
// flux, a header's padding) and give the same disk. Which round trips a disk gets is chosen
// by the input that brings it first, so each new disk still has its fair chance of the
// lossless ones.
inline bool first_meeting(std::uint64_t h) {
    static std::uint64_t seen[1 << 16] = {};
    std::uint64_t& slot = seen[h & ((1 << 16) - 1)];
    if (slot == (h | 1)) return false;
    slot = h | 1;
    return true;
}

inline int exercise(const std::uint8_t* data, std::size_t size, Loader load) {
    const std::string content(reinterpret_cast<const char*>(data), size);
    std::string error;
    std::unique_ptr<Disk> d = load(content, &error);
    if (!d) return 0;
    // The reader, whole, on every input: every track made and described.
    (void)describe_disk(*d);
    d->make_all();
    // The writers on one input in WRITER_SAMPLE, chosen by content so that a find replays
    // (a flux capture's target has chosen its sample already, see flux_sample.h), and only
    // on disks they have not met. A flux disk's revolutions are decoded first, as its
    // judgement decodes them anyway: two captures whose flux differs but decodes alike give
    // the writers and the judgement the same disk.
    if (!d->revolutions && content_hash(content) % WRITER_SAMPLE != 0) return 0;
    if (d->revolutions) flux_decode_all(*d, true);
    if (!first_meeting(disk_hash(*d))) return 0;
    std::string why;
    int tracks = 0;
    std::size_t bytes = 0;
    for (const Track& t : d->tracks) {
        tracks += t.empty() ? 0 : 1;
        bytes += t.bytes.size();
    }
    if (tracks > 8) {  // big disks only get checked: the writers' round trips cost too much here
        (void)format_holds(ImageFormat::HFE, *d, &why);
        (void)format_holds(ImageFormat::MFI, *d, &why);
        (void)format_holds(ImageFormat::IMD, *d, &why);
        (void)format_holds(ImageFormat::DMK, *d, &why);
        return 0;
    }
    const bool lossless = content_hash(content) % (bytes <= SMALL_TRACK_BYTES ? SMALL_SAMPLE : LOSSLESS_SAMPLE) == 0;
    std::string file;
    if (format_holds(ImageFormat::HFE, *d, &why) && lossless && hfe_save(*d, &file, &error))
        (void)hfe_load(file, &error);
    if (format_holds(ImageFormat::MFI, *d, &why) && lossless && mfi_save(*d, &file, &error))
        (void)mfi_load(file, &error);
    (void)format_holds(ImageFormat::IMD, *d, &why);
    (void)imd_load(imd_save_at(*d, "01/01/2000 00:00:00"), &error);
    (void)format_holds(ImageFormat::DMK, *d, &why);
    if (dmk_save(*d, &file, &error)) (void)dmk_load(file, &error);
    return 0;
}

}  // namespace pc::fuzz
