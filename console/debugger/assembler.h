// One PDP-11 instruction from assembler notation: the debugger takes an
// instruction wherever a value is typed. Numbers are octal unless written
// otherwise ("10." decimal, "0x8" hexadecimal); PC and SP stand for R7 and
// R6; case does not matter.
#pragma once
#include <cstddef>
#include <cstdint>

// Room the caller gives for the error text; longer messages are cut.
constexpr size_t ASSEMBLY_ERROR_SIZE = 128;

// Assembles text for the address of its first word (PC-relative operands
// and branch targets are computed from it). Success: returns the first word,
// *count = 1 to 3, the extra words in *second and *third, error = "". A text
// that is a number as a whole is that number with count 1. Failure: returns
// 0, *count = 0, one message in error (ASSEMBLY_ERROR_SIZE bytes), *second
// and *third untouched. Any output pointer may be null.
uint16_t AssembleInstruction(const char* text, int* count, char* error, uint16_t* second, uint16_t* third,
                             uint16_t address);
