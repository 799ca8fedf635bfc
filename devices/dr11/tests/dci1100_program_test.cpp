// CORVANSIM.exe with DCI1100-family lines over the DR11-W card drivers'
// stand-in: requests raised through the simulated board's control pipe as
// the firmware raises them reach the card, transfers in both directions end
// with DONE, attention comes back as an event, the exit path resets
// attention, and the failing card calls of the unit threads and of the
// line's creation end the program with their messages.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/board/boardaddress.h"
#include "core/board/x86records.h"
#include "core/framework/requests.h"
#include "devices/dr11/dci1100.h"
#include "devices/dr11/tests/dci11wire.h"
#include "sim/board/simclient.h"
#include "sim/firmware/x86state.h"
#include "sim/program/tests/simprogram.h"
#include "testsupport/waits.h"

namespace {

constexpr DWORD FATAL = 0xFFFFFFFF;  // exit code -1
constexpr uint16_t DCI_UNIT = 1;     // after the CPU
constexpr uint16_t DRV_UNIT = 2;
constexpr uint32_t CARD = 2;                     // div2
constexpr uint32_t DRV_CARD = DCI11SIM_DRV + 3;  // drv3
// The CPU's control block (48 bytes), then the two lines' blocks (64 each).
constexpr BoardAddress BLOCK = X86_HEAP_START + 48;
constexpr uint32_t MEMORY_BYTES = 256 * 1024;
constexpr char SCENARIO[] = "J11Memory = 256\n";
constexpr char CONFIG[] =
    "CPU = J11\n"
    "DCI1100 /PORT:2 = DR11W 172410 124\n"
    "DCI1109 /PORT:3 = DR11W 172430 130 3\n"  // flags: configuration 0x4000, write side 2
    "PellixODT = ODT\n";

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

class Dci11Program : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(wire.Start(&why)) << why;
  }

  // Starts the program and waits for its start-up to end.
  void Run(const std::string& config = CONFIG) {
    ASSERT_TRUE(program.Start(config, SCENARIO));
    ASSERT_TRUE(program.OpenControlPipe(&remote)) << program.ReadText("CORVANSIM.DMP");
    ASSERT_TRUE(board.Open(program.controlPipe()));
  }
  uint16_t Word(uint16_t offset) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(board.ReadMemory(BLOCK + offset, 2, &bytes));
    return bytes.size() == 2 ? static_cast<uint16_t>(bytes[0] | bytes[1] << 8) : 0;
  }
  // The transfer in the device block: words, and the PDP-11 address.
  void Transfer(uint32_t words, uint32_t address) {
    uint16_t count = static_cast<uint16_t>(0x10000 - words);
    ASSERT_TRUE(board.WriteMemory(BLOCK + DCI11_BLOCK_WORD_COUNT, {static_cast<uint8_t>(count),
                                                                     static_cast<uint8_t>(count >> 8)}));
    std::vector<uint8_t> at(4);
    memcpy(at.data(), &address, 4);
    ASSERT_TRUE(board.WriteMemory(BLOCK + DCI11_BLOCK_ADDRESS, at));
  }
  BoardEvent NextEvent() {
    std::vector<BoardEvent> events;
    EXPECT_TRUE(board.WaitEvents(1, HANG_WAIT_MS));
    EXPECT_TRUE(board.TakeEvents(&events));
    EXPECT_EQ(events.size(), 1u);
    return events.empty() ? BoardEvent{} : events[0];
  }
  // Waits until the device block word reads value.
  bool WaitWord(uint16_t offset, uint16_t value) {
    for (DWORD start = GetTickCount(); GetTickCount() - start < HANG_WAIT_MS; Sleep(5)) {
      if (Word(offset) == value) return true;
    }
    return false;
  }
  // The program ended with the message in its crash log.
  void ExpectFatal(const std::string& message) {
    EXPECT_EQ(program.ExitCode(), FATAL);
    const std::string log = program.ReadText("CORVANSIM.DMP");
    EXPECT_NE(log.find(message), std::string::npos) << log;
  }

  Dci11Wire wire;
  SimProgram program;
  PipeClient remote;
  SimControlClient board;
};

