/*
 * Checks the text and the word count that Disassemble gives for 16-bit instruction words, and the
 * rows that the opcode table finds by word or by mnemonic. Most tests hold a table of cases and
 * pass it to Check, which disassembles each row and compares both results. The tables are grouped
 * by what decides the text: operand modes, extra words, stack forms, branches, control words and
 * floating point. The last two tests make their calls directly, because they cover null pointers
 * and the lookup result kept between calls.
 */
#include "console/debugger/disassembler.h"

#include <gtest/gtest.h>

#include <string>

#include "console/debugger/opcodes.h"

namespace {

// Words and addresses are written in octal, as in the expected text. Both following words are
// passed for every row, even when the instruction uses neither, so a row with 0100 and 0200 but a
// count of 1 also shows that they are ignored. The count includes the instruction word itself.
struct Case {
  uint16_t word, next1, next2, address;
  const char* text;
  int count;
};

void Check(const Case* cases, size_t n) {
  for (size_t i = 0; i < n; i++) {
    const Case& c = cases[i];
    // Starting from 0 for each row makes a count that is left unset fail, since the tables expect
    // at least 1.
    int count = 0;
    // Copying the result into a string makes the comparison below one of characters, not of
    // pointers.
    std::string text = Disassemble(c.word, &count, &c.next1, &c.next2, c.address);
    // The octal setting stays in force for the rest of the message, so the address is printed in
    // octal too.
    EXPECT_EQ(text, c.text) << "word " << std::oct << c.word << " at " << c.address;
    EXPECT_EQ(count, c.count) << "word " << std::oct << c.word << " at " << c.address;
  }
}

// With no known address there is no PC to add to: relative operands keep their index form, as in
// 000100(R7), and branches lose the "=target" part.
constexpr uint16_t UNKNOWN = ADDRESS_UNKNOWN;

// The low six bits of the word hold the operand: mode in the upper three, register in the lower
// three. Register 7 changes the text only in the modes that take an extra word or step through one
// (27, 37, 67 and 77); 07, 17 and 47 print like any other register.
TEST(Disassemble, AddressingModes) {
  // Relative example: the instruction is at 01000 and its index word at 01002, so the PC is 01004
  // and index 0100 gives 001104. Index 0177770 is minus 010 and gives 000774; from address 02 it
  // gives 6 - 8 = -2, shown as 177776.
  const Case cases[] = {
      {0005000, 0100, 0200, 01000, "CLR     R0", 1},
      {0005011, 0100, 0200, 01000, "CLR     (R1)", 1},
      {0005022, 0100, 0200, 01000, "CLR     (R2)+", 1},
      {0005033, 0100, 0200, 01000, "CLR     @(R3)+", 1},
      {0005044, 0100, 0200, 01000, "CLR     -(R4)", 1},
      {0005055, 0100, 0200, 01000, "CLR     @-(R5)", 1},
      {0005066, 0100, 0200, 01000, "CLR     000100(R6)", 2},
      {0005076, 0100, 0200, 01000, "CLR     @000100(R6)", 2},
      {0005007, 0100, 0200, 01000, "CLR     R7", 1},
      {0005017, 0100, 0200, 01000, "CLR     (R7)", 1},
      {0005047, 0100, 0200, 01000, "CLR     -(R7)", 1},
      // Register 7: immediate, absolute, relative (PC after the index word).
      {0005027, 0100, 0200, 01000, "CLR     #000100", 2},
      {0005037, 0100, 0200, 01000, "CLR     @#000100", 2},
      {0005067, 0100, 0200, 01000, "CLR     001104", 2},
      {0005077, 0100, 0200, 01000, "CLR     @001104", 2},
      {0005067, 0177770, 0, 01000, "CLR     000774", 2},
      {0005067, 0177770, 0, 02, "CLR     177776", 2},  // wraps at 16 bits
      {0005067, 0100, 0200, UNKNOWN, "CLR     000100(R7)", 2},
      {0005077, 0100, 0200, UNKNOWN, "CLR     @000100(R7)", 2},
  };
  Check(cases, std::size(cases));
}

// Extra words are used in the order source, destination, and each relative operand counts from the
// PC after its own word. For 0016767 at 01000 the source is 01004 + 010 = 01014 and the
// destination 01006 + 020 = 01026. MUL, DIV, ASH and ASHC print the register field last, while XOR
// and JSR print it first.
TEST(Disassemble, TwoOperandsAndTheirExtraWords) {
  const Case cases[] = {
      {0010102, 0, 0, 01000, "MOV     R1, R2", 1},
      {0012700, 0100, 0, 01000, "MOV     #000100, R0", 2},
      {0012737, 01, 0177560, 01000, "MOV     #000001, @#177560", 3},
      // The destination takes the second extra word only after a source one.
      {0010067, 0100, 0200, 01000, "MOV     R0, 001104", 2},
      {0016767, 010, 020, 01000, "MOV     001014, 001026", 3},
      {0016767, 010, 020, UNKNOWN, "MOV     000010(R7), 000020(R7)", 3},
      {0116162, 02, 04, 01000, "MOVB    000002(R1), 000004(R2)", 3},
      {0011233, 0, 0, 01000, "MOV     (R2), @(R3)+", 1},
      {0020102, 0, 0, 01000, "CMP     R1, R2", 1},
      {0120102, 0, 0, 01000, "CMPB    R1, R2", 1},
      {0030102, 0, 0, 01000, "BIT     R1, R2", 1},
      {0140102, 0, 0, 01000, "BICB    R1, R2", 1},
      {0150102, 0, 0, 01000, "BISB    R1, R2", 1},
      {0060102, 0, 0, 01000, "ADD     R1, R2", 1},
      {0160102, 0, 0, 01000, "SUB     R1, R2", 1},  // no byte form: bit 15 is SUB
      {0070102, 0, 0, 01000, "MUL     R2, R1", 1},
      {0071027, 010, 0, 01000, "DIV     #000010, R0", 2},
      {0072102, 0, 0, 01000, "ASH     R2, R1", 1},
      {0073102, 0, 0, 01000, "ASHC    R2, R1", 1},
      {0074102, 0, 0, 01000, "XOR     R1, R2", 1},
      {0004767, 0100, 0, 01000, "JSR     R7, 001104", 2},  // never CALL
      {0004537, 02000, 0, 01000, "JSR     R5, @#002000", 2},
  };
  Check(cases, std::size(cases));
}

// A MOV whose destination is -(R6) prints as PUSH with the source alone, and one whose source is
// (R6)+ prints as POP with the destination alone. 0012646 fits both, so the order of the two tests
// decides its text.
TEST(Disassemble, StackFormsBeforeMove) {
  const Case cases[] = {
      {0010046, 0, 0, 01000, "PUSH    R0", 1},
      {0110146, 0, 0, 01000, "PUSHB   R1", 1},
      {0012746, 05, 0, 01000, "PUSH    #000005", 2},
      {0012600, 0, 0, 01000, "POP     R0", 1},
      {0112637, 0177566, 0, 01000, "POPB    @#177566", 2},
      {0012646, 0, 0, 01000, "PUSH    (R6)+", 1},  // PUSH is tried first
      {0000207, 0, 0, 01000, "RTS     R7", 1},     // never RETURN
      {0000203, 0, 0, 01000, "RTS     R3", 1},
  };
  Check(cases, std::size(cases));
}

// The low eight bits are a signed word offset from the next instruction, but the text counts bytes
// from the branch itself: 2 + 2 * offset. 0577 has offset 127, giving 256, or +400; 0600 has -128,
// giving -254, or -376. Offset -1 gives zero, which prints with a minus sign.
TEST(Disassemble, BranchesAndSob) {
  // SOB has a six-bit offset that only goes backward: 2 - 2 * offset. 0077177 has 63, giving -124,
  // or -174, hence 01000 - 0174 = 0604. Its displacements are padded differently from those of the
  // branches: +2 and -00.
  const Case cases[] = {
      {0000400, 0, 0, 01000, "BR      .+002=001002", 1},
      {0000777, 0, 0, 01000, "BR      .-000=001000", 1},
      {0000777, 0, 0, UNKNOWN, "BR      .-000", 1},
      {0000577, 0, 0, 01000, "BR      .+400=001400", 1},
      {0000600, 0, 0, 01000, "BR      .-376=000402", 1},
      {0000403, 0, 0, 0177776, "BR      .+010=000006", 1},  // wraps
      {0001003, 0, 0, 01000, "BNE     .+010=001010", 1},
      {0001400, 0, 0, 01000, "BEQ     .+002=001002", 1},
      {0002000, 0, 0, 01000, "BGE     .+002=001002", 1},
      {0002400, 0, 0, 01000, "BLT     .+002=001002", 1},
      {0003000, 0, 0, 01000, "BGT     .+002=001002", 1},
      {0003400, 0, 0, 01000, "BLE     .+002=001002", 1},
      {0100000, 0, 0, 01000, "BPL     .+002=001002", 1},
      {0100400, 0, 0, 01000, "BMI     .+002=001002", 1},
      {0101000, 0, 0, 01000, "BHI     .+002=001002", 1},
      {0101400, 0, 0, 01000, "BLOS    .+002=001002", 1},
      {0102000, 0, 0, 01000, "BVC     .+002=001002", 1},
      {0102400, 0, 0, 01000, "BVS     .+002=001002", 1},
      {0103000, 0, 0, 01000, "BHIS    .+002=001002", 1},  // not BCC
      {0103400, 0, 0, 01000, "BCS     .+002=001002", 1},  // not BLO
      {0077000, 0, 0, 01000, "SOB     R0, .+2=001002", 1},
      {0077001, 0, 0, 01000, "SOB     R0, .-00=001000", 1},
      {0077177, 0, 0, 01000, "SOB     R1, .-174=000604", 1},
      {0077177, 0, 0, UNKNOWN, "SOB     R1, .-174", 1},
      {0077000, 0, 0, UNKNOWN, "SOB     R0, .+2", 1},
  };
  Check(cases, std::size(cases));
}

// Mnemonics are padded to eight columns, so instructions without operands end in blanks, while a
// word that matches no instruction prints as six bare octal digits. In the condition code group
// the low four bits select flags and 020 chooses set over clear. Combinations without a name print
// as C or S with those bits in octal, so 0275 gives 15.
TEST(Disassemble, SingleOperandAndControl) {
  const Case cases[] = {
      {0000000, 0, 0, 01000, "HALT    ", 1},
      {0000001, 0, 0, 01000, "WAIT    ", 1},
      {0000002, 0, 0, 01000, "RTI     ", 1},
      {0000003, 0, 0, 01000, "BPT     ", 1},
      {0000004, 0, 0, 01000, "IOT     ", 1},
      {0000005, 0, 0, 01000, "RESET   ", 1},
      {0000006, 0, 0, 01000, "RTT     ", 1},
      {0000007, 0, 0, 01000, "MFPT    ", 1},
      {0000010, 0, 0, 01000, "000010", 1},  // no instruction
      {0107000, 0, 0, 01000, "107000", 1},
      {0000167, 0774, 0, 01000, "JMP     002000", 2},
      {0000233, 0, 0, 01000, "SPL     3", 1},
      {0000240, 0, 0, 01000, "NOP     ", 1},
      {0000241, 0, 0, 01000, "CLC     ", 1},
      {0000250, 0, 0, 01000, "CLN     ", 1},
      {0000257, 0, 0, 01000, "CCC     ", 1},
      {0000243, 0, 0, 01000, "C       3", 1},
      {0000260, 0, 0, 01000, "S       0", 1},
      {0000261, 0, 0, 01000, "SEC     ", 1},
      {0000275, 0, 0, 01000, "S       15", 1},
      {0000277, 0, 0, 01000, "SCC     ", 1},
      {0000301, 0, 0, 01000, "SWAB    R1", 1},
      {0105021, 0, 0, 01000, "CLRB    (R1)+", 1},
      {0005101, 0, 0, 01000, "COM     R1", 1},
      {0105201, 0, 0, 01000, "INCB    R1", 1},
      {0006301, 0, 0, 01000, "ASL     R1", 1},
      {0105700, 0, 0, 01000, "TSTB    R0", 1},
      {0106700, 0, 0, 01000, "MFPS    R0", 1},
      {0106400, 0, 0, 01000, "MTPS    R0", 1},
      {0006404, 0, 0, 01000, "MARK    04", 1},
      {0006501, 0, 0, 01000, "MFPI    R1", 1},
      {0006601, 0, 0, 01000, "MTPI    R1", 1},
      {0006700, 0, 0, 01000, "SXT     R0", 1},
      {0106501, 0, 0, 01000, "MFPD    R1", 1},
      {0106601, 0, 0, 01000, "MTPD    R1", 1},
      {0104005, 0, 0, 01000, "EMT     005", 1},
      {0104777, 0, 0, 01000, "TRAP    377", 1},
      {0007001, 0, 0, 01000, "CSM     R1", 1},
      {0007201, 0, 0, 01000, "TSTSET  R1", 1},
      {0007301, 0, 0, 01000, "WRTLCK  R1", 1},
      {0075003, 0, 0, 01000, "FADD    R3", 1},
      {0075013, 0, 0, 01000, "FSUB    R3", 1},
      {0075023, 0, 0, 01000, "FMUL    R3", 1},
      {0075033, 0, 0, 01000, "FDIV    R3", 1},
  };
  Check(cases, std::size(cases));
}

// Bits 6 and 7 select the accumulator, F0 to F3, so 0177767 names F3. A mode 0 operand prints as F
// or R depending on the instruction, as STEXP and LDEXP show. Stores print the accumulator first,
// loads and arithmetic print it last. The SETD row does not turn the later names into D forms.
TEST(Disassemble, FloatingPoint) {
  const Case cases[] = {
      {0170000, 0, 0, 01000, "CFCC    ", 1},
      {0170001, 0, 0, 01000, "SETF    ", 1},
      {0170002, 0, 0, 01000, "SETI    ", 1},
      {0170011, 0, 0, 01000, "SETD    ", 1},
      {0170012, 0, 0, 01000, "SETL    ", 1},
      {0170101, 0, 0, 01000, "LDFPS   R1", 1},
      {0170201, 0, 0, 01000, "STFPS   R1", 1},
      {0170301, 0, 0, 01000, "STST    R1", 1},
      {0170400, 0, 0, 01000, "CLRF    F0", 1},
      {0170411, 0, 0, 01000, "CLRF    (R1)", 1},
      {0170406, 0, 0, 01000, "CLRF    F6", 1},
      {0170500, 0, 0, 01000, "TSTF    F0", 1},
      {0170600, 0, 0, 01000, "ABSF    F0", 1},  // never ABSD
      {0170700, 0, 0, 01000, "NEGF    F0", 1},
      {0171001, 0, 0, 01000, "MULF    F1, F0", 1},
      {0171401, 0, 0, 01000, "MODF    F1, F0", 1},
      {0172102, 0, 0, 01000, "ADDF    F2, F1", 1},
      {0172427, 040200, 0, 01000, "LDF     #040200, F0", 2},
      {0173001, 0, 0, 01000, "SUBF    F1, F0", 1},
      {0173401, 0, 0, 01000, "CMPF    F1, F0", 1},
      {0174100, 0, 0, 01000, "STF     F1, F0", 1},
      {0174146, 0, 0, 01000, "STF     F1, -(R6)", 1},
      {0174401, 0, 0, 01000, "DIVF    F1, F0", 1},
      {0175001, 0, 0, 01000, "STEXP   F0, R1", 1},
      {0175401, 0, 0, 01000, "STCFI   F0, R1", 1},
      {0176001, 0, 0, 01000, "STCFD   F0, F1", 1},
      {0176401, 0, 0, 01000, "LDEXP   R1, F0", 1},
      {0177001, 0, 0, 01000, "LDCIF   R1, F0", 1},
      {0177400, 0, 0, 01000, "LDCDF   F0, F0", 1},
      {0177767, 0100, 0, 01000, "LDCDF   001104, F3", 2},
  };
  Check(cases, std::size(cases));
}

// A missing extra word reads as zero, and the count pointer may be null as well. The count follows
// from the operands, not from the words supplied: it is 3 even with the second word absent.
TEST(Disassemble, AbsentNextWordsAndCountAreZero) {
  EXPECT_STREQ(Disassemble(0012737, nullptr, nullptr, nullptr, 01000), "MOV     #000000, @#000000");
  uint16_t one = 1;
  int count = 0;
  EXPECT_STREQ(Disassemble(0012737, &count, &one, nullptr, 01000), "MOV     #000001, @#000000");
  EXPECT_EQ(count, 3);
}

// The order of calls matters here, since LastOpcodeLookup reports the most recent lookup, by word
// or by mnemonic, and a failed one resets it to null.
TEST(OpcodeTable, LookupRemembersRowAndByteForm) {
  ASSERT_NE(LookupOpcodeByWord(0105021), nullptr);
  ASSERT_EQ(LastOpcodeLookup(), LookupOpcodeByWord(0105021));
  EXPECT_STREQ(LastOpcodeLookup()->mnemonic, "CLR");
  // The two words differ only in bit 15, which selects the byte form.
  EXPECT_EQ(LastOpcodeLookup()->byteUsed, 1u);
  EXPECT_EQ(LookupOpcodeByWord(0005021)->byteUsed, 0u);
  EXPECT_EQ(LookupOpcodeByWord(0000010), nullptr);
  EXPECT_EQ(LastOpcodeLookup(), nullptr);

  // The name is matched without regard to case and ends at the blank or tab; the operands after it
  // are ignored. A trailing B finds the plain row with byteUsed set.
  const OpcodeEntry* movb = LookupOpcodeByMnemonic("movb r1,r2");
  ASSERT_NE(movb, nullptr);
  EXPECT_STREQ(movb->mnemonic, "MOV");
  EXPECT_EQ(movb->byteUsed, 1u);
  // The whole name has to match: BHI must not give BHIS, nor ASH give ASHC, and MOVE below is not
  // MOV with a tail.
  EXPECT_STREQ(LookupOpcodeByMnemonic("BHI .")->mnemonic, "BHI");
  EXPECT_STREQ(LookupOpcodeByMnemonic("ASH\tR1")->mnemonic, "ASH");
  EXPECT_STREQ(LookupOpcodeByMnemonic("S 3")->mnemonic, "S");
  EXPECT_EQ(LookupOpcodeByMnemonic("ADDB R1,R2"), nullptr);  // ADD has no byte form
  EXPECT_EQ(LookupOpcodeByMnemonic("MOVE R1"), nullptr);
  EXPECT_EQ(LastOpcodeLookup(), nullptr);
}

}  // namespace
