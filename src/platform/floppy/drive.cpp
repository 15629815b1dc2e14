// Drive mechanics and rotation timing; see drive.h.
#include "platform/floppy/drive.h"

namespace pc {

namespace {
constexpr long long NS_PER_MINUTE = 60LL * NS_PER_S;

// BIOS types 1-6. Spare cylinders run to the mechanical stop: 42 positions on a 40-track
// drive, 83 on an 80-track one.
const DriveType TYPES[] = {
    {1, 300, 40, 41, 9, 250},    // 360 KB 5.25"
    {2, 360, 80, 82, 15, 500},   // 1.2 MB 5.25"
    {3, 300, 80, 82, 9, 250},    // 720 KB 3.5"
    {4, 300, 80, 82, 18, 500},   // 1.44 MB 3.5"
    {5, 300, 80, 82, 36, 1000},  // 2.88 MB 3.5"
    {6, 300, 80, 82, 36, 1000},  // 2.88 MB 3.5" (second code)
};
}  // namespace

const DriveType* drive_type_info(int bios_type) {
    for (const DriveType& t : TYPES)
        if (t.bios_type == bios_type) return &t;
    return nullptr;
}

void Drive::set_motor(bool on, Nanos now) {
    if (on && !motor && now - motor_off_at >= RUN_DOWN_NS) turning_from = now + SPIN_UP_NS;
    if (!on && motor) motor_off_at = now;
    motor = on;
}

void Drive::step(bool inward) {
    const int left = medium_cylinder();
    if (inward) {
        if (head_cylinder < type.stop_cylinder) ++head_cylinder;
    } else if (head_cylinder > 0) {
        --head_cylinder;
    }
    if (disk) {
        disk_changed = false;
        // The tracks left behind, if only read, give their memory to the next ones made.
        if (medium_cylinder() != left)
            for (int h = 0; h < 2; ++h) disk->release_if_unchanged(left, h);
    }
}

// Both below in 64 bits while the products fit (every instant of a session of days), with
// the same truncating division as the 128-bit form they stand for.
Nanos Drive::time_of_byte(long long abs_byte, int track_bytes) const {
    // ceil(abs_byte * 60e9 / (rpm * S))
    long long num64 = 0;
    const long long den64 = static_cast<long long>(type.rpm) * track_bytes;
    if (den64 > 0 && !__builtin_mul_overflow(abs_byte, NS_PER_MINUTE, &num64)) {
        long long q = num64 / den64;
        if (q * den64 < num64) ++q;
        return turning_from + static_cast<Nanos>(q);
    }
    __int128 num = static_cast<__int128>(abs_byte) * NS_PER_MINUTE;
    __int128 den = static_cast<__int128>(type.rpm) * track_bytes;
    __int128 q = num / den;
    if (q * den < num) ++q;
    return turning_from + static_cast<Nanos>(q);
}

long long Drive::byte_at(Nanos t, int track_bytes) const {
    long long num64 = 0;
    if (!__builtin_mul_overflow(t - turning_from, static_cast<long long>(type.rpm), &num64) &&
        !__builtin_mul_overflow(num64, static_cast<long long>(track_bytes), &num64)) {
        long long q = num64 / NS_PER_MINUTE;
        if (num64 < 0 && q * NS_PER_MINUTE != num64) --q;
        return q;
    }
    __int128 num = static_cast<__int128>(t - turning_from) * type.rpm * track_bytes;
    __int128 q = num / NS_PER_MINUTE;
    if (num < 0 && q * NS_PER_MINUTE != num) --q;  // floor for times before the first index
    return static_cast<long long>(q);
}

long long Drive::first_byte_from(Nanos t, int track_bytes) const {
    long long b = byte_at(t, track_bytes);
    return time_of_byte(b, track_bytes) >= t ? b : b + 1;
}

}  // namespace pc
