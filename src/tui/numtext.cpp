// Fixed-width number texts for the screens: two hexadecimal digits, or two, three or five
// decimal digits, with or without leading blanks. Each function writes into its own static
// buffer and returns a pointer into it; the trimmed variants point into the buffer of the
// function they trim. Values outside a function's range are reduced to it (the hexadecimal
// text shows the low byte, the decimal texts the low digits), so a text never grows longer
// than its buffer.
#include "tui/numtext.h"

namespace {

const char HEX_DIGITS[] = "0123456789ABCDEF";

char hex2_buffer[3];
char dec2_buffer[3];
char dec3_buffer[4];
char dec5_buffer[6];

// Writes the `count` low decimal digits of `value` into `out`, most significant first.
void write_digits(char* out, unsigned value, int count) {
    for (int i = count - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out[count] = 0;
}

// Turns at most `limit` leading "0"s into spaces, stopping at the first other digit.
void blank_leading_zeros(char* text, int limit) {
    for (int i = 0; i < limit && text[i] == '0'; ++i) text[i] = ' ';
}

const char* skip_spaces(const char* text) {
    while (*text == ' ') ++text;
    return text;
}

}  // namespace

const char* hex2_text(unsigned value) {
    value &= 0xFF;
    hex2_buffer[0] = HEX_DIGITS[value >> 4];
    hex2_buffer[1] = HEX_DIGITS[value & 0x0F];
    hex2_buffer[2] = 0;
    return hex2_buffer;
}

const char* dec2_text(unsigned value) {
    write_digits(dec2_buffer, value & 0xFFFF, 2);
    return dec2_buffer;
}

const char* dec2_trim(unsigned value) {
    const char* text = dec2_text(value);
    return text[0] == '0' ? text + 1 : text;
}

const char* dec3_text(unsigned value) {
    write_digits(dec3_buffer, value & 0xFFFF, 3);
    blank_leading_zeros(dec3_buffer, 2);
    return dec3_buffer;
}

const char* dec3_trim(unsigned value) { return skip_spaces(dec3_text(value)); }

const char* dec5_text(unsigned value) {
    write_digits(dec5_buffer, value & 0xFFFF, 5);
    blank_leading_zeros(dec5_buffer, 4);
    return dec5_buffer;
}

const char* dec5_trim(unsigned value) { return skip_spaces(dec5_text(value)); }
