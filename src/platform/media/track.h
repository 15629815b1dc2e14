// A track as it lies on the medium: a circular stream of encoded bytes written at one data
// rate and encoding by a drive turning at a given speed.
//
// Each byte carries its value and whether it was written as a mark with missing clock bits
// (A1h/C2h in MFM, the clocked address marks F8h-FEh/FCh in FM). Byte 0 follows the index
// hole. An unformatted track holds no bytes at all (or bytes with no marks: nothing is found
// on either). Reading needs the same cell length (rate x 60 / rpm bits per revolution) and
// the same encoding as the writing used.
#pragma once

#include <cstdint>
#include <vector>

namespace pc {

enum class Encoding : std::uint8_t { FM, MFM };

struct Track {
    int rate_kbps = 0;  // the controller's data-rate setting it was written at: 250/300/500/1000
    int rpm = 300;      // speed of the drive that wrote it
    Encoding encoding = Encoding::MFM;
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> marks;  // 1 where the byte is a mark with missing clocks

    bool empty() const { return bytes.empty(); }
    std::size_t size() const { return bytes.size(); }
    // Bits (cells / 2) that pass in one revolution: equal values read each other's tracks.
    long bits_per_revolution() const { return rpm ? 60000L * rate_kbps / rpm : 0; }

    // Every field: a saved track's encoded form is reused only while the track equals the
    // one it was made from.
    bool operator==(const Track&) const = default;
};

// A track that is made the first time it is used: an image file's cells, decoded into the
// controller's bytes only when a drive reads the track (its container was checked when the
// file was loaded), or a built-in diskette's standard layout, so that a start that never
// reads most tracks never pays for them. Making it cannot fail. Several tracks may be made at once, on
// different threads.
class TrackSource {
public:
    virtual ~TrackSource() = default;
    virtual Track make() const = 0;
    // The rate and rpm the made track carries if it holds any mark, when the container tells
    // them without decoding (false: only making the track tells).
    virtual bool speed(int* /*rate_kbps*/, int* /*rpm*/) const { return false; }
    // Whether make() is cheap enough to be run again to see if a made track is still as it
    // was made (see Disk::release_if_unchanged).
    virtual bool remakes_cheaply() const { return false; }
};

// Bytes one revolution holds at a rate, encoding and rpm (12500 for 500 kbit/s MFM at 300 rpm,
// 10416 at 360 rpm, 6250 for 250 kbit/s MFM at 300 rpm; half as many in FM).
inline int track_length_bytes(int rate_kbps, Encoding enc, int rpm) {
    long bits = 60L * 1000 * rate_kbps / rpm;          // data bits per revolution (MFM)
    return static_cast<int>(enc == Encoding::MFM ? bits / 8 : bits / 16);
}

}  // namespace pc
