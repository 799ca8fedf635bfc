// DCI1400 and DCI1300 lines against the simulated board and the DR11 host
// cards' driver stand-in: the device line's checks, the card's open and
// identification, the register calls of each request as the card's call
// log shows them, the done words, the interrupt and request-line events,
// bus reset, delete, and the fatal message of each failing call made on
// the calling thread (the threads' own are in dci1400_program_test).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/board/boardaddress.h"
#include "core/framework/devicetable.h"
#include "core/framework/requests.h"
#include "core/log/initmsg.h"
#include "core/log/syserror.h"
#include "devices/disk/tests/roadtest.h"
#include "devices/dr11/dci1300.h"
#include "devices/dr11/dci1400.h"
#include "sim/dcidrv14/dcisimclient.h"
#include "testsupport/waits.h"

DeviceType* const gDeviceTypeTable[] = {&gDci1400Type, &gDci1300Type, nullptr};

namespace {


// A call on a card as the log shows it.
struct Call {
  uint32_t code;
  uint16_t index, value;
  uint32_t error;
  bool operator==(const Call&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Call& c) {
  return out << std::hex << c.code << "[" << c.index << "]=" << c.value << " error " << std::dec << c.error;
}

bool IsLineCall(uint32_t code) {
  return code == DIC_IOCTL_ENABLE || code == DIC_IOCTL_DISABLE || code == DIC_IOCTL_SIGNAL;
}

class DciLines : public RoadTest {
 protected:
  void SetUp() override {
    RoadTest::SetUp();
    // No card at dia4 and dic9.
    ASSERT_TRUE(cards.Start(1u << 4, 1u << 9)) << cards.error();
    InitMessagesClear();
  }

  // A started line; the x86 has put block bytes (from offset 0) into its
  // device block first.
  Unit* Started(DeviceType* type, const std::string& options, const std::vector<uint8_t>& block) {
    FarPointer at = MakeFarPointer(0x2000, static_cast<uint16_t>(0x20 * lines_++));
    std::vector<uint8_t> bytes(0x20, 0xFF);
    std::copy(block.begin(), block.end(), bytes.begin());
    SimWriteMemory(board(), FarToLinear(at), bytes.data(), static_cast<uint32_t>(bytes.size()));
    return Line(type, options);
  }
  Unit* Started1400(uint8_t port, uint16_t register0) {
    std::vector<uint8_t> block(14, 0xFF);
    block[12] = static_cast<uint8_t>(register0);
    block[13] = static_cast<uint8_t>(register0 >> 8);
    return Started(&gDci1400Type, "/PORT:" + std::to_string(port), block);
  }
  // A DCI1300 line whose threads have enabled both request lines.
  Unit* Started1300(uint8_t port, uint8_t doneWordMode) {
    Unit* unit = Started(&gDci1300Type, "/PORT:" + std::to_string(port), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, doneWordMode, 0});
    EXPECT_TRUE(WaitArmed(port));
    return unit;
  }
  bool WaitArmed(uint8_t port) {
    for (DWORD start = GetTickCount(); GetTickCount() - start < HANG_WAIT_MS; Sleep(2)) {
      DciSimState state = cards.State(DCISIM_DIC, port);
      if (state.enabled[0] && state.enabled[1]) return true;
    }
    return false;
  }
  // The card's calls since the last look, without the request-line calls
  // of the DCI1300 threads unless asked for.
  std::vector<Call> Calls(bool withLines = false) {
    std::vector<Call> calls;
    for (const DciSimCall& c : cards.Log()) {
      if (!withLines && IsLineCall(c.code)) continue;
      calls.push_back({c.code, c.index, c.value, c.error});
    }
    return calls;
  }
  uint32_t Request(Unit* unit, uint16_t code, uint32_t argument) {
    UnitRequest request{unit->physicalIndex, code, argument};
    return unit->controller->type->Request(unit, &request);
  }
  void SetWord(Unit* unit, uint16_t offset, uint16_t value) {
    SimWriteMemory(board(), FarToLinear(FarAdd(unit->deviceBlock, offset)), &value, sizeof value);
  }
  std::vector<BoardEvent> Events(uint32_t count) {
    EXPECT_TRUE(SimWaitEvents(board(), count, HANG_WAIT_MS));
    return SimTakeEvents(board());
  }

  DciSimCards cards;

