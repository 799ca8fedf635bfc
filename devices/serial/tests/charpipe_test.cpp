// CHARPIPE lines on the request road: a pipe client and the PDP-11's side of
// the line, raw and with escape records, the line's settings on every
// connection, back-pressure on the client's input, and the line's end.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include "core/board/x86records.h"
#include "core/framework/requests.h"
#include "core/log/syserror.h"
#include "core/pipes/pipeserver.h"
#include "devices/serial/serialtypes.h"
#include "devices/serial/tests/serialfixture.h"
#include "testsupport/heapreuse.h"
#include "testsupport/pipeclient.h"
#include "testsupport/testing.h"
#include "testsupport/waits.h"

namespace {

class CharPipeTest : public SerialLineTest {
 protected:
  Unit* MakePipe(const std::string& options, uint16_t ringSize = 256, const LineSettings& settings = {}) {
    name_ = UniquePipeName("CharPipe");
    return Make(&gCharPipeType, "CHARPIPE /NAME:" + name_ + " " + options + " = DL11 176500 300", ringSize, settings);
  }
  // What the PDP-11 reads, until count bytes came (with their statuses).
  std::string Input(Unit* unit, size_t count, std::string* statuses = nullptr) {
    std::string data;
    EXPECT_TRUE(WaitFor([&] {
      data += TakeInput(unit, statuses);
      return data.size() >= count;
    })) << "the PDP-11 received only " << data.size() << " of " << count << " bytes";
    return data;
  }
  // The client's bytes, read by the server (the pipe holds none of them).
  void Send(PipeClient& client, const std::string& bytes) {
    ASSERT_TRUE(client.Write(bytes));
    ASSERT_TRUE(FlushFileBuffers(client.handle()));
  }
  std::string name_;
};

TEST_F(CharPipeTest, RawBytesBothWays) {
  Unit* unit = MakePipe("");
  PipeClient client;
  ASSERT_TRUE(client.Open(name_));
  std::string all;
  for (int b = 0; b < 256; b++) all += static_cast<char>(b);
  // Typed first: once it arrives the server has the client.
  ASSERT_NO_FATAL_FAILURE(Send(client, all));
  std::string statuses;
  EXPECT_EQ(Input(unit, all.size(), &statuses), all);
  EXPECT_EQ(statuses, std::string(256, '\0'));

  Output(unit, all + all);
  EXPECT_EQ(client.Read(2 * all.size()), all + all);
}

TEST_F(CharPipeTest, EscapedStreamAndTheLineSettingsOnEveryConnection) {
  Unit* unit = MakePipe("/LSRMST:FF", 256, {9600, 0x0127, MODEM_DTR | MODEM_RTS});
  PipeClient client;
  ASSERT_TRUE(client.Open(name_));
  // 9600 baud, 7 data bits, even parity, one stop bit; DTR and RTS.
  EXPECT_EQ(client.Read(10), Bytes({0xFF, 5, 0x0C, 0, 0xFF, 2, 0x1A, 0xFF, 3, 3}));

  Output(unit, Bytes({'A', 0xFF, 'B'}));
  EXPECT_EQ(client.Read(4), Bytes({'A', 0xFF, 0, 'B'}));

  // 19200 baud, 8 data bits, odd parity, two stop bits; a break on and
  // off; RTS alone.
  SetLine(unit, {19200, 0x0338, 0});
  Request(unit, REQUEST_LINE_PARAMS);
  Request(unit, REQUEST_LINE_BREAK, 1);
  Request(unit, REQUEST_LINE_MODEM, MODEM_RTS);
  Request(unit, REQUEST_LINE_BREAK, 0);
  EXPECT_EQ(client.Read(16), Bytes({0xFF, 5, 6, 0, 0xFF, 2, 0x0F, 0xFF, 2, 0x4F, 0xFF, 3, 2, 0xFF, 2, 0x0F}));

  // The client's records: modem status, a character with its errors, a
  // doubled escape.
  SimTakeEvents(board());
  ASSERT_NO_FATAL_FAILURE(Send(client, Bytes({0xFF, 3, 0x30, 0xFF, 1, 0x0E, 'A', 0xFF, 0, 'z'})));
  std::string statuses;
  EXPECT_EQ(Input(unit, 3, &statuses), Bytes({'A', 0xFF, 'z'}));
  EXPECT_EQ(statuses, Bytes({0x70, 0, 0}));
  EXPECT_EQ(InputModemWord(unit), MODEM_CTS | MODEM_DSR);
  std::vector<BoardEvent> events = SimTakeEvents(board());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].code, EVENT_LINE_STATUS);
  EXPECT_EQ(events[0].value, MODEM_CTS | MODEM_DSR);
  EXPECT_EQ(events[0].deviceId, unit->x86DeviceId);

  // The client leaves inside a record; the next one hears the settings as
  // they are now, and its stream starts with plain data.
  ASSERT_NO_FATAL_FAILURE(Send(client, Bytes({0xFF, 1})));
  client.Close();
  PipeClient next;
  ASSERT_TRUE(next.Open(name_));
  EXPECT_EQ(next.Read(10), Bytes({0xFF, 5, 6, 0, 0xFF, 2, 0x0F, 0xFF, 3, 2}));
  ASSERT_NO_FATAL_FAILURE(Send(next, Bytes({3, 0x30})));
  EXPECT_EQ(Input(unit, 2), Bytes({3, 0x30}));
  EXPECT_TRUE(SimTakeEvents(board()).empty()) << "no modem status from the first client's broken record";
}

