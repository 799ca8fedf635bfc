/*
 * Checks AssembleInstruction against two tables: texts with the words they must give, and texts
 * with the exact message that must refuse them. The word count tells the two outcomes apart, and
 * the error text has to agree with it. The later tests cover what a table row can't: the lookup
 * result that outlives a call, and text too long for the error buffer. Outputs get marker values
 * before the table calls, so one that was never written shows up as a mismatch.
 */
#include "console/debugger/assembler.h"

#include <gtest/gtest.h>

#include <string>

#include "console/debugger/opcodes.h"

namespace {

// Numbers with a leading 0 are octal, the rest decimal. Words not listed in a row are zero and are
// not compared, because the checks go by count.
struct Good {
  const char* text;
  // Place of the first word, needed wherever the result depends on position. JMP 2000 at 01000 has
  // its index word at 01002, and the PC is 01004 once that word is fetched, so the index is 02000
  // - 01004 = 0774. In MOV 2000,3000 the second index is counted from 01006: 03000 - 01006 =
  // 01772.
  uint16_t address;
  int count;
  uint16_t words[3];
};

// A branch keeps a signed count of words, from the address after it, in its low byte: BR .+10
// gives (01010 - 01002) / 2 = 3, and BR . gives -1, stored as 0377. SOB counts backwards without a
// sign, so SOB R1,.-174 gives (01002 - 0604) / 2 = 077, the largest count that fits in six bits.
// BR 6 at 0177776 counts from address 0, which again makes 3.
TEST(AssembleInstruction, Table) {
  const Good cases[] = {
      {"mov pc,sp", 01000, 1, {0010706}},
      {"MOV R0,-(SP)", 01000, 1, {0010046}},
      {"movb (r1)+,r2", 01000, 1, {0112102}},
      {"CLRB (R1)+", 01000, 1, {0105021}},
      {"CLR @-(R5)", 01000, 1, {0005055}},
      {"CLR @(R3)+", 01000, 1, {0005033}},
      {"CLR (R7)", 01000, 1, {0005017}},
      {"INCB @#177566", 01000, 2, {0105237, 0177566}},
      {"MOV #1,@#177560", 01000, 3, {0012737, 01, 0177560}},
      {"MOV #10.,R0", 01000, 2, {0012700, 10}},
      {"MOV #0x1F,R0", 01000, 2, {0012700, 037}},
      {"MOV 10(R1),@-(R2)", 01000, 2, {0016152, 010}},
      {"MOV @10(R1),R0", 01000, 2, {0017100, 010}},
      // Bare addresses are PC-relative; n(PC) keeps its index.
      {"JMP 002000", 01000, 2, {0000167, 0774}},
      {"JMP @2000", 01000, 2, {0000177, 0774}},
      {"CLR 10(PC)", 01000, 2, {0005067, 010}},
      {"MOV 2000,3000", 01000, 3, {0016767, 0774, 01772}},
      {"MOV #5,3000", 01000, 3, {0012767, 05, 01772}},
      {"MOV R0 R1", 01000, 1, {0010001}},
      {"ADD R1,R2", 01000, 1, {0060102}},
      {"SUB #2,SP", 01000, 2, {0162706, 02}},
      {"BICB R1,R2", 01000, 1, {0140102}},
      {"PUSH R0", 01000, 1, {0010046}},
      {"PUSHB #5", 01000, 2, {0112746, 05}},
      {"POPB R3", 01000, 1, {0112603}},
      {"RETURN", 01000, 1, {0000207}},
      {"RTS PC", 01000, 1, {0000207}},
      {"CALL @#1000", 01000, 2, {0004737, 01000}},
      {"JSR PC,@#1000", 01000, 2, {0004737, 01000}},
      {"XOR R1,R2", 01000, 1, {0074102}},
      {"MUL R2,R1", 01000, 1, {0070102}},
      {"ASH #3,R0", 01000, 2, {0072027, 03}},
      {"FADD R3", 01000, 1, {0075003}},
      // Branches: absolute target, '.', and '.' with an octal distance.
      {"BR 001000", 01000, 1, {0000777}},
      {"BR 1002", 01000, 1, {0000400}},
      {"BR .", 01000, 1, {0000777}},
      {"BR .+10", 01000, 1, {0000403}},
      {"BR .-4", 01000, 1, {0000775}},
      {"BNE .+400", 01000, 1, {0001177}},
      {"BEQ .-376", 01000, 1, {0001600}},
      {"BHIS .", 01000, 1, {0103377}},
      {"BLO .", 01000, 1, {0103777}},
      {"BR 6", 0177776, 1, {0000403}},  // across the end of the address space
      {"SOB R0,.", 01000, 1, {0077001}},
      {"SOB R1,.+2", 01000, 1, {0077100}},
      {"SOB R1,.+0", 01000, 1, {0077101}},
      {"SOB R1,.-174", 01000, 1, {0077177}},
      {"SOB R2,604", 01000, 1, {0077277}},
      {"SOB R0,1002", 01000, 1, {0077000}},
      {"SOB R0,5.", 01000, 1, {0077005}},  // not octal: the count itself
      {"MARK 77", 01000, 1, {0006477}},
      {"EMT 377", 01000, 1, {0104377}},
      {"TRAP 0", 01000, 1, {0104400}},
      {"SPL 7", 01000, 1, {0000237}},
      {"S 17", 01000, 1, {0000277}},
      {"C 3", 01000, 1, {0000243}},
      {"HALT", 01000, 1, {0000000}},
      {"NOP", 01000, 1, {0000240}},
      {"SWAB R1", 01000, 1, {0000301}},
      {"MFPS R0", 01000, 1, {0106700}},
      {"ABSD F1", 01000, 1, {0170601}},
      {"CLRF F5", 01000, 1, {0170405}},
      {"TSTD (R0)+", 01000, 1, {0170520}},
      {"ADDF F1,F0", 01000, 1, {0172001}},
      {"LDF #40200,F0", 01000, 2, {0172427, 040200}},
      {"STF F1,-(SP)", 01000, 1, {0174146}},
      {"STCFI F0,R1", 01000, 1, {0175401}},
      {"STEXP F3,@(R2)+", 01000, 1, {0175332}},
      {"LDCIF R1,F0", 01000, 1, {0177001}},
      {"LDEXP (R1),F2", 01000, 1, {0176611}},
      {"177777", 01000, 1, {0177777}},
      {"10.", 01000, 1, {10}},
      {"0x1F", 01000, 1, {037}},
  };
  for (const Good& c : cases) {
    // Starts at a value that no row expects, so a call that leaves the count alone fails.
    int count = -1;
    // Not empty at the start: a successful call has to clear the message itself.
    char error[ASSEMBLY_ERROR_SIZE] = "x";
    uint16_t second = 0xDEAD, third = 0xDEAD;
    uint16_t word = AssembleInstruction(c.text, &count, error, &second, &third, c.address);
    EXPECT_STREQ(error, "") << c.text;
    // Stops the test on a mismatch, because the comparisons of the later words depend on this
    // count.
    ASSERT_EQ(count, c.count) << c.text;
    EXPECT_EQ(word, c.words[0]) << c.text << ": " << std::oct << word;
    if (count > 1) {
      EXPECT_EQ(second, c.words[1]) << c.text << ": " << std::oct << second;
    }
    if (count > 2) {
      EXPECT_EQ(third, c.words[2]) << c.text << ": " << std::oct << third;
    }
  }
}

// The message is compared whole. Operands are quoted in upper case (junk gives JUNK), whereas the
// missing-operand message keeps the mnemonic as typed (clrb).
struct Bad {
  const char* text;
  const char* message;
};

// Branch limits are measured from the word after the instruction, not from the dot. At 01000,
// .+400 is 0376 bytes past 01002 and still assembles in the other table, while .+402 is 0400 past
// it and exceeds 376. Likewise .-376 is -0400 and fits, and .-400 is -0402 and does not.
TEST(AssembleInstruction, Errors) {
  const Bad cases[] = {
      {"FOO R0", "Unknown op-code: FOO R0"},
      {"ADDB R1,R2", "Unknown op-code: ADDB R1,R2"},
      {"CLRB", "Missing operand for CLRB"},
      {"clrb", "Missing operand for clrb"},
      {"MOV R0", "Missing destination"},
      {"XOR R0", "Missing destination"},
      {"MUL R0", "Missing register"},
      {"SOB R0", "Missing count"},
      {"STF F0", "Missing source"},
      {"LDF F0", "Missing source"},
      {"STCFI F0", "Missing source"},
      {"LDCIF R0", "Missing source"},
      // Registers and modes.
      {"RTS R8", "Expected register R0-R7: R8"},
      {"MUL R0,(R1)", "Expected register R0-R7: (R1)"},
      {"CLR R9", "Expected mode 0 register: R9"},
      {"CLR +(R1)", "Auto increment must be (Rn)+: +(R1)"},
      {"CLR (R8)", "Expected register: (R8)"},
      {"CLR 10(R9)+", "Expected register: 10(R9)+"},
      {"CLR -10(R1)", "Too many modifiers: -10(R1)"},
      {"CLR -(R1)+", "Too many modifiers: -(R1)+"},
      {"CLR @-(R1)+", "Too many modifiers: @-(R1)+"},
      {"CLR -#10", "Too many modifiers: -#10"},
      {"CLR 10(R1)+", "Too many modifiers: 10(R1)+"},
      {"CLR 10(R1)X", "Extra characters: 10(R1)X"},
      {"CLR (R1)+)", "Extra characters: (R1)+)"},
      {"CLR 10X", "Badly formed operand: 10X"},
      {"CLR #(R1)", "Badly formed operand: #(R1)"},
      {"CLR @R1", "Badly formed operand: @R1"},
      {"CLR @", "Badly formed operand: @"},
      {"CLR -", "Badly formed operand: -"},
      {"CLR #", "Too many modifiers: #"},
      {"CLR @#", "Too many modifiers: @#"},
      {"CLR -#", "Too many modifiers: -#"},
      {"CLR (X(R1)", "Expected register: (X(R1)"},
      {"STF F4,F0", "Expected register F0-F3: F4"},
      {"LDF F0,R0", "Expected register F0-F3: R0"},
      {"CLRF F6", "Expected mode 0 register: F6"},
      {"CLRF R0", "Expected floating register: R0"},
      {"ADDF PC,F0", "Expected floating register: R7"},
      // Extra text.
      {"MOV R0,R1,R2", "Extra characters: R2"},
      {"MOV R0,R1 R2 R3", "Extra characters: R2"},
      {"HALT 5", "Extra characters: 5"},
      {"CLR R0 junk", "Extra characters: JUNK"},
      // Branches and counts.
      {"BR 1001", "Offset is odd: 1001"},
      {"BR .+402", "Offset exceeds 376: .+402"},
      {"BR .-400", "Offset exceeds -400: .-400"},
      {"BR 2000", "Offset exceeds 376: 2000"},
      // Distances of 2^31 bytes and more are refused, not wrapped.
      {"BR 20000001000", "Offset exceeds 376: 20000001000"},
      {"BR .-20000000000", "Offset exceeds -400: .-20000000000"},
      // Digits past 32 bits are out of range too: no wrap to a near target.
      {"BR 40000001000", "Offset exceeds 376: 40000001000"},
      {"BR .+40000000002", "Offset exceeds 376: .+40000000002"},
      {"BR .-40000000002", "Offset exceeds -400: .-40000000002"},
      {"SOB R0,40000001000", "Expected even address from 604 to 1002: 40000001000"},
      {"SOB R0,.-40000000002", "Expected even count 0-174: .-40000000002"},
      {"SOB R0,.+40000000000", "Expected 0 or 2: .+40000000000"},
      {"MARK 40000000001", "Expected count 0-77: 40000000001"},
      {"BR .+9", "Expected octal: .+9"},
      {"BR LOOP", "Expected octal: LOOP"},
      {"BR .+", "Expected octal: .+"},
      {"BR .+002=001002", "Expected octal: .+002=001002"},
      {"SOB R0,2000", "Expected even address from 604 to 1002: 2000"},
      {"SOB R0,1004", "Expected even address from 604 to 1002: 1004"},
      {"SOB R0,777", "Expected even address from 604 to 1002: 777"},
      {"SOB R0,20000000000", "Expected even address from 604 to 1002: 20000000000"},
      {"SOB R0,.+4", "Expected 0 or 2: .+4"},
      {"SOB R0,.-3", "Expected even count 0-174: .-3"},
      {"SOB R0,.-176", "Expected even count 0-174: .-176"},
      {"SOB R0,X", "Expected count 0-77: X"},
      {"SOB R8,.", "Expected register R0-R7: R8"},
      {"MARK 100", "Expected count 0-77: 100"},
      {"EMT 400", "Expected type 0-377: 400"},
      {"TRAP -1", "Expected type 0-377: -1"},
      {"S 20", "Expected 4-bit mask: 20"},
      {"SPL 8", "Expected count 0-7: 8"},
  };
  for (const Bad& c : cases) {
    int count = -1;
    char error[ASSEMBLY_ERROR_SIZE] = "";
    uint16_t second = 0xBEEF, third = 0xBEEF;
    // The address is the same for every row, because the SOB messages name the range it leads to:
    // from 01002 down to 01002 - 2 * 077 = 0604.
    uint16_t word = AssembleInstruction(c.text, &count, error, &second, &third, 01000);
    EXPECT_STREQ(error, c.message) << c.text;
    // The count is what marks a refusal: a returned 0 is also the word for HALT, which assembles
    // with a count of 1.
    EXPECT_EQ(count, 0) << c.text;
    EXPECT_EQ(word, 0) << c.text;
    EXPECT_EQ(second, 0xBEEF) << c.text;
    EXPECT_EQ(third, 0xBEEF) << c.text;
  }
}

// LastOpcodeLookup reports on the latest call, so each check has to come before the next
// AssembleInstruction. It separates a known mnemonic with bad operands from text that is no
// instruction, although both give an error.
TEST(AssembleInstruction, RemembersWhetherAMnemonicWasFound) {
  char error[ASSEMBLY_ERROR_SIZE];
  AssembleInstruction("MOV R0", nullptr, error, nullptr, nullptr, 0);
  ASSERT_NE(LastOpcodeLookup(), nullptr);  // an instruction with an error
  EXPECT_STREQ(LastOpcodeLookup()->mnemonic, "MOV");
  AssembleInstruction("LOOP", nullptr, error, nullptr, nullptr, 0);
  EXPECT_EQ(LastOpcodeLookup(), nullptr);  // no instruction at all
}

TEST(AssembleInstruction, LongTextIsCutInTheMessageOnly) {
  // One operand of 300 digits with a stray X at its end, refused for the same reason as the 10X
  // row.
  std::string text = "CLR " + std::string(300, '1') + "X";
  char error[ASSEMBLY_ERROR_SIZE];
  int count = -1;
  EXPECT_EQ(AssembleInstruction(text.c_str(), &count, error, nullptr, nullptr, 0), 0);
  EXPECT_EQ(count, 0);
  // With position 0, rfind can match only at the start, which makes this a prefix test.
  EXPECT_EQ(std::string(error).rfind("Badly formed operand: 111", 0), 0u) << error;
  EXPECT_EQ(strlen(error), ASSEMBLY_ERROR_SIZE - 1);
  // A null text is refused like an unknown mnemonic, with nothing after the colon.
  EXPECT_EQ(AssembleInstruction(nullptr, &count, error, nullptr, nullptr, 0), 0);
  EXPECT_STREQ(error, "Unknown op-code: ");
}

}  // namespace
