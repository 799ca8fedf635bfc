// The control protocol, in process and through the control pipe.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/board/boarddevice.h"
#include "core/board/boarddriver.h"
#include "core/board/tests/openedboard.h"
#include "sim/board/simclient.h"
#include "sim/board/simcontrol.h"
#include "testsupport/waits.h"

namespace {

// Each test gets its own open board, built with the fixture before SetUp runs; a failed open stops
// the test there. Run executes a command in process, without a pipe.
class Control : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(opened_.ok()); }
  std::string Run(const std::string& line) { return SimControlCommand(opened_.board(), line); }
  SimBoard* board() { return opened_.board(); }
  OpenedBoard opened_{SimDefaultScenario(2)};
};

}  // namespace

TEST_F(Control, CommandsAnswerWithResultsOrTheReasonTheyFailed) {
  ASSERT_TRUE(BindUnit(5, 1, 0));
  SimWriteChannelHeader(board(), 0x01000000, 0x01000040, 16, 0);  // 0100:0000, ring at 0100:0040
  // The rows run in order on one board and build on each other: WRITE 10 stores what READ 10
  // returns, and RINGPUT fills the ring that RINGTAKE empties. Numbers are hexadecimal, so the
  // limit 2710 is 10000. READ 3FFFFE 4 would end at 0x400001, past the end of the space at
  // 0x3FFFFF. The raised requests, the injection, the interrupt and the fault stay pending for the
  // checks below.
  struct Case {
    const char* command;
    const char* reply;
  } cases[] = {
      {"WRITE 10 0102A0ff", "OK"},
      {"read 10 4", "OK 0102A0FF"},
      {"READ 10 0", "OK -"},
      {"READ C00000 4", "ERR no memory at C00000"},
      {"READ 3FFFFE 4", "ERR no memory at 3FFFFE"},
      {"READ 10 2711", "ERR bad number 2711 (at most 2710)"},
      {"READ 1G 4", "ERR bad number 1G"},
      {"READ 123456789 4", "ERR bad number 123456789"},
      {"READ 10", "ERR expected 2 arguments, got 1"},
      {"WRITE 10 ABC", "ERR odd number of hexadecimal digits in ABC"},
      {"WRITE 10 zz", "ERR bad byte zz"},
      {"RAISE 6 1 0", "ERR unit 6 is not bound"},
      {"RAISE 5 7 1234", "OK"},
      {"SERVED 5 0", "ERR timeout"},
      {"SERVED 6 0", "ERR unit 6 is not bound"},
      {"RAISETO 9 258 3 0", "OK"},
      {"RINGPUT 01000000 414243", "OK 3"},
      {"RINGTAKE 01000000 10", "OK 414243 -"},
      {"EVENTS", "OK 0"},
      {"WAITEVENTS 1 0", "ERR timeout"},
      {"INJECT 222004 error=AA times=1", "OK"},
      {"INJECT 222004 colour=red", "ERR unknown injection field colour=red"},
      {"INTERRUPT", "OK"},
      {"FAULT 3", "OK"},
      {"", "ERR empty command"},
      {"REBOOT", "ERR unknown command REBOOT"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.command), c.reply) << c.command;

  // A second handle for the waits, so that closing it can end a wait while the fixture's board
  // stays open.
  HANDLE own = BoardDeviceOpen(("\\\\.\\" + opened_.name()).c_str());
  UnitRequest request;
  ASSERT_TRUE(WaitRequest(1, &request, own));
  EXPECT_EQ(request.physicalUnit, 5);
  EXPECT_EQ(request.code, 7);
  EXPECT_EQ(request.argument, 0x1234u);
  EXPECT_EQ(Run("SERVED 5 0"), "ERR timeout") << "taken, but its thread is not back in its wait";
  // RAISETO names the thread directly, so unit 0x258 arrives on thread 9 without ever having been
  // bound.
  ASSERT_TRUE(WaitRequest(9, &request, own));
  EXPECT_EQ(request.physicalUnit, 0x258);
  std::thread again([own] {
    UnitRequest next;
    WaitRequest(1, &next, own);  // ends when the handle closes
  });
  // SERVED needs both the request taken and the thread waiting again. The timeout of 0x2710 =
  // 10000 gives the new thread time to get there.
  EXPECT_EQ(Run("SERVED 5 2710"), "OK") << "unit 5's thread is back in its wait";
  // Must come before the join: nothing else would end that thread's wait.
  BoardDeviceClose(own);
  again.join();

  // Uses up the injection made by the INJECT row, whose error AA becomes the last error.
  EXPECT_FALSE(SetBusType(1));
  EXPECT_EQ(GetLastError(), 0xAAu);
  EXPECT_EQ(GetBoardInterruptCount(), 1);
  EXPECT_EQ(GetBoardFault(), 3u);

  BoardEvent events[2] = {{1, EVENT_MEDIA_STATE, 3}, {0x22, EVENT_BLOCK_DONE, 0x12340000}};
  ASSERT_TRUE(PostBoardEvent(&events[0]));
  ASSERT_TRUE(PostBoardEvent(&events[1]));
  EXPECT_EQ(Run("WAITEVENTS 2 3E8"), "OK");
  // The count, then device, code and value of each event in hexadecimal: 1 A 3 is the first event,
  // 22 8 12340000 the second.
  EXPECT_EQ(Run("EVENTS"), "OK 2 1 A 3 22 8 12340000");
}

