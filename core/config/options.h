// The option parser: /Option:Value items before the "=" of device lines and
// of a few settings, walked on the running configuration reader, with typed
// getters that each recognise one option name and convert and check its
// value. Every error goes through ConfigError, so it names the file and line
// and marks the item.
//
// A device type's Create walks its items like this:
//
//   const char *name, *value;
//   while (NextOption(&name, &value)) {
//     if (GetUnitOption(name, value, &unit, 7)) continue;
//     if (GetBoolOption("LOG", name, value, &log)) continue;
//     InvalidOption();
//   }
//   // the reader now stands on "=" (or at the end of the line)
#pragma once
#include <cstdint>

// Takes the next token: false at the end of the line or on "=". Anything but
// /Name:Value is "All options must be of the form /Option:Value". The name
// (text after '/' up to the first ':') and the value (after it; may be empty
// or hold further ':') stay valid until the next call.
bool NextOption(const char** name, const char** value);

// Start of the current token of the innermost reader: kept by a Create that
// wants a later error to mark an earlier item.
const char* CurrentOptionPosition();
// The next error report of the running reader marks the token at position
// (null: the current token again).
void SetErrorPosition(const char* position);
// ConfigError("Invalid option"): the fall-through of every option loop.
[[noreturn]] void InvalidOption();

// The getters return false, changing nothing, when name is not their
// keyword (case ignored), and true when they took the item; a bad value ends
// through ConfigError. Numeric values are whole tokens in the general number
// form (ParseNumber32) of the radix; max 0 means no upper bound. A number
// whose digits run past 32 bits is out of range like any other (with no
// upper bound, the range message shows 4294967295).
bool GetOptionU16(const char* keyword, const char* name, const char* value, uint16_t* out, int radix,
                  uint32_t min, uint32_t max);
bool GetOptionU32(const char* keyword, const char* name, const char* value, uint32_t* out, int radix,
                  uint32_t min, uint32_t max);
// Converts and checks a value without a keyword test (the caller tested the
// name); the range message names the option as given.
uint32_t ParseOptionValue(const char* name, const char* value, int radix, uint32_t min, uint32_t max);
// UNIT: decimal, 0 to max (max 0: any), cut to 16 bits.
bool GetUnitOption(const char* name, const char* value, uint16_t* out, uint16_t max);
// UNITNAME: *out becomes a private copy of the value (a previous one is freed).
bool GetUnitNameOption(const char* name, const char* value, char** out);
// FLOW: CTS sets 2, XON sets 1 in *flags.
bool GetFlowOption(const char* name, const char* value, uint32_t* flags);
// CTS (1), DSR (2), CD (4), RI (8): the bit is set for ON or YES, cleared for
// OFF or NO.
bool GetModemLineOption(const char* name, const char* value, uint16_t* lines);
// ON or YES store 1, OFF or NO store 0.
bool GetBoolOption(const char* keyword, const char* name, const char* value, uint32_t* out);

// ON, YES -> 1; OFF, NO -> 0; anything else -1 (case ignored).
int OnOffValue(const char* value);
