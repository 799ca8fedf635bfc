// The J11 memory step: its board type command, sizing, clearing and the
// memory image.
#include <gtest/gtest.h>

#include <cstring>

#include "core/bringup/identity.h"
#include "core/bringup/j11memory.h"
#include "core/bringup/mailbox.h"
#include "core/bringup/tests/startup.h"
#include "core/config/settings.h"
#include "core/log/initmsg.h"

namespace {

struct SizeCase {
  uint16_t kind;  // 2: memory through the driver; 5: through the window
  uint32_t kilobytes;
};

class J11Sizing : public StartUp, public ::testing::WithParamInterface<SizeCase> {};

class J11Memory : public StartUp {};

}  // namespace

TEST_P(J11Sizing, StopsExactlyAtTheBoardsSize) {
  UseKind(GetParam().kind);
  setup_.board.j11MemoryKb = GetParam().kilobytes;
  MakeBoard();
  Configure("");
  EXPECT_STARTS(ThroughJ11Memory());
  EXPECT_EQ(gBoardIdentity.j11MemoryKb, GetParam().kilobytes);
  std::string clearing = "Clearing J11 memory (" + std::to_string(GetParam().kilobytes / 2) + "KW)\r\n";
  EXPECT_NE(std::string(InitMessagesText()).find(clearing), std::string::npos) << InitMessagesText();
}

INSTANTIATE_TEST_SUITE_P(Sizes, J11Sizing,
                         ::testing::Values(SizeCase{2, 64}, SizeCase{2, 1024}, SizeCase{2, 4096}, SizeCase{5, 64},
                                           SizeCase{5, 1024}, SizeCase{5, 4096}),
                         [](const ::testing::TestParamInfo<SizeCase>& info) {
                           return "Kind" + std::to_string(info.param.kind) + "_" +
                                  std::to_string(info.param.kilobytes) + "KB";
                         });

TEST_F(J11Memory, TheImageLiesAtTheStartOfJ11MemoryAndTheRestIsCleared) {
  UseKind(6);
  MakeBoard();
  Configure("");
  // What an earlier run left in J11 memory must not survive the step.
  std::string old(64 * 1024, '\x5A');
  ASSERT_TRUE(SimWriteMemory(board_, J11_MEMORY_BASE, old.data(), static_cast<uint32_t>(old.size())));
  EXPECT_STARTS(ThroughJ11Memory());
  std::string memory(64 * 1024, '\0');
  ASSERT_TRUE(SimReadMemory(board_, J11_MEMORY_BASE, memory.data(), static_cast<uint32_t>(memory.size())));
  EXPECT_EQ(memory.substr(0, j11Image_.size()), j11Image_);
  EXPECT_EQ(memory.find_first_not_of('\0', j11Image_.size()), std::string::npos);
}

// A machine too busy to give the x86's own thread a turn within a
// command's 100 ms still gets its answers where the host writes x86 memory
// through the driver (kinds 1 to 4): the command is answered within the
// host's write.
TEST_F(J11Memory, TheBoardTypeIsAnsweredWhileTheX86sThreadGetsNoTurn) {
  UseKind(2);
  MakeBoard();
  Configure("");
  EXPECT_STARTS(ThroughBringUp());
  SimX86HoldThread(x86_, true);
  EXPECT_STARTS(ConfigPass3());
  EXPECT_STARTS(SetUpJ11Memory());
  std::vector<SimX86Command> commands = SimX86Commands(x86_);
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.back().code, MBX_SETBOARDTYPE);
  EXPECT_EQ(commands.back().parameter, 2);
}