 private:
  int lines_ = 0;
};

std::string SystemText(DWORD error) {
  char text[256];
  return SystemErrorMessage(error, text, sizeof text);
}

TEST_F(DciLines, TheLineNeedsAPortFrom0To15AndNothingElse) {
  struct Case {
    DeviceType* type;
    std::string options, message;
  } cases[] = {
      {&gDci1300Type, "/PORT:16", "PORT must be from 0 to 15"},
      {&gDci1400Type, "", "Device requires port number (/Port:n)"},
      {&gDci1300Type, "", "Device requires port number (/Port:n)"},
      {&gDci1400Type, "/PORT:1 /UNIT:1", "Invalid option"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type->name) + " " + c.options);
    HookCall call = ExpectHook([&] { Create(c.type, c.options); });
    EXPECT_EQ(call.kind, HookCall::CONFIG);
    EXPECT_EQ(call.message, c.message);
  }
}

TEST_F(DciLines, CreateOpensTheCardAloneAndAnnouncesItsId) {
  ASSERT_TRUE(cards.SetId(DCISIM_DIA, 15, "0123456789ABCDEF"));  // fills the text: no terminator
  Unit* dia = Started1400(15, 0);
  Unit* dic = Started1300(0, 0);
  EXPECT_EQ(dia->number, 15);
  EXPECT_EQ(dic->number, 0);
  EXPECT_EQ(std::string(InitMessagesText()),
            "Starting DCI1400 unit:15 (reported Id=0123456789ABCDEF)\r\n"
            "Starting DCI1300 unit:0 (reported Id=DCI-1300 SIM)\r\n");
  EXPECT_EQ(Word(dic, DCI1300_BLOCK_MODE) >> 8, 1) << "host present";
  EXPECT_EQ(cards.State(DCISIM_DIA, 15).opens, 1u);
  EXPECT_EQ(cards.State(DCISIM_DIC, 0).opens, 1u);
}

TEST_F(DciLines, ACardThatDoesNotOpenOrIdentifyEndsTheProgram) {
  ASSERT_TRUE(cards.Fail(DCISIM_DIA, 5, DIA_IOCTL_GET_ID, ERROR_GEN_FAILURE));
  ASSERT_TRUE(cards.Fail(DCISIM_DIC, 5, DIC_IOCTL_GET_ID, ERROR_GEN_FAILURE));
  struct Case {
    DeviceType* type;
    int port;
    std::string message;
  } cases[] = {
      {&gDci1400Type, 4, "Unable to open dia4 (error 2): " + SystemText(ERROR_FILE_NOT_FOUND)},
      {&gDci1300Type, 9, "Unable to open dic9 (error 2): " + SystemText(ERROR_FILE_NOT_FOUND)},
      {&gDci1400Type, 5, "DCI1400 - Failed to get device Id in Parse"},
      {&gDci1300Type, 5, "DCI1300 - Failed to get device Id in Parse"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    HookCall call = ExpectHook([&] { Create(c.type, "/PORT:" + std::to_string(c.port)); });
    EXPECT_EQ(call.kind, HookCall::FATAL);
    EXPECT_EQ(call.message, c.message);
    // The exit path deletes what Create made.
    c.type->Delete(c.type->controllers->units);
  }
  EXPECT_EQ(cards.State(DCISIM_DIA, 5).closes, 1u);
}

TEST_F(DciLines, Dci1400RequestsNameTheRegisterByHalfTheirOffset) {
  Unit* unit = Started1400(3, 0x0100);
  ASSERT_TRUE(cards.SetRegister(DCISIM_DIA, 3, 0, 3, 0xBEEF));
  ASSERT_TRUE(cards.SetRegister(DCISIM_DIA, 3, 1, 1, 0x1234));
  Calls();
  struct Case {
    uint16_t code;
    uint32_t argument;
    Call call;
    int result;  // the word at offset 0 after it, -1: untouched
  } cases[] = {
      {REQUEST_DCI1400_WRITE_CSR, 0x00000041, {DIA_IOCTL_WRITE_CSR, 0, 0x0141, 0}, -1},  // register 0: OR-ed
      {REQUEST_DCI1400_WRITE_CSR, 0x00040041, {DIA_IOCTL_WRITE_CSR, 2, 0x0041, 0}, -1},
      {REQUEST_DCI1400_WRITE_CSR, 0x00050041, {DIA_IOCTL_WRITE_CSR, 2, 0x0041, 0}, -1},  // an odd offset
      {REQUEST_DCI1400_WRITE_DBR, 0x00000041, {DIA_IOCTL_WRITE_DBR, 0, 0x0041, 0}, -1},  // no OR
      {REQUEST_DCI1400_READ_CSR, 0x0006FFFF, {DIA_IOCTL_READ_CSR, 3, 0xBEEF, 0}, 0xBEEF},
      {REQUEST_DCI1400_READ_DBR, 0x00020000, {DIA_IOCTL_READ_DBR, 1, 0x1234, 0}, 0x1234},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.code << " " << std::hex << c.argument);
    SetWord(unit, DCI1400_BLOCK_RESULT, 0x5555);
    SetWord(unit, DCI1400_BLOCK_DONE, 0);
    Request(unit, c.code, c.argument);
    EXPECT_EQ(Calls(), std::vector<Call>{c.call});
    EXPECT_EQ(Word(unit, DCI1400_BLOCK_RESULT), c.result < 0 ? 0x5555 : c.result);
    EXPECT_EQ(Word(unit, DCI1400_BLOCK_DONE), 1);
  }
  // Codes of other types: no call, no done word.
  SetWord(unit, DCI1400_BLOCK_DONE, 0);
  Request(unit, REQUEST_DR11C_WRITE_CSR, 1);
  EXPECT_EQ(Calls(), std::vector<Call>{});
  EXPECT_EQ(Word(unit, DCI1400_BLOCK_DONE), 0);
}