TEST_F(Dci11Program, RequestsTransfersAttentionAndExit) {
  ASSERT_TRUE(wire.Set(CARD, DCI11SIM_SET_STATUS, 0x00010000));
  Run();
  // Start: dci_open, dci_updt; the bus reset of the start-up: dci_reset, dci_updt.
  std::vector<Dci11SimCall> calls = wire.CallsUntil(CARD, {IOCTL_DCI11_WAIT_ATTN, IOCTL_DCI11_RESET});
  EXPECT_EQ(CodesOf(calls, {IOCTL_DCI11_LOAD_CONFIG, IOCTL_DCI11_STATUS, IOCTL_DCI11_RESET}),
            (std::vector<uint32_t>{IOCTL_DCI11_LOAD_CONFIG, IOCTL_DCI11_STATUS, IOCTL_DCI11_RESET,
                                   IOCTL_DCI11_LOAD_CONFIG, IOCTL_DCI11_STATUS}));
  EXPECT_EQ(Word(DCI11_BLOCK_STATUS), 0x0280);
  EXPECT_EQ(Word(DCI11_BLOCK_DONE), 1);
  std::vector<BoardEvent> events;
  ASSERT_TRUE(board.TakeEvents(&events));

  ASSERT_TRUE(board.RaiseRequest({DCI_UNIT, REQUEST_DR11W_FUNCTION, 0x000A0000}));
  EXPECT_TRUE(WaitWord(DCI11_BLOCK_STATUS, 0x028A));

  // To the card, ending at the last byte of J11 memory.
  const std::string out = "0123456789ABCDEF";
  ASSERT_TRUE(board.WriteMemory(J11_MEMORY_BASE + MEMORY_BYTES - 16, Bytes(out)));
  Transfer(8, MEMORY_BYTES - 16);
  ASSERT_TRUE(board.RaiseRequest({DCI_UNIT, REQUEST_DR11W_DMA, 0}));
  std::string given;
  ASSERT_TRUE(wire.EndWrite(CARD, &given));
  EXPECT_EQ(given, out);
  BoardEvent done = NextEvent();
  EXPECT_EQ(done.code, EVENT_DR11W_DONE);
  EXPECT_EQ(done.value, 8u << 16 | 0x028A);

  // From the card.
  Transfer(4, 0x100);
  ASSERT_TRUE(board.RaiseRequest({DCI_UNIT, REQUEST_DR11W_DMA, 2}));
  ASSERT_TRUE(wire.EndRead(CARD, "from the"));
  done = NextEvent();
  EXPECT_EQ(done.value, 4u << 16 | 0x028A);
  std::vector<uint8_t> in;
  ASSERT_TRUE(board.ReadMemory(J11_MEMORY_BASE + 0x100, 8, &in));
  EXPECT_EQ(std::string(in.begin(), in.end()), "from the");

  // Two bytes past the end: nothing moves, DONE with the error bit.
  wire.Calls(CARD);
  Transfer(8, MEMORY_BYTES - 14);
  ASSERT_TRUE(board.RaiseRequest({DCI_UNIT, REQUEST_DR11W_DMA, 2}));
  done = NextEvent();
  EXPECT_EQ(done.value, static_cast<uint32_t>(DCI11_IMAGE_ERROR | 0x028A));
  EXPECT_TRUE(CodesOf(wire.Calls(CARD), {DCI11SIM_READ, DCI11SIM_WRITE}).empty());

  // Attention, with the device status of the moment.
  ASSERT_TRUE(wire.Set(CARD, DCI11SIM_SET_STATUS, 0x00040000));
  ASSERT_TRUE(wire.Attention(CARD));
  BoardEvent attention = NextEvent();
  EXPECT_EQ(attention.code, EVENT_DR11W_ATTN);
  EXPECT_EQ(attention.value, static_cast<uint32_t>(0x8000 | 0x2000 | 0x0800 | 0x8A));

  ASSERT_TRUE(wire.Set(CARD, DCI11SIM_SET_INPUT, 0x4321));
  ASSERT_TRUE(board.RaiseRequest({DCI_UNIT, REQUEST_DR11W_READ_IN, 0}));
  EXPECT_TRUE(WaitWord(DCI11_BLOCK_INPUT, 0x4321));

  // The DCI1109 line talks to drv3, set up as its block's bytes say.
  calls = wire.CallsUntil(DRV_CARD, {IOCTL_DCI11_WRITE_SIDE, IOCTL_DCI11_LOAD_CONFIG});
  for (const Dci11SimCall& call : calls) {
    if (call.code == IOCTL_DCI11_LOAD_CONFIG) {
      EXPECT_EQ(call.in[0], 0x4000u);
    }
    if (call.code == IOCTL_DCI11_WRITE_SIDE) {
      EXPECT_EQ(call.in[0], 2u);
    }
  }
  ASSERT_TRUE(board.RaiseRequest({DRV_UNIT, REQUEST_DR11W_WRITE_OUT, 0xCAFE}));
  calls = wire.CallsUntil(DRV_CARD, {IOCTL_DCI11_WRITE_OUT});
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().code, IOCTL_DCI11_WRITE_OUT);
  EXPECT_EQ(calls.back().in[0], 0xCAFEu);

  // A read still out at exit is dropped.
  Transfer(4, 0x200);
  ASSERT_TRUE(board.RaiseRequest({DCI_UNIT, REQUEST_DR11W_DMA, 2}));
  wire.CallsUntil(CARD, {DCI11SIM_READ});
  board.Close();
  ASSERT_TRUE(remote.Write("X"));
  EXPECT_EQ(program.ExitCode(), 0u);
  EXPECT_FALSE(CodesOf(wire.Calls(CARD), {IOCTL_DCI11_RESET_ATTN}).empty()) << "delete resets attention";
  EXPECT_TRUE(wire.NothingWaits(CARD));
}