TEST_F(CharPipeTest, ARingFullOfEscapesReachesTheClientWhole) {
  Unit* unit = MakePipe("/LSRMST:FF");
  PipeClient client;
  ASSERT_TRUE(client.Open(name_));
  EXPECT_EQ(client.Read(6).size(), 6u);  // the line control and modem control records
  std::string escapes(255, '\xFF'), doubled;
  for (int i = 0; i < 255; i++) doubled += Bytes({0xFF, 0});
  Output(unit, escapes + "end");
  EXPECT_EQ(client.Read(doubled.size() + 3), doubled + "end");
}

TEST_F(CharPipeTest, InputThePdp11DoesNotTakeIsDroppedAfterReadTime) {
  Unit* unit = MakePipe("/LSRMST:FF /READTIME:100", 16);
  PipeClient client;
  ASSERT_TRUE(client.Open(name_));
  EXPECT_EQ(client.Read(6).size(), 6u);
  std::string typed;
  for (int i = 0; i < 40; i++) typed += static_cast<char>('a' + i % 26);
  ASSERT_NO_FATAL_FAILURE(Send(client, typed));
  // A modem record after them: once it is reported, the typing is done with.
  SimTakeEvents(board());
  ASSERT_NO_FATAL_FAILURE(Send(client, Bytes({0xFF, 3, 0x80})));
  ASSERT_TRUE(SimWaitEvents(board(), 1, HANG_WAIT_MS)) << "the client's input is still held up";
  EXPECT_EQ(TakeInput(unit), typed.substr(0, 15)) << "a full ring, the rest dropped";
  // The line still works.
  ASSERT_NO_FATAL_FAILURE(Send(client, "ok"));
  EXPECT_EQ(Input(unit, 2), "ok");
}

TEST_F(CharPipeTest, InputWaitsWithoutLimitForAnInfiniteReadTime) {
  Unit* unit = MakePipe("/READTIME:INFINITE", 16);
  PipeClient client;
  ASSERT_TRUE(client.Open(name_));
  std::string typed;
  for (int i = 0; i < 100; i++) typed += static_cast<char>('0' + i % 10);
  // The pipe holds one ring's worth: the client's writes wait for the PDP-11.
  std::thread writer([&] { EXPECT_TRUE(client.Write(typed)); });
  EXPECT_EQ(Input(unit, typed.size()), typed) << "a slow PDP-11 loses nothing";
  writer.join();
  // The line ends while the client's input waits for room: the wait ends
  // with it, and the client sees the pipe close.
  std::thread blocked([&] { client.Write(typed); });
  EXPECT_TRUE(WaitFor([&] { return TakeInput(unit, nullptr, false).size() > 0; }));
  Drain();
  gCharPipeType.Delete(unit);
  blocked.join();
  client.ReadToEnd(HANG_WAIT_MS);
  EXPECT_TRUE(client.ended());
}

// A request that a request thread took up before the exit and serves only
// after the line was deleted finds the line's record in place, with the
// request thread's own, and turns back.
TEST_F(CharPipeTest, ALateRequestFindsTheDeletedLineAndTurnsBack) {
  Unit* unit = MakePipe("");
  PipeClient client;
  ASSERT_TRUE(client.Open(name_));
  EXPECT_FALSE(ReleaseFreesBlock(unit->privateRecord, [&] { gCharPipeType.Delete(unit); })) << "the record was freed";
  UnitRequest late{unit->physicalIndex, REQUEST_LINE_OUTPUT, 0};
  EXPECT_EQ(gCharPipeType.Request(unit, &late), 0u);
  EXPECT_EQ(client.ReadToEnd(HANG_WAIT_MS), "");
  EXPECT_TRUE(client.ended());
}

TEST_F(CharPipeTest, LineErrors) {
  struct Case {
    std::string options;
    const char* message;
  } cases[] = {
      {"", "Must give /Name:<Pipe name>"},
      {"/NAME:x /LSRMST:100", "LSRMST"},
      {"/NAME:x /READTIME:soon", "Expected a decimal number"},
      {"/NAME:x /BAUD:9600", "Invalid option"},
  };
  for (const Case& c : cases) {
    HookCall call = MakeFails(&gCharPipeType, "CHARPIPE " + c.options + " = DL11 176500 300");
    EXPECT_EQ(call.kind, HookCall::CONFIG) << c.options;
    EXPECT_NE(call.message.find(c.message), std::string::npos) << c.options << ": " << call.message;
  }
  MakePipe("");
  // A pipe of that name served already: the system's text for the error,
  // or its number where the system has none.
  uint32_t code = 0;
  ASSERT_EQ(PipeServerCreate(name_.c_str(), nullptr, &code, 0, 100, 16, 16, nullptr, nullptr), nullptr);
  char text[512];
  for (bool systemTexts : {true, false}) {
    std::optional<NoSystemErrorTexts> none;
    if (!systemTexts) none.emplace();
    const std::string reason =
        systemTexts ? std::string(SystemErrorMessage(code, text, sizeof text)) : "Error " + std::to_string(code);
    HookCall taken = MakeFails(&gCharPipeType, "CHARPIPE /NAME:" + name_ + " = DL11 176510 310");
    EXPECT_EQ(taken.kind, HookCall::CONFIG);
    EXPECT_EQ(taken.message, "Unable to create pipe " + name_ + ": " + reason);
    EXPECT_NE(reason, "") << code;
  }
}

}  // namespace