TEST_F(DciLines, Dci1400VectorsBecomeInterruptEventsInTheirOrder) {
  Unit* unit = Started1400(7, 0);
  ASSERT_TRUE(cards.QueueVectors(7, {0x30, 0x34}));
  std::vector<BoardEvent> events = Events(2);
  ASSERT_EQ(events.size(), 2u);
  for (size_t i = 0; i < 2; i++) {
    EXPECT_EQ(events[i].code, EVENT_DCI1400_INTERRUPT);
    EXPECT_EQ(events[i].deviceId, unit->x86DeviceId);
  }
  EXPECT_EQ(events[0].value, 0xC0u);
  EXPECT_EQ(events[1].value, 0xD0u);
  // Read until the card answered 0, then waiting again.
  EXPECT_EQ(cards.State(DCISIM_DIA, 7).queued, 0u);
  ASSERT_TRUE(cards.QueueVectors(7, {0x1FC}));
  events = Events(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].value, 0x7F0u);
}

TEST_F(DciLines, Dci1400DeleteEndsTheThreadThenClosesTheCardOnce) {
  Unit* unit = Started1400(2, 0);
  ASSERT_TRUE(cards.QueueVectors(2, {0x40}));
  ASSERT_EQ(Events(1).size(), 1u);
  Delete(unit);
  DciSimState state = cards.State(DCISIM_DIA, 2);
  EXPECT_EQ(state.opens, 1u);
  EXPECT_EQ(state.closes, 1u);
  // No thread reads the card any more.
  ASSERT_TRUE(cards.QueueVectors(2, {0x44}));
  EXPECT_FALSE(SimWaitEvents(board(), 1, 200));
  EXPECT_EQ(cards.State(DCISIM_DIA, 2).queued, 1u);
  EXPECT_EQ(gDci1400Type.controllers, nullptr);
  // A request the exit path did not wait for leaves the closed card alone.
  cards.Log();
  SetWord(unit, DCI1400_BLOCK_DONE, 0);
  Request(unit, REQUEST_DCI1400_WRITE_CSR, 0x41);
  EXPECT_EQ(Calls(), std::vector<Call>{});
  EXPECT_EQ(Word(unit, DCI1400_BLOCK_DONE), 0);
}

