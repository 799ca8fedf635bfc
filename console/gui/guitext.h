// Text helpers of the operator interface's dialogs: trimming, octal words.
#pragma once
#include <cstddef>
#include <cstdint>

// Removes leading and trailing white space in place; the new length.
size_t TrimBlanks(char* text);

// Blanks (the space character only), octal digits, blanks. Anything else
// left, or a value above 0177777, fails; an empty or all-blank text is 0.
bool ParseOctalWord(const char* text, uint16_t* value);

// The value's lowest `digits` octal digits, most significant first, with
// leading zeros; no terminator is written.
void FormatOctal(uint16_t value, char* out, int digits);

// Reads up to max decimal numbers separated by white space (as "%d %d ..."
// would): stops at the first that does not parse; the count read. Values
// beyond 32 bits are clamped.
int ParseNumberList(const char* text, int32_t* out, int max);
