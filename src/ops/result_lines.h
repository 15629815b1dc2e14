// The named bit lines of the results window: which bits of ST1 and ST2 are listed, in what
// order, and under which names. Pure tables and functions, no screen or controller access.
#pragma once

constexpr int ST1_LISTED = 0xB7;  // MA NW ND OR DE EN
constexpr int ST2_LISTED = 0x73;  // MD BC WC DD CM
constexpr int RESULT_LINE_ROWS = 9;   // rows 6-14 of the results window
constexpr int RESULT_LINES_MAX = 16;  // room for every bit of both registers

// 20 slots of 40 characters: slot (r - 1) * 10 + b names bit b of ST r; empty slots are "".
extern const char status_bit_names[20][40];

// The slots of the set bits of the masked ST1, then of the masked ST2, each in ascending bit
// order; returns how many were stored in `slots` (at most RESULT_LINES_MAX).
int status_bit_lines(int st1_masked, int st2_masked, int* slots);

// "ST1(5)" for slot 5, "ST2(0)" for slot 10; a static buffer overwritten by the next call.
const char* status_bit_tag(int slot);
