// Every instruction word through the disassembler and back through the
// assembler. The texts the assembler does not take back are listed below,
// each with the reason and the message it answers with.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console/debugger/assembler.h"
#include "console/debugger/disassembler.h"
#include "console/debugger/opcodes.h"

namespace {

// The two words placed after every instruction. They differ from each other, so operand words that
// come back swapped do not compare equal.
constexpr uint16_t NEXT1 = 0000100, NEXT2 = 0000200;
constexpr uint16_t KNOWN = 0001000;

// One group of words whose text is refused. FindException selects by applies, and SweepAt compares
// only the length of messagePrefix, so the rest of the message may vary.
struct Exception {
  const char* why;
  bool (*applies)(uint16_t word, uint16_t address);
  const char* messagePrefix;  // what the assembler answers
};

// A word without an opcode row gives 0xFFFF, so the predicates can compare the result without
// testing for null.
uint16_t TypeOf(uint16_t word) {
  const OpcodeEntry* row = LookupOpcodeByWord(word);
  return row ? row->operandType : 0xFFFF;
}

const Exception kExceptions[] = {
    {"Floating operands in mode 0 exist only as F0-F5; the disassembler shows the register field "
     "of F6 and F7 as it stands, the assembler refuses them",
     [](uint16_t word, uint16_t) {
       uint16_t type = TypeOf(word);
       // The mask 076 drops the lowest register bit but keeps the mode bits: 06 and 07 (mode 0, F6
       // and F7) match, 016 (mode 1) does not.
       return (type == OPERAND_AC_FDST || type == OPERAND_FSRC_AC || type == OPERAND_FDST) && (word & 076) == 06;
     },
     "Expected mode 0 register: F"},
    {"At a known address a branch shows its absolute target after '='; the assembler takes '.+n', "
     "'.-n' or the target, not both",
     [](uint16_t word, uint16_t address) { return address != ADDRESS_UNKNOWN && TypeOf(word) == OPERAND_BRANCH; },
     "Expected octal: ."},
    {"The same for SOB with offset 0: '.+2=target'",
     [](uint16_t word, uint16_t address) {
       return address != ADDRESS_UNKNOWN && TypeOf(word) == OPERAND_SOB && (word & 077) == 0;
     },
     "Expected 0 or 2: .+2="},
    {"The same for SOB with another offset: '.-n=target'",
     [](uint16_t word, uint16_t address) {
       // SOB jumps back from the word after it, so n is twice the offset less 2: offset 1 gives 0
       // and offset 077 gives 174 octal, the range in the message.
       return address != ADDRESS_UNKNOWN && TypeOf(word) == OPERAND_SOB && (word & 077) != 0;
     },
     "Expected even count 0-174: .-"},
};

// The first matching entry decides which message is expected; null means the word must survive the
// round trip.
const Exception* FindException(uint16_t word, uint16_t address) {
  for (const Exception& e : kExceptions) {
    if (e.applies(word, address)) return &e;
  }
  return nullptr;
}

void SweepAt(uint16_t address) {
  int failures = 0, exceptions = 0;
  // The counter is wider than a word: a 16-bit one would wrap from 0177777 to 0 and the loop would
  // not end. Twenty failures stop the sweep to keep the output readable.
  for (uint32_t w = 0; w <= 0177777 && failures < 20; w++) {
    uint16_t word = static_cast<uint16_t>(w);
    int count = 0;
    uint16_t next1 = NEXT1, next2 = NEXT2;
    std::string text = Disassemble(word, &count, &next1, &next2, address);
    // Leaves the sweep at once, because count later bounds the index into the three-word arrays.
    ASSERT_TRUE(count >= 1 && count <= 3) << std::oct << word;
    ASSERT_FALSE(text.empty()) << std::oct << word;

    // Starts as neither a refusal (0) nor a word count (1 to 3), so a value left unset fails both
    // checks below.
    int back = -1;
    char error[ASSEMBLY_ERROR_SIZE];
    uint16_t words[3] = {AssembleInstruction(text.c_str(), &back, error, &words[1], &words[2], address)};
    const uint16_t expected[3] = {word, NEXT1, NEXT2};
    // A listed word must be refused with its own message. If the assembler learns to accept one,
    // this fails until the entry is removed.
    if (const Exception* e = FindException(word, address)) {
      exceptions++;
      if (back != 0 || strncmp(error, e->messagePrefix, strlen(e->messagePrefix)) != 0) {
        ADD_FAILURE() << std::oct << word << " \"" << text << "\" was expected to be refused with \""
                      << e->messagePrefix << "...\", got \"" << error << "\"";
        failures++;
      }
      continue;
    }
    bool same = back == count;
    for (int i = 0; same && i < count; i++) same = words[i] == expected[i];
    if (!same) {
      ADD_FAILURE() << std::oct << word << " at " << address << ": \"" << text << "\" (" << count
                    << " words) assembled to " << back << " words " << words[0] << " " << words[1] << " "
                    << words[2] << " " << error;
      failures++;
    }
  }
  EXPECT_EQ(failures, 0);
  if (address == ADDRESS_UNKNOWN) {
    // Without an address only the first entry can apply, so a zero count would mean that its
    // predicate matches nothing.
    EXPECT_GT(exceptions, 0);  // F6 and F7 remain
  }
}

TEST(RoundTrip, EveryWordAtAKnownAddress) { SweepAt(KNOWN); }

TEST(RoundTrip, EveryWordAtAnUnknownAddress) { SweepAt(ADDRESS_UNKNOWN); }

// Near the end of the address space the relative targets wrap.
TEST(RoundTrip, EveryWordNearTheTop) { SweepAt(0177770); }

}  // namespace
