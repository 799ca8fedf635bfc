/*
 * Turns one instruction word, with up to two words that follow it, into assembler text and reports
 * how many words the instruction takes. Disassemble resets the shared gOut, looks the word up in
 * the opcode table and lets Operands choose the decoder for the row's operand type. The decoders
 * append text to gOut and take extra words from it as they go, so the operands must be decoded in
 * the order in which their words lie in memory.
 */
#include "console/debugger/disassembler.h"

#include <cstdarg>
#include <cstdio>

#include "console/debugger/opcodes.h"
#include "core/hooks.h"

namespace {

// One instruction at a time: its text and the words its operands took.
struct Disassembly {
  char text[80];
  size_t length;
  int count;  // words used so far, the instruction word included
  uint16_t address;
  uint16_t next[2];
};

// Shared by all the functions here and overwritten by each call, so only one thread may
// disassemble at a time.
Disassembly gOut;

void Append(const char* format, ...) CORVAN_PRINTF(1, 2);

void Append(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // vsnprintf returns the length the text would have had, which can exceed the space left. The
  // clamp below keeps the length inside the buffer for the next call.
  int n = vsnprintf(gOut.text + gOut.length, sizeof gOut.text - gOut.length, format, args);
  va_end(args);
  if (n > 0) gOut.length += static_cast<size_t>(n);
  if (gOut.length >= sizeof gOut.text) gOut.length = sizeof gOut.text - 1;
}

// The next extra word of the instruction; the first operand that needs one
// takes the word after the instruction, the second the one after that.
uint16_t TakeExtraWord() {
  uint16_t extra = gOut.count <= 2 ? gOut.next[gOut.count - 1] : 0;
  gOut.count++;
  return extra;
}

bool AddressKnown() { return gOut.address != ADDRESS_UNKNOWN; }

// Mode and register in the six bits of spec.
void GeneralOperand(unsigned spec) {
  unsigned mode = (spec >> 3) & 7, reg = spec & 7;
  switch (mode) {
    case 0: Append("R%o", reg); break;
    case 1: Append("(R%o)", reg); break;
    case 2:
      if (reg == 7) Append("#%06o", TakeExtraWord());
      else Append("(R%o)+", reg);
      break;
    case 3:
      if (reg == 7) Append("@#%06o", TakeExtraWord());
      else Append("@(R%o)+", reg);
      break;
    case 4: Append("-(R%o)", reg); break;
    case 5: Append("@-(R%o)", reg); break;
    default: {
      // The word is taken before the target is computed, because gOut.count then includes it. With
      // index 000010 as the first extra word at 001000, the target is 01000 + 4 + 010 = 001014.
      uint16_t index = TakeExtraWord();
      const char* deferred = mode == 7 ? "@" : "";
      if (reg == 7 && AddressKnown()) {
        // The PC has passed the index word when the index is added.
        uint16_t target = static_cast<uint16_t>(gOut.address + 2 * gOut.count + index);
        Append("%s%06o", deferred, target);
      } else {
        Append("%s%06o(R%o)", deferred, index, reg);
      }
    }
  }
}

// Mode 0 names a floating accumulator here, not a general register; the other modes address memory
// as usual.
void FloatingOperand(unsigned spec) {
  if ((spec & 070) == 0) Append("F%u", spec & 7);
  else GeneralOperand(spec);
}

void BranchTarget(uint16_t word) {
  // The low byte is a signed word count from the following instruction: 0376 is -2, a distance of
  // -2 bytes, shown as ".-002".
  int offset = static_cast<int8_t>(word & 0377);
  int distance = 2 * offset + 2;
  // By the sign of the offset, so that offset -1 shows as ".-000".
  if (offset >= 0) Append(".+%03o", static_cast<unsigned>(distance));
  else Append(".-%03o", static_cast<unsigned>(-distance));
  if (AddressKnown()) Append("=%06o", static_cast<uint16_t>(gOut.address + distance));
}

// The offset is unsigned and counts backwards from the following word: 3 gives ".-04", which at
// 001000 is 000774.
void SobTarget(uint16_t word) {
  unsigned offset = word & 077;
  Append("R%o, ", (word >> 6) & 7);
  if (offset == 0) {
    Append(".+2");
  } else {
    Append(".-%02o", 2 * offset - 2);
  }
  if (AddressKnown()) Append("=%06o", static_cast<uint16_t>(gOut.address + 2 - 2 * offset));
}

void Operands(const OpcodeEntry& row, uint16_t word) {
  unsigned low = word & 077, high = (word >> 6) & 077, reg = (word >> 6) & 7, ac = (word >> 6) & 3;
  switch (row.operandType) {
    case OPERAND_NONE: break;
    case OPERAND_DST: GeneralOperand(low); break;
    case OPERAND_REGISTER: Append("R%o", word & 7u); break;
    case OPERAND_BRANCH: BranchTarget(word); break;
    case OPERAND_COUNT: Append("%02o", low); break;
    case OPERAND_SRC_DST:
      // The source goes first because its extra word precedes the destination's.
      GeneralOperand(high);
      Append(", ");
      GeneralOperand(low);
      break;
    case OPERAND_SRC_REGISTER:
      GeneralOperand(low);
      Append(", R%o", reg);
      break;
    case OPERAND_SOB: SobTarget(word); break;
    case OPERAND_CODE: Append("%03o", word & 0377u); break;
    case OPERAND_CC_MASK: Append("%01o", word & 017u); break;
    case OPERAND_AC_FDST:
      Append("F%o, ", ac);
      FloatingOperand(low);
      break;
    case OPERAND_FSRC_AC:
      FloatingOperand(low);
      Append(", F%o", ac);
      break;
    case OPERAND_LEVEL: Append("%01o", word & 7u); break;
    case OPERAND_REGISTER_DST:
      Append("R%o, ", reg);
      GeneralOperand(low);
      break;
    case OPERAND_SRC: GeneralOperand(high); break;
    case OPERAND_FDST: FloatingOperand(low); break;
    case OPERAND_AC_DST:
      Append("F%o, ", ac);
      GeneralOperand(low);
      break;
    case OPERAND_SRC_AC:
      GeneralOperand(low);
      Append(", F%o", ac);
      break;
  }
}

}  // namespace

// The text stays valid only until the next call. Null next1 or next2 count as 0. A word without a
// table row is shown in octal and counts as one word.
const char* Disassemble(uint16_t word, int* count, const uint16_t* next1, const uint16_t* next2,
                        uint16_t address) {
  gOut.length = 0;
  gOut.text[0] = 0;
  gOut.count = 1;
  gOut.address = address;
  gOut.next[0] = next1 ? *next1 : 0;
  gOut.next[1] = next2 ? *next2 : 0;
  const OpcodeEntry* row = LookupOpcodeByWord(word);
  if (!row) {
    Append("%06o", word);
  } else {
    Append("%s%s", row->mnemonic, row->byteUsed ? "B" : "");
    // Pads the mnemonic to eight characters so that the operands line up.
    Append("%*s", static_cast<int>(8 - gOut.length), "");
    Operands(*row, word);
  }
  if (count) *count = gOut.count;
  return gOut.text;
}
