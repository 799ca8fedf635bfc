// Start-ups of every board kind that reach the end of the device pass, in
// the order the driver and the x86 saw them.
#include <gtest/gtest.h>

#include <cstring>

#include "core/board/boardmemory.h"
#include "core/board/driverrecords.h"
#include "core/bringup/identity.h"
#include "core/bringup/mailbox.h"
#include "core/bringup/tests/startup.h"
#include "core/framework/device.h"

namespace {

struct KindCase {
  uint16_t kind;
  const char* lines;  // besides the board and the images
  std::vector<std::string> trace;
};

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// After the logic images: x86 memory, the x86's start and the interrupt
// test; then bring-up's last commands and the J11 memory step's board type;
// at the end of the device pass the bus type, enabling, the reset walk's
// bus type and the start.
const std::vector<std::string> X86_START = {"CONTROL 0", "DOWNLOADX86", "CONTROL 400", "MBX 2"};
const std::vector<std::string> ISA_COMMANDS = {"MBX 16", "MBX 17", "J11CLOCK", "MBX 20"};
const std::vector<std::string> PCI_COMMANDS = {"MBX 13", "MBX 14", "MBX 20"};

std::vector<std::string> End(uint32_t unibus) {
  std::string bus = "BUSTYPE " + std::to_string(unibus);
  return {bus, "ENABLE 1", bus, "MBX 8"};
}

class StartOrder : public StartUp, public ::testing::WithParamInterface<KindCase> {};

uint32_t RecordWord(const std::vector<uint8_t>& record, size_t at) {
  uint32_t value = 0;
  if (record.size() >= at + 4) memcpy(&value, record.data() + at, 4);
  return value;
}

}  // namespace

TEST_P(StartOrder, ReachesTheStartStepByStepInOrder) {
  const KindCase& c = GetParam();
  UseKind(c.kind);
  MakeBoard();
  Configure(c.lines);
  EXPECT_STARTS(ThroughDevicePass());

  EXPECT_EQ(Trace(), c.trace);
  EXPECT_TRUE(SimX86Started(x86_));

  // Every unit carries what the x86 answered for its line.
  std::vector<SimX86Device> devices = SimX86Devices(x86_);
  std::vector<Unit*> units = Units();
  ASSERT_EQ(devices.size(), units.size());
  for (size_t i = 0; i < units.size(); i++) {
    EXPECT_EQ(units[i]->x86DeviceId, devices[i].id);
    EXPECT_EQ(units[i]->deviceBlock, devices[i].block);
    EXPECT_EQ(units[i]->physicalIndex, devices[i].physicalUnit);
    EXPECT_EQ(units[i]->controller->type->kind, devices[i].kind);
  }

  // The logic images: kind 1 sends the firmware alone; PCI kinds pass the
  // J11 divisor as the second clock word.
  std::vector<uint8_t> init = SimDownloadRecord(board_, IOCTL_INITBOARD);
  uint32_t lengths[4];
  for (int i = 0; i < 4; i++) lengths[i] = RecordWord(init, 16 + 4 * i);
  if (c.kind == BOARD_KIND_DCJ11) {
    EXPECT_EQ(lengths[0] + lengths[1] + lengths[3], 0u);
    EXPECT_NE(lengths[2], 0u);
  } else {
    for (uint32_t length : lengths) EXPECT_NE(length, 0u);
  }
  if (IsPciBoardKind(c.kind)) {
    const uint32_t divisors[] = {2, 2, 4, 8};  // kinds 5 to 8 without crystal settings
    EXPECT_EQ(RecordWord(init, 12), divisors[c.kind - 5]);
  }
  std::vector<uint8_t> download = SimDownloadRecord(board_, IOCTL_DOWNLOADX86);
  EXPECT_EQ(RecordWord(download, 4) & 0xFFFF, 0x80u);

  // The mailbox commands' parameters.
  for (const SimX86Command& command : SimX86Commands(x86_)) {
    if (command.code == MBX_SETBOARDTYPE) {
      EXPECT_EQ(command.parameter, c.kind);
    }
    if (command.code == MBX_SETBOARDREV) {
      EXPECT_EQ(command.parameter, FirmwareRevision(setup_.board.info.boardType));
    }
    if (command.code == MBX_SETLOGGING) {
      EXPECT_EQ(command.parameter2, 4);  // LogBuffers
      EXPECT_EQ(command.parameter, 1);   // LogBusConfig
    }
  }
}

TEST_P(StartOrder, TheIndirectSpaceWorksOnceTheBoardIsUp) {
  const KindCase& c = GetParam();
  UseKind(c.kind);
  MakeBoard();
  Configure(c.lines);
  EXPECT_STARTS(ThroughBringUp());
  EXPECT_EQ(gBoardIdentity.indirectBlock != 0, IsPciBoardKind(c.kind));
  const uint8_t data[6] = {1, 2, 3, 4, 5, 6};
  ASSERT_TRUE(BoardWriteMemory(INDIRECT_BASE + 0x100, data, sizeof data));
  uint8_t back[6] = {};
  ASSERT_TRUE(SimReadMemory(board_, INDIRECT_BASE + 0x100, back, sizeof back));
  EXPECT_EQ(memcmp(back, data, sizeof data), 0);
}

