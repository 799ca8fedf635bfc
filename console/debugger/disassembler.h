// PDP-11 instructions as text in the debugger's notation: octal numbers,
// registers always R0-R7, floating accumulators F0-F5, branch targets
// relative to '.' with the absolute target after '=' when the address is known.
#pragma once
#include <cstdint>

// The address given when the location of the instruction is not known:
// PC-relative operands then show their index as n(R7), branches no target.
constexpr uint16_t ADDRESS_UNKNOWN = 0177777;

// Text of the instruction word at address, with next1 and next2 the words
// that follow it (null: 0). The mnemonic, with "B" for the byte form, is
// padded to eight characters; a word that is no instruction shows as six
// octal digits. *count (when not null) receives the number of words the
// instruction uses, 1 to 3. The text stays valid until the next call.
const char* Disassemble(uint16_t word, int* count, const uint16_t* next1, const uint16_t* next2,
                        uint16_t address);