TEST_F(DciLines, Dci1300RequestsFollowTheDoneWordMode) {
  Unit* plain = Started1300(1, 0);
  Unit* done = Started1300(2, 1);
  struct Case {
    uint16_t code;
    uint32_t argument;
    Call call;
    uint16_t offset;  // the word the request writes (0xFF: none besides the done word)
    uint16_t value;
    bool donePlain, doneMode;  // done word set without and with the mode
  } cases[] = {
      {REQUEST_DR11C_WRITE_CSR, 0x00070041, {DIC_IOCTL_WRITE_CSR, 0, 0x0041, 0}, 0xFF, 0, false, false},
      {REQUEST_DR11C_READ_CSR, 0, {DIC_IOCTL_READ_CSR, 0, 0xC3C3, 0}, DCI1300_BLOCK_CSR, 0x8080, false, true},
      {REQUEST_DR11C_WRITE_DBR, 0x0001BEEF, {DIC_IOCTL_WRITE_DBR, 0, 0xBEEF, 0}, 0xFF, 0, false, true},
      {REQUEST_DR11C_READ_DBR, 0, {DIC_IOCTL_READ_DBR, 0, 0xA5A5, 0}, DCI1300_BLOCK_INPUT, 0xA5A5, true, true},
  };
  for (const Case& c : cases) {
    for (Unit* unit : {plain, done}) {
      SCOPED_TRACE(testing::Message() << c.code << (unit == done ? " done-word mode" : " plain"));
      ASSERT_TRUE(cards.SetRegister(DCISIM_DIC, static_cast<uint8_t>(unit->number), 0, 0, 0xC3C3));
      ASSERT_TRUE(cards.SetRegister(DCISIM_DIC, static_cast<uint8_t>(unit->number), 1, 0, 0xA5A5));
      Calls();
      SetWord(unit, DCI1300_BLOCK_INPUT, 0x5555);
      SetWord(unit, DCI1300_BLOCK_CSR, 0x5555);
      SetWord(unit, DCI1300_BLOCK_DONE, 0);
      Request(unit, c.code, c.argument);
      EXPECT_EQ(Calls(), std::vector<Call>{c.call});
      for (uint16_t offset : {DCI1300_BLOCK_INPUT, DCI1300_BLOCK_CSR}) {
        EXPECT_EQ(Word(unit, offset), offset == c.offset ? c.value : 0x5555) << "offset " << offset;
      }
      EXPECT_EQ(Word(unit, DCI1300_BLOCK_DONE), (unit == done ? c.doneMode : c.donePlain) ? 1 : 0);
    }
  }
  // The CSR read leaves the output data buffer alone.
  EXPECT_EQ(cards.State(DCISIM_DIC, 2).outputDbr, 0xBEEF);
}

TEST_F(DciLines, Dci1300ResetClearsTheOutputAndPostsTheRequestLines) {
  Unit* unit = Started1300(4, 0);
  struct Case {
    uint16_t csr;
    uint32_t value;
  } cases[] = {{0x8080, 0x00038080}, {0x0000, 0}, {0x0080, 0x00010080}, {0x8000, 0x00028000}, {0x7F7F, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.csr);
    ASSERT_TRUE(cards.SetRegister(DCISIM_DIC, 4, 0, 0, c.csr));
    ASSERT_TRUE(cards.SetRegister(DCISIM_DIC, 4, 1, 0, static_cast<uint16_t>(~c.csr)));
    Calls();
    gDci1300Type.Reset(unit->controller);
    EXPECT_EQ(Calls(), (std::vector<Call>{{DIC_IOCTL_WRITE_DBR, 0, 0, 0},
                                          {DIC_IOCTL_READ_CSR, 0, c.csr, 0},
                                          {DIC_IOCTL_READ_DBR, 0, static_cast<uint16_t>(~c.csr), 0}}));
    std::vector<BoardEvent> events = Events(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, EVENT_DR11C_REQUEST);
    EXPECT_EQ(events[0].value, c.value);
    EXPECT_EQ(Word(unit, DCI1300_BLOCK_INPUT), static_cast<uint16_t>(~c.csr));
  }
}

TEST_F(DciLines, Dci1300RequestLinesPostTheirEventsAndAreEnabledAgain) {
  Unit* unit = Started1300(6, 0);
  for (uint8_t line : {0, 1, 1, 0}) {
    SCOPED_TRACE(static_cast<int>(line));
    ASSERT_TRUE(cards.Raise(6, line));
    std::vector<BoardEvent> events = Events(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, EVENT_DR11C_REQUEST);
    EXPECT_EQ(events[0].value, (line + 1u) << 16);
    EXPECT_EQ(events[0].deviceId, unit->x86DeviceId);
    ASSERT_TRUE(WaitArmed(6));
  }
  // Enabled at start, then once after each event, on its own line.
  std::vector<Call> calls = Calls(true);
  auto count = [&](uint16_t line) {
    return std::count(calls.begin(), calls.end(), Call{DIC_IOCTL_ENABLE, line, 0, 0});
  };
  EXPECT_EQ(count(0), 3);
  EXPECT_EQ(count(1), 3);
}

TEST_F(DciLines, Dci1300DeleteWakesBothThreadsAndClosesTheCardAfterThem) {
  Unit* unit = Started1300(8, 0);
  Calls();
  Delete(unit);
  std::vector<Call> calls = Calls(true);
  // Line A signalled, then line B; each thread disables its line after
  // its signal, while the card is still open (a call on a closed card
  // would fail).
  auto at = [&](const Call& call) { return std::find(calls.begin(), calls.end(), call) - calls.begin(); };
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0], (Call{DIC_IOCTL_SIGNAL, 0, 0, 0}));
  EXPECT_LT(at({DIC_IOCTL_SIGNAL, 1, 0, 0}), at({DIC_IOCTL_DISABLE, 1, 0, 0}));
  EXPECT_LT(at({DIC_IOCTL_DISABLE, 0, 0, 0}), 4);
  DciSimState state = cards.State(DCISIM_DIC, 8);
  EXPECT_EQ(state.closes, 1u);
  EXPECT_EQ(state.enabled[0] + state.enabled[1], 0);
  EXPECT_EQ(gDci1300Type.controllers, nullptr);
  // A late request or reset leaves the closed card alone.
  Request(unit, REQUEST_DR11C_READ_DBR, 0);
  gDci1300Type.Reset(unit->controller);
  EXPECT_EQ(Calls(true), std::vector<Call>{});
}

