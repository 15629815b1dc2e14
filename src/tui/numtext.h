// Fixed-width number texts in static buffers; the next call of the same function (or of
// its trimmed variant) overwrites the result.
#pragma once

const char* hex2_text(unsigned value);  // "AB"
const char* dec2_text(unsigned value);  // "07"
const char* dec2_trim(unsigned value);  // "7"
const char* dec3_text(unsigned value);  // "  7"
const char* dec3_trim(unsigned value);  // "7"
const char* dec5_text(unsigned value);  // "  512"
const char* dec5_trim(unsigned value);  // "512"
