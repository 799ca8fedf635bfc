// The PDP-11 instruction table shared by the disassembler and the assembler:
// the J11 instruction set with the FIS and FP11 floating-point instructions,
// plus the debugger's own forms (PUSH, POP, CALL, RETURN, S n, C n).
//
// The table is searched in order, so the order decides which of several
// rows that match a word is shown: RTS before RETURN, JSR before CALL,
// PUSH and POP before MOV, BHIS before BCC, BCS before BLO. The members of a
// floating-point group (ABSF/ABSD, LDCIF/LDCID/LDCLD/LDCLF, ...) share one
// encoding; the first member is shown.
//
// Not thread-safe: a look-up writes the row's byteUsed field and the
// remembered last look-up (the debugger thread is the only caller).
#pragma once
#include <cstdint>

// Operand forms of a row (bit fields of the instruction word in brackets).
enum : uint16_t {
  OPERAND_NONE = 0,
  OPERAND_DST = 1,          // general operand [0-5]
  OPERAND_REGISTER = 2,     // register [0-2]
  OPERAND_BRANCH = 3,       // signed word offset [0-7]
  OPERAND_COUNT = 4,        // MARK count 0-77 [0-5]
  OPERAND_SRC_DST = 5,      // src [6-11], dst [0-5]
  OPERAND_SRC_REGISTER = 6, // src [0-5], register [6-8]
  OPERAND_SOB = 7,          // register [6-8], backward word offset [0-5]
  OPERAND_CODE = 8,         // EMT/TRAP code 0-377 [0-7]
  OPERAND_CC_MASK = 9,      // condition-code mask [0-3]
  OPERAND_AC_FDST = 10,     // AC [6-7], floating operand [0-5]
  OPERAND_FSRC_AC = 11,     // floating operand [0-5], AC [6-7]
  OPERAND_LEVEL = 12,       // priority level 0-7 [0-2]
  OPERAND_REGISTER_DST = 13,// register [6-8], dst [0-5]
  OPERAND_SRC = 14,         // src [6-11]
  OPERAND_FDST = 15,        // floating operand [0-5]
  OPERAND_AC_DST = 16,      // AC [6-7], general operand [0-5]
  OPERAND_SRC_AC = 17,      // general operand [0-5], AC [6-7]
};

struct OpcodeEntry {
  const char* mnemonic;  // upper case
  uint16_t mask;         // bits that identify the instruction
  uint16_t match;        // value of those bits
  uint32_t byteForm;     // 1: takes a "B" suffix for bit 15
  uint16_t operandType;  // OPERAND_...
  uint32_t byteUsed;     // set by each look-up: the byte form was found
};

constexpr int OPCODE_COUNT = 136;
extern OpcodeEntry gOpcodeTable[OPCODE_COUNT];

// The first row with (word & mask) == match, or null. byteUsed is set when
// the row has a byte form and bit 15 of the word is set.
OpcodeEntry* LookupOpcodeByWord(uint16_t word);

// The first row whose mnemonic (without regard to case) begins the text and
// is followed by a space, a tab or the end; a row with a byte form also
// matches with a "B" or "b" after the mnemonic, which sets byteUsed.
OpcodeEntry* LookupOpcodeByMnemonic(const char* text);

// The row the last look-up (by word or by mnemonic) found, or null.
const OpcodeEntry* LastOpcodeLookup();