// The board's x86 answers within microseconds however busy the machine;
// the stand-in's own thread may get no turn for longer than the host's
// deadlines. With that thread held, a boot and a start answer that come
// late, and the indirect space, everything the host polls for still comes.
TEST_P(StartOrder, ReachesTheStartWhileTheX86sThreadGetsNoTurn) {
  const KindCase& c = GetParam();
  UseKind(c.kind);
  setup_.x86.startDelayMs = 50;
  setup_.x86.answers.push_back(SimAnswerFault{MBX_START, SIM_ANSWER_DELAY, "", 0, 300});
  MakeBoard();
  SimX86HoldThread(x86_, true);
  Configure(c.lines);
  EXPECT_STARTS(ThroughDevicePass());
  EXPECT_EQ(Trace(), c.trace);
  EXPECT_TRUE(SimX86Started(x86_));
  const uint8_t data[4] = {1, 2, 3, 4};
  uint8_t back[4] = {};
  ASSERT_TRUE(BoardWriteMemory(INDIRECT_BASE + 0x100, data, sizeof data));
  ASSERT_TRUE(BoardReadMemory(INDIRECT_BASE + 0x100, back, sizeof back));
  EXPECT_EQ(memcmp(back, data, sizeof data), 0);
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, StartOrder,
    ::testing::Values(
        KindCase{1,
                 "CPU = J11\n"
                 "CON /UNITNAME:TT0 = DL11 177560 60\n",
                 Join({{"UMRINIT", "INITBOARD"}, X86_START, {"MBX 14", "MBX 16", "MBX 20"},
                       {"MBX 5", "BIND 0", "MBX 5", "BIND 1"}, End(0)})},
        KindCase{2,
                 "LogFile = bus.log\nLogBuffers = 4\nLogBusConfig = ON\n"
                 "CPU = J11\n"
                 "PellixODT = ODT 177560 60\n"
                 "CON /UNITNAME:TT1 = DL11 176500 300 'second terminal'\n",
                 Join({{"UMRINIT", "INITBOARD"}, X86_START, ISA_COMMANDS, {"MBX 15"},
                       {"MBX 5", "BIND 0", "MBX 5", "MBX 5", "BIND 2"}, End(0)})},
        KindCase{3,
                 "Unibus = on\n"
                 "CPU = J11\n"
                 "PellixODT = ODT\n",
                 Join({{"UMRINIT", "INITBOARD"}, X86_START, ISA_COMMANDS,
                       {"MBX 6", "MBX 5", "BIND 0", "MBX 5"}, End(1)})},
        KindCase{4,
                 "CPU = J11\n"
                 "PellixODT = ODT\n"
                 "File /NAME:'{dir}\\disk.dsk' /UNITNAME:DL0 = RL02 174400 160 0\n"
                 "FileTape /NAME:tape /MOUNT:OFF = TS11 172520 224\n",
                 Join({{"UMRINIT", "INITBOARD"}, X86_START, ISA_COMMANDS,
                       {"MBX 5", "BIND 0", "MBX 5", "MBX 5", "BIND 2", "MBX 5", "BIND 3"}, End(0)})},
        KindCase{5, BASIC_DEVICES,
                 Join({{"INITBOARD"}, X86_START, PCI_COMMANDS, {"MBX 5", "BIND 0", "MBX 5"}, End(0)})},
        KindCase{6,
                 "Qbus = 22bit\n"
                 "CPU = J11\n"
                 "PellixODT = ODT\n"
                 "CON = DLV11J 176540 340\n",
                 Join({{"BUSADAPTER", "INITBOARD"}, X86_START, PCI_COMMANDS,
                       {"MBX 6", "MBX 5", "BIND 0", "MBX 5", "MBX 5", "BIND 2"}, End(0)})},
        KindCase{7,
                 "CPU = J11\n"
                 "Unibus = yes\n"
                 "PellixODT = ODT\n",
                 Join({{"BUSADAPTER", "INITBOARD"}, X86_START, PCI_COMMANDS,
                       {"MBX 5", "BIND 0", "MBX 6", "MBX 5"}, End(1)})},
        KindCase{8,
                 "CPU = J11\n"
                 "PellixODT = ODT\n"
                 "CON /UNITNAME:TT1 = DL11 176500 300\n"
                 "MEM /SIZE:64 /UNITNAME:DU0 = RQDX3 172150 154\n",
                 Join({{"INITBOARD"}, X86_START, PCI_COMMANDS,
                       {"MBX 5", "BIND 0", "MBX 5", "MBX 5", "BIND 2", "MBX 5", "BIND 3"}, End(0)})}),
    [](const ::testing::TestParamInfo<KindCase>& info) { return "Kind" + std::to_string(info.param.kind); });