// Failing card calls and what they end the program with. The failure is set
// up before the start (after the calls of start-up it lets pass) or after
// it, followed by what makes the line use the call.
struct FatalCase {
  const char* name;
  uint32_t code, status, skip;
  bool afterStart;
  enum Trigger { NONE, ATTENTION, FAILED_READ, WHOLE_WORDS } trigger;
  const char* message;
};

class Dci11ProgramFatal : public Dci11Program, public ::testing::WithParamInterface<FatalCase> {};

TEST_P(Dci11ProgramFatal, EndsTheProgramWithItsMessage) {
  const FatalCase& c = GetParam();
  if (!c.afterStart) {
    ASSERT_TRUE(wire.Fail(CARD, c.code, c.status, c.skip, 1));
    ASSERT_TRUE(program.Start(CONFIG, SCENARIO));
  } else {
    Run();
    wire.CallsUntil(CARD, {IOCTL_DCI11_WAIT_ATTN, IOCTL_DCI11_RESET});
    ASSERT_TRUE(wire.Fail(CARD, c.code, c.status, c.skip, 1));
  }
  switch (c.trigger) {
    case FatalCase::ATTENTION:
      ASSERT_TRUE(wire.Attention(CARD));
      break;
    case FatalCase::FAILED_READ:
      Transfer(1, 0);
      ASSERT_TRUE(board.RaiseRequest({DCI_UNIT, REQUEST_DR11W_DMA, 2}));
      ASSERT_TRUE(wire.EndRead(CARD, "", NT_IO_DEVICE_ERROR));
      break;
    case FatalCase::WHOLE_WORDS:
      Transfer(0x10000, 0);
      ASSERT_TRUE(board.RaiseRequest({DCI_UNIT, REQUEST_DR11W_DMA, 0}));
      break;
    case FatalCase::NONE:
      break;
  }
  board.Close();
  ExpectFatal(c.message);
}

const FatalCase FATAL_CASES[] = {
    {"AttentionReset", IOCTL_DCI11_RESET_ATTN, NT_IO_DEVICE_ERROR, 0, false, FatalCase::NONE,
     "DCI11xx - Failed to reset ATTN"},
    {"AttentionWait", IOCTL_DCI11_WAIT_ATTN, NT_INVALID_PARAMETER, 0, false, FatalCase::NONE,
     "DCI11xx - wait for Attn call failed (error 87): "},
    {"AttentionStatus", IOCTL_DCI11_STATUS, NT_IO_DEVICE_ERROR, 0, true, FatalCase::ATTENTION,
     "DCI11xx - Failed to read device status in Attn thread"},
    {"ResetAfterAFailedRead", IOCTL_DCI11_RESET, NT_IO_DEVICE_ERROR, 0, true, FatalCase::FAILED_READ,
     "DCI11xx - Failed to reset device in dci_reset"},
    {"WordCountZero", 0, 0, 0, true, FatalCase::WHOLE_WORDS, "DCI11xx - Transfer size greater than buffer size"},
    {"Map", IOCTL_DCI11_MAP_BUFFER, NT_IO_DEVICE_ERROR, 0, false, FatalCase::NONE,
     "DCI11xx - Error attempting to map common DMA buffer"},
    {"OpenAtStart", IOCTL_DCI11_LOAD_CONFIG, NT_IO_DEVICE_ERROR, 0, false, FatalCase::NONE,
     "DCI11xx - Failed to load configuration in dci_open"},
};

INSTANTIATE_TEST_SUITE_P(Calls, Dci11ProgramFatal, ::testing::ValuesIn(FATAL_CASES),
                         [](const ::testing::TestParamInfo<FatalCase>& info) { return info.param.name; });

TEST_F(Dci11Program, AMissingCardStopsTheConfiguration) {
  ASSERT_TRUE(wire.Unlink(CARD));
  ASSERT_TRUE(program.Start(CONFIG, SCENARIO));
  ExpectFatal("Unable to open div2 (error 2): ");
}

}  // namespace
