// CORVANSIM.exe with DCI1400 and DCI1300 lines over the DR11 host cards'
// driver stand-in: the bus reset of the start-up, requests raised through
// the simulated board's control pipe as the firmware raises them, the
// cards' interrupts and request lines as events, the exit path that ends
// the threads before it closes each card once; and the fatal message of
// each failing call of the cards' threads (and one of a request and one
// of the reset), as the crash log keeps them.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/board/x86records.h"
#include "core/framework/requests.h"
#include "core/log/syserror.h"
#include "sim/board/simclient.h"
#include "sim/dcidrv14/dcisimclient.h"
#include "sim/firmware/x86state.h"
#include "sim/program/tests/simprogram.h"
#include "testsupport/waits.h"

namespace {

constexpr DWORD FATAL = 0xFFFFFFFF;
// Units and device blocks in the order of the lines: the CPU's block (38
// bytes) first in the x86's heap, then the DCI lines', then the ODT's.
constexpr uint16_t DIA_UNIT = 1, DIC_UNIT = 2;
constexpr BoardAddress DIA_BLOCK = X86_HEAP_START + 48;
constexpr BoardAddress DIC_BLOCK = DIA_BLOCK + 16;

uint16_t ReadWord(SimControlClient& board, BoardAddress at) {
  std::vector<uint8_t> bytes;
  if (!board.ReadMemory(at, 2, &bytes) || bytes.size() != 2) return 0xDEAD;
  return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

// Raises the request with the done word cleared and waits for the host to
// set it.
bool RaiseAndWait(SimControlClient& board, const UnitRequest& request, BoardAddress done) {
  if (!board.WriteMemory(done, {0, 0}) || !board.RaiseRequest(request)) return false;
  for (DWORD start = GetTickCount(); GetTickCount() - start < HANG_WAIT_MS; Sleep(5)) {
    if (ReadWord(board, done) == 1) return true;
  }
  return false;
}

std::vector<BoardEvent> Events(SimControlClient& board, uint32_t count) {
  std::vector<BoardEvent> events;
  EXPECT_TRUE(board.WaitEvents(count, HANG_WAIT_MS));
  EXPECT_TRUE(board.TakeEvents(&events));
  return events;
}

TEST(Dci1400Program, RequestsInterruptsRequestLinesAndExitOnTheSimulatedBoard) {
  DciSimCards cards;
  ASSERT_TRUE(cards.Start()) << cards.error();
  ASSERT_TRUE(cards.SetRegister(DCISIM_DIC, 5, 0, 0, 0x8080));
  ASSERT_TRUE(cards.SetRegister(DCISIM_DIC, 5, 1, 0, 0x2468));

  SimProgram program;
  ASSERT_TRUE(program.Start("CPU = J11\n"
                            "DCI1400 /PORT:3 = DR11K 167770 300 400\n"
                            "DCI1300 /PORT:5 = DR11C 167760 310 1\n"
                            "PellixODT = ODT\n"));
  PipeClient control;
  ASSERT_TRUE(program.OpenControlPipe(&control)) << program.ReadText("CORVANSIM.DMP");
  SimControlClient board;
  ASSERT_TRUE(board.Open(program.controlPipe()));
  ASSERT_EQ(ReadWord(board, DIA_BLOCK + 12), 0400) << "the register-0 word where the x86 put it";

  // The bus reset of the start-up: the output cleared, the CSR's request
  // lines posted, the input data buffer read.
  std::vector<BoardEvent> events = Events(board, 1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].code, EVENT_DR11C_REQUEST);
  EXPECT_EQ(events[0].value, 0x00038080u);
  const uint16_t dicDevice = events[0].deviceId;
  EXPECT_EQ(ReadWord(board, DIC_BLOCK + 0), 0x2468);
  std::vector<uint32_t> resetCalls;
  for (const DciSimCall& call : cards.Log()) {
    if (call.card == DCISIM_DIC && call.code != DIC_IOCTL_ENABLE) resetCalls.push_back(call.code);
  }
  EXPECT_EQ(resetCalls, (std::vector<uint32_t>{DIC_IOCTL_GET_ID, DIC_IOCTL_WRITE_DBR, DIC_IOCTL_READ_CSR,
                                               DIC_IOCTL_READ_DBR}));

  // Register requests: register 0 gets the register-0 word OR-ed in.
  ASSERT_TRUE(cards.SetRegister(DCISIM_DIA, 3, 0, 2, 0xBEEF));
  ASSERT_TRUE(RaiseAndWait(board, {DIA_UNIT, REQUEST_DCI1400_WRITE_CSR, 0x00000041}, DIA_BLOCK + 2));
  ASSERT_TRUE(RaiseAndWait(board, {DIA_UNIT, REQUEST_DCI1400_READ_CSR, 0x00040000}, DIA_BLOCK + 2));
  EXPECT_EQ(ReadWord(board, DIA_BLOCK), 0xBEEF);
  std::vector<DciSimCall> calls = cards.Log();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].code, DIA_IOCTL_WRITE_CSR);
  EXPECT_EQ(calls[0].index, 0);
  EXPECT_EQ(calls[0].value, 0x141);
  EXPECT_EQ(calls[1].code, DIA_IOCTL_READ_CSR);
  EXPECT_EQ(calls[1].index, 2);
  ASSERT_TRUE(cards.SetRegister(DCISIM_DIC, 5, 1, 0, 0x1357));
  ASSERT_TRUE(RaiseAndWait(board, {DIC_UNIT, REQUEST_DR11C_READ_DBR, 0}, DIC_BLOCK + 4));
  EXPECT_EQ(ReadWord(board, DIC_BLOCK), 0x1357);

  // Two vectors, then request line B.
  ASSERT_TRUE(cards.QueueVectors(3, {0x30, 0x34}));
  events = Events(board, 2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].code, EVENT_DCI1400_INTERRUPT);
  EXPECT_EQ(events[0].value, 0xC0u);
  EXPECT_EQ(events[1].value, 0xD0u);
  EXPECT_NE(events[0].deviceId, dicDevice);
  ASSERT_TRUE(cards.Raise(5, 1));
  events = Events(board, 1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].code, EVENT_DR11C_REQUEST);
  EXPECT_EQ(events[0].value, 2u << 16);
  EXPECT_EQ(events[0].deviceId, dicDevice);

  board.Close();
  cards.Log();
  ASSERT_TRUE(control.Write("X"));
  EXPECT_EQ(program.ExitCode(), 0u);
  // Each card closed once; the DCI1300's lines disabled by its threads
  // before that, without a failure.
  for (uint8_t card : {DCISIM_DIA, DCISIM_DIC}) {
    DciSimState state = cards.State(card, card == DCISIM_DIA ? 3 : 5);
    EXPECT_EQ(state.opens, 1u) << static_cast<int>(card);
    EXPECT_EQ(state.closes, 1u) << static_cast<int>(card);
  }
  int disabled = 0;
  for (const DciSimCall& call : cards.Log()) {
    EXPECT_EQ(call.error, 0u) << std::hex << call.code;
    if (call.code == DIC_IOCTL_DISABLE) disabled++;
  }
  EXPECT_EQ(disabled, 2);
}

