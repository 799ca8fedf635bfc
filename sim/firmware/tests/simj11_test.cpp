// The simulated J11's I/O page and run model.
#include "sim/firmware/simj11.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// J11 memory of 64 KB holding the words from address 0 on.
std::vector<uint8_t> Memory(const std::vector<uint16_t>& words, uint32_t at = 0) {
  // The rest of the memory is zero, and a zero word is a HALT to a PDP-11, so a run that strays
  // past the given words stops.
  std::vector<uint8_t> memory(0x10000);
  for (size_t i = 0; i < words.size(); i++) {
    // The low byte goes first, as the PDP-11 stores words: 012737 is 0x15DF and becomes DF, 15.
    memory[at + 2 * i] = static_cast<uint8_t>(words[i]);
    memory[at + 2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
  }
  return memory;
}

}  // namespace

TEST(SimJ11, TheProcessorsOwnRegistersAnswerInTheIoPageAndNothingElseDoes) {
  struct Case {
    uint16_t address;
    uint16_t SimJ11::*field;  // null: a page register, checked through the arrays
    // Both arrays hold 16 registers per mode in the order kernel, supervisor, user, two bytes
    // apart in the I/O page. The user PARs start at 0177640 with index 32, so 0177676 is 036 / 2 =
    // 15 further on, index 47.
    int pdr, par;             // index, or -1
  } cases[] = {
      {0177776, &SimJ11::psw, -1, -1},  {0177572, &SimJ11::mmr0, -1, -1}, {0172516, &SimJ11::mmr3, -1, -1},
      {0172300, nullptr, 0, -1},        {0172336, nullptr, 15, -1},        {0172356, nullptr, -1, 7},
      {0172200, nullptr, 16, -1},       {0172376 - 0100, nullptr, -1, 31}, {0177640, nullptr, -1, 32},
      {0177676, nullptr, -1, 47},
  };
  for (const Case& c : cases) {
    // A new J11 for each address, so the value found can only come from this write.
    SimJ11 j11;
    ASSERT_TRUE(SimJ11WriteIo(j11, c.address, 012345)) << std::oct << c.address;
    uint16_t value = 0;
    ASSERT_TRUE(SimJ11ReadIo(j11, c.address, &value));
    EXPECT_EQ(value, 012345);
    if (c.field) {
      EXPECT_EQ(j11.*c.field, 012345);
    }
    if (c.pdr >= 0) {
      EXPECT_EQ(j11.pdr[c.pdr], 012345) << std::oct << c.address;
    }
    if (c.par >= 0) {
      EXPECT_EQ(j11.par[c.par], 012345) << std::oct << c.address;
    }
  }
  SimJ11 j11;
  // A value no read should touch: a refused read must leave the caller's word as it was.
  uint16_t value = 7;
  for (uint16_t missing : {0177560, 0177566, 0172400, 0177573, 0160000}) {
    EXPECT_FALSE(SimJ11ReadIo(j11, missing, &value)) << std::oct << missing;
    EXPECT_FALSE(SimJ11WriteIo(j11, missing, 1)) << std::oct << missing;
  }
  EXPECT_EQ(value, 7);
}

TEST(SimJ11, AStepMovesThePcPastOneInstructionAndARunStopsAfterTheFirstHalt) {
  // 1000: MOV #1,@#177560 (3 words); INC R0; HALT; BR .-2
  std::vector<uint8_t> memory = Memory({012737, 1, 0177560, 005200, 0, 0777}, 01000);
  SimJ11 j11;
  j11.registers[7] = 01000;
  // With the halt switch on, a run is a single step: first over the three words of the MOV to
  // 01006, then over the one-word INC to 01010.
  j11.haltSwitch = true;
  EXPECT_TRUE(SimJ11Run(j11, memory.data(), 0x10000, true));
  EXPECT_EQ(j11.registers[7], 01006);
  EXPECT_TRUE(SimJ11Run(j11, memory.data(), 0x10000, false)) << "a step halts whether runs stop or not";
  EXPECT_EQ(j11.registers[7], 01010);

  j11.haltSwitch = false;
  j11.registers[7] = 01000;
  EXPECT_FALSE(SimJ11Run(j11, memory.data(), 0x10000, false)) << "without RunToHalt the J11 runs on";
  // A J11 that runs on reports no halt and leaves its PC at the starting address.
  EXPECT_EQ(j11.registers[7], 01000);
  EXPECT_TRUE(SimJ11Run(j11, memory.data(), 0x10000, true));
  EXPECT_EQ(j11.registers[7], 01012) << "the PC is past the HALT";

  // With the MMU on, the kernel's page 0 maps to 0100000, where the word at
  // 01000 is a HALT.
  j11.registers[7] = 01000;
  j11.mmr0 = 1;
  // A PAR counts in units of 64 bytes, so 01000 gives the base 0100000 and the PC's 01000 is
  // fetched from 0101000. That word is zero, a HALT, while the unmapped 01000 holds the MOV. The
  // PC stays virtual and ends at 01002.
  j11.par[0] = 01000;
  EXPECT_TRUE(SimJ11Run(j11, memory.data(), 0x10000, true));
  EXPECT_EQ(j11.registers[7], 01002);
}