TEST_F(Control, RingTakeGivesTheStatusBytesOfAStatusRing) {
  SimWriteChannelHeader(board(), 0x01000000, 0x01000040, 16, 0x01000080);
  // 0100:0080 is 0x1080. Each character has a status byte at the same position, so x (78) pairs
  // with 08 and y (79) with 00. The length is explicit because the data contains a zero byte.
  SimWriteMemory(board(), 0x1080, "\x08\x00", 2);
  SimWriteMemory(board(), 0x1040, "xy", 2);
  uint16_t put = 2;
  // Moving put to 2 is what makes the two characters available to take.
  SimWriteMemory(board(), 0x1000, &put, 2);
  EXPECT_EQ(Run("RINGTAKE 01000000 10"), "OK 7879 0800");
}

TEST(ControlPipe, ServesOneClientAtATimeUntilStopped) {
  OpenedBoard opened(SimDefaultScenario(5));
  ASSERT_TRUE(opened.ok());
  std::string name = SimUniqueName("SimControl");
  std::string error;
  SimControlPipe* pipe = SimControlPipeStart(opened.board(), name.c_str(), &error);
  ASSERT_NE(pipe, nullptr) << error;
  EXPECT_EQ(SimControlPipeStart(opened.board(), name.c_str(), &error), nullptr) << "one pipe of a name";

  {
    SimControlClient client;
    ASSERT_TRUE(client.Open(name));
    ASSERT_TRUE(client.WriteMemory(0x400100, {1, 2, 3, 4}));
    // The bytes start at 0x100 in J11 memory, so 0x102 holds the third of them.
    EXPECT_EQ(BoardWindowA()[0x102], 3);
    std::vector<uint8_t> bytes;
    BoardWindowB()[0x200] = 0x99;
    ASSERT_TRUE(client.ReadMemory(0x200, 1, &bytes));
    EXPECT_EQ(bytes, std::vector<uint8_t>{0x99});
    BoardEvent event{7, EVENT_CPU_BOOT, 0};
    ASSERT_TRUE(PostBoardEvent(&event));
    ASSERT_TRUE(client.WaitEvents(1, HANG_WAIT_MS));
    std::vector<BoardEvent> events;
    ASSERT_TRUE(client.TakeEvents(&events));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].deviceId, 7);
    EXPECT_EQ(events[0].code, EVENT_CPU_BOOT);
    std::string reply;
    // Two million zeros exceed the line limit. The rest of the line must be discarded too, or the
    // next command would be read from its middle.
    ASSERT_TRUE(client.Call("READ " + std::string(2 << 20, '0') + " 1", &reply));
    EXPECT_EQ(reply, "ERR line too long");
    ASSERT_TRUE(client.Call("READ 200 1", &reply)) << "the pipe goes on after a long line";
    EXPECT_EQ(reply, "OK 99");
  }
  {
    SimControlClient again;  // the next client, once the first is gone
    ASSERT_TRUE(again.Open(name));
    ASSERT_TRUE(again.Inject(SimInjection{IOCTL_SETBUSTYPE, SIM_ANY, ERROR_BUSY, 0, SIM_ANY, 0, 1}));
    EXPECT_FALSE(SetBusType(0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUSY));
    std::string data = "x";
    // The call succeeds with no data and clears what the string held before.
    EXPECT_TRUE(again.RingTake(0x01000000, 4, &data));
    EXPECT_EQ(data, "") << "no ring there: nothing to take";
  }
  SimControlClient connected;
  ASSERT_TRUE(connected.Open(name));
  SimControlPipeStop(pipe);  // with a client connected
  std::string reply;
  // With the pipe stopped, the call must fail; the limit of 2000 keeps it from waiting for a reply
  // that can't come.
  EXPECT_FALSE(connected.Call("EVENTS", &reply, 2000));
}
