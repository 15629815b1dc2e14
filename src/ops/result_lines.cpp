// Names and order of the status bit lines shown by the results window.
#include "ops/result_lines.h"

// Turns masked ST1 and ST2 values into slot numbers, which index the name table and convert back
// to register and bit tags.
const char status_bit_names[20][40] = {
    "MA (Missing Address Mark)",
    "NW (Non Writable: write protect error)",
    "ND (No data)",
    "",
    "OR (Overrun)",
    "DE (Data Error)",
    "",
    "EN (End of cylinder)",
    "",
    "",
    "MD (Missing Address Mark in Data Field",
    "BC (Bad Cylinder)",
    "",
    "",
    "WC (Wrong Cylinder)",
    "DD (Data Error in Data Field)",
    "CM (Control Mark)",
    "",
    "",
    "",
};

int status_bit_lines(int st1_masked, int st2_masked, int* slots) {
    int count = 0;
    const int regs[2] = {st1_masked, st2_masked};
    // ST1 = 24h with ST2 = 01h stores 2, 5 and 10 and returns 3.
    for (int r = 0; r < 2; ++r)
        for (int b = 0; b < 8; ++b)
            if (regs[r] & (1 << b) && count < RESULT_LINES_MAX) slots[count++] = r * 10 + b;
    return count;
}

const char* status_bit_tag(int slot) {
    static char tag[7];
    tag[0] = 'S';
    tag[1] = 'T';
    // Slot 14 gives '1' + 1 = '2' here and bit digit 4 below: "ST2(4)".
    tag[2] = static_cast<char>('1' + slot / 10);
    tag[3] = '(';
    tag[4] = static_cast<char>('0' + slot % 10);
    tag[5] = ')';
    tag[6] = 0;
    return tag;
}
