// Numbers read from text: configuration values and options, command-line
// switches, debugger and assembler operands, replies of the J11's ODT.
//
// Syntax: an optional '~' (one's complement of what follows, applied only
// when a digit follows), an optional sign ('-' negates first, modulo 2^32),
// then digits of the radix. The digits' value must fit in 32 bits: the
// 32-bit forms take no digit that would carry it past, so no text reads as
// a number it does not say. The 16-bit forms keep the low 16 bits of the
// digits' value, however many digits there are.
//
// Scanners read a number at the start of a text and return the number of
// characters used ('~' and a sign count even without digits). Parsers accept
// a token only when the number uses all of it.
#pragma once
#include <cstdint>

int ScanDecimal32(const char* text, uint32_t* out);
int ScanDecimal16(const char* text, uint16_t* out);
int ScanOctal32(const char* text, uint32_t* out);
int ScanOctal16(const char* text, uint16_t* out);
int ScanHex32(const char* text, uint32_t* out);
int ScanHex16(const char* text, uint16_t* out);

// General form: "0x.." hexadecimal, "0.." octal, "...." decimal with a final
// '.', otherwise the radix given (8, 10, anything else hexadecimal).
int ScanNumber32(const char* text, uint32_t* out, int radix);
int ScanNumber16(const char* text, uint16_t* out, int radix);

bool ParseDecimal32(const char* token, uint32_t* out);  // also "17."
bool ParseDecimal16(const char* token, uint16_t* out);
bool ParseOctal32(const char* token, uint32_t* out);
bool ParseOctal16(const char* token, uint16_t* out);
bool ParseHex32(const char* token, uint32_t* out);  // optional leading 0x
bool ParseHex16(const char* token, uint16_t* out);

// General form of a whole token; radixes other than 8, 10 and 16 take plain
// decimal digits below the radix.
bool ParseNumber32(const char* token, uint32_t* out, int radix);
bool ParseNumber16(const char* token, uint16_t* out, int radix);

// How ParseNumber32 takes a token: a number, no number at all, or a number
// whose digits run past 32 bits, which a caller with a range reports as out
// of that range.
enum NumberRead : uint32_t {
  NUMBER_TAKEN = 0,
  NUMBER_MALFORMED = 1,
  NUMBER_TOO_LARGE = 2,
};
NumberRead ReadNumber32(const char* token, uint32_t* out, int radix);

// Value of a hexadecimal digit: a decimal digit's value, else the upper-cased
// letter's code minus 55.
int HexDigitValue(char c);

// A decimal real number at the start of the text: optional sign, digits
// with an optional fraction (at least one digit), optional exponent. Returns
// the characters used, 0 when there is no number (value unchanged).
int ScanReal(const char* text, double* out);