// Each failing call of a request, a reset or a delete ends the program
// with its own message.
TEST_F(DciLines, EachFailingCallOfARequestResetOrDeleteHasItsMessage) {
  Unit* dia = Started1400(10, 0);
  Unit* dic = Started1300(11, 1);
  struct Case {
    Unit* unit;
    uint32_t code;
    std::function<void()> act;
    std::string message;
  } cases[] = {
      {dia, DIA_IOCTL_WRITE_CSR, [&] { Request(dia, REQUEST_DCI1400_WRITE_CSR, 0x20001); }, "DCI1400 - Failed to write a CSR"},
      {dia, DIA_IOCTL_READ_CSR, [&] { Request(dia, REQUEST_DCI1400_READ_CSR, 0); }, "DCI1400 - Failed to read a CSR"},
      {dia, DIA_IOCTL_WRITE_DBR, [&] { Request(dia, REQUEST_DCI1400_WRITE_DBR, 0); }, "DCI1400 - Failed to write DBR"},
      {dia, DIA_IOCTL_READ_DBR, [&] { Request(dia, REQUEST_DCI1400_READ_DBR, 0); }, "DCI1400 - Failed to read DBR"},
      {dic, DIC_IOCTL_WRITE_CSR, [&] { Request(dic, REQUEST_DR11C_WRITE_CSR, 0); }, "DCI1300 - Failed to write CSR"},
      {dic, DIC_IOCTL_READ_CSR, [&] { Request(dic, REQUEST_DR11C_READ_CSR, 0); }, "DCI1300 - Failed to read CSR"},
      {dic, DIC_IOCTL_WRITE_DBR, [&] { Request(dic, REQUEST_DR11C_WRITE_DBR, 0); }, "DCI1300 - Failed to write DBR"},
      {dic, DIC_IOCTL_READ_DBR, [&] { Request(dic, REQUEST_DR11C_READ_DBR, 0); }, "DCI1300 - Failed to read DBR"},
      {dic, DIC_IOCTL_WRITE_DBR, [&] { gDci1300Type.Reset(dic->controller); },
       "DCI1300 - Failed to write DBR in Reset routine"},
      {dic, DIC_IOCTL_READ_CSR, [&] { gDci1300Type.Reset(dic->controller); }, "DCI1300 - Failed to read CSR"},
      {dic, DIC_IOCTL_READ_DBR, [&] { gDci1300Type.Reset(dic->controller); }, "DCI1300 - Failed to read DBR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const uint8_t card = c.unit == dia ? DCISIM_DIA : DCISIM_DIC;
    const uint8_t port = static_cast<uint8_t>(c.unit->number);
    ASSERT_TRUE(cards.Fail(card, port, c.code, ERROR_GEN_FAILURE, 1));
    HookCall call = ExpectHook(c.act);
    EXPECT_EQ(call.kind, HookCall::FATAL);
    EXPECT_EQ(call.message, c.message);
    SimTakeEvents(board());
  }
  // Delete signals line A, then line B; the threads are woken by the
  // signals that went through.
  struct DeleteCase {
    uint16_t line;
    std::string message;
  } deletes[] = {{0, "DCI1300 - Failed to simulate an REQA INT in DCI1300 delete"},
                 {1, "DCI1300 - Failed to simulate an REQB INT in DCI1300 delete"}};
  for (const DeleteCase& d : deletes) {
    SCOPED_TRACE(d.message);
    Unit* unit = Started1300(static_cast<uint8_t>(12 + d.line), 0);
    ASSERT_TRUE(cards.Fail(DCISIM_DIC, static_cast<uint8_t>(unit->number), DIC_IOCTL_SIGNAL, ERROR_GEN_FAILURE, 1,
                           d.line));
    HookCall call = ExpectHook([&] { gDci1300Type.Delete(unit); });
    EXPECT_EQ(call.kind, HookCall::FATAL);
    EXPECT_EQ(call.message, d.message);
  }
}

}  // namespace