std::string SystemText(DWORD error) {
  char text[256];
  return SystemErrorMessage(error, text, sizeof text);
}

// Each run has a card of its own (its port), so the runs go side by side.
TEST(Dci1400Program, EachFailingCallOfTheCardsThreadsEndsTheProgramWithItsMessage) {
  DciSimCards cards;
  ASSERT_TRUE(cards.Start()) << cards.error();
  struct Case {
    std::string line;
    std::function<void()> before;            // the card's failure, before the start
    std::function<void(SimProgram&)> after;  // or once the start-up is done
    std::string message;
  } cases[] = {
      {"DCI1400 /PORT:0 = DR11K 167770 300", [&] { cards.DropEvent(DCISIM_DIA, 0, 0); }, nullptr,
       "DCI1400 - Failed to open Int event"},
      {"DCI1400 /PORT:1 = DR11K 167770 300", nullptr,
       [&](SimProgram&) { cards.QueueVectors(1, std::vector<uint16_t>(DCISIM_VECTOR_QUEUE + 1, 0x100)); },
       "DCI1400 - Failed to read vsr in Int thread (fifo overflow)"},
      {"DCI1400 /PORT:2 = DR11K 167770 300", nullptr,
       [&](SimProgram&) {
         cards.Fail(DCISIM_DIA, 2, DIA_IOCTL_READ_VECTOR, ERROR_GEN_FAILURE);
         cards.QueueVectors(2, {0x100});
       },
       "DCI1400 - Failed to read vsr in Int thread (error 31): " + SystemText(ERROR_GEN_FAILURE)},
      {"DCI1300 /PORT:3 = DR11C 167760 310", [&] { cards.DropEvent(DCISIM_DIC, 3, 0); }, nullptr,
       "DCI1300 - Failed to open REQA Int event"},
      {"DCI1300 /PORT:4 = DR11C 167760 310", [&] { cards.DropEvent(DCISIM_DIC, 4, 1); }, nullptr,
       "DCI1300 - Failed to open REQB Int event"},
      {"DCI1300 /PORT:5 = DR11C 167760 310",
       [&] { cards.Fail(DCISIM_DIC, 5, DIC_IOCTL_ENABLE, ERROR_GEN_FAILURE, 1, 0); }, nullptr,
       "DCI1300 - Failed to enable event in REQA Int thread"},
      {"DCI1300 /PORT:6 = DR11C 167760 310", nullptr,
       [&](SimProgram&) {  // the enable after an event
         cards.Fail(DCISIM_DIC, 6, DIC_IOCTL_ENABLE, ERROR_GEN_FAILURE, 1, 1);
         cards.Raise(6, 1);
       },
       "DCI1300 - Failed to enable event in REQB Int thread"},
      {"DCI1400 /PORT:7 = DR11K 167770 300", nullptr,
       [&](SimProgram& program) {
         cards.Fail(DCISIM_DIA, 7, DIA_IOCTL_WRITE_DBR, ERROR_GEN_FAILURE);
         SimControlClient board;
         ASSERT_TRUE(board.Open(program.controlPipe()));
         ASSERT_TRUE(board.RaiseRequest({1, REQUEST_DCI1400_WRITE_DBR, 0}));
       },
       "DCI1400 - Failed to write DBR"},
      {"DCI1300 /PORT:8 = DR11C 167760 310",
       [&] { cards.Fail(DCISIM_DIC, 8, DIC_IOCTL_WRITE_DBR, ERROR_GEN_FAILURE); }, nullptr,
       "DCI1300 - Failed to write DBR in Reset routine"},
  };
  // One program at a time: nine bring-ups at once on a busy machine miss
  // the board's start-up deadlines, which is not what these cases test.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    if (c.before) c.before();
    SimProgram program;
    ASSERT_TRUE(program.Start("CPU = J11\n" + c.line + "\nPellixODT = ODT\n"));
    if (c.after) {
      PipeClient control;
      ASSERT_TRUE(program.OpenControlPipe(&control)) << program.ReadText("CORVANSIM.DMP");
      c.after(program);
    }
    EXPECT_EQ(program.ExitCode(), FATAL);
    std::string log = program.ReadText("CORVANSIM.DMP");
    EXPECT_NE(log.find("\n" + c.message + "\n"), std::string::npos) << log;
  }
}

}  // namespace
