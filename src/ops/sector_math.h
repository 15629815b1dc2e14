// The pure decisions of the sector read, raw track read and sector write: sector sizes, the
// count correction, the raw track size code, the cut-short count default and the K4FMT
// trailer checksum. No screen, controller or memory access.
#pragma once

#include <cstdint>

constexpr unsigned LARGEST_RUN_BYTES = 32768;  // no run of sectors exceeds the buffer
constexpr int CUT_COUNT_LIMIT = 32736;         // 32768 less room for the 22-byte trailer
constexpr int K4FMT_TRAILER_BYTES = 22;        // checksum word and 20 zero bytes

// Bytes of one sector: 128 << N for N 1-8, `data_length` for N 0. A code of 9 or more has no
// size that fits 16 bits; it counts as 32768 so that a run is one sector that fills the
// buffer and the transfer stays inside it (the N byte is still sent as typed).
unsigned sector_bytes(int size_code, int data_length);

// A typed count of 0 becomes 1; above 32768 / S it becomes 32768 / S.
int corrected_count(int count, unsigned sector_bytes);

// The count a dialog offers from `buffer_size`: buffer_size / S, 1 when that is 0, and at
// most 999 (what the three-digit field can show).
int count_default(unsigned buffer_size, unsigned sector_bytes);

// READ TRACK size code from the BIOS drive type (-1 = no answer) and the data-rate code.
int raw_track_size_code(int drive_type, int rate_code);

// First DMA count a cut-short write proposes, from the BIOS drive type and rate code.
int cut_count_default(int drive_type, int rate_code);

// The K4FMT checksum of the first `n` bytes of `data`: the complement of the 16-bit sum of
// (n + 1) / 2 little-endian words, an odd last byte paired with a 00h high byte.
std::uint16_t k4fmt_checksum(const std::uint8_t* data, int n);
