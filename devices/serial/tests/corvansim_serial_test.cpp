// Serial lines in CORVANSIM.exe under Wine: character pipes and a printer
// on the simulated board, the test playing the PDP-11 through the board's
// control pipe (bytes into a line's output ring with LINE_OUTPUT, bytes
// taken from its input ring with LINE_INPUT) and the lines' clients.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/framework/requests.h"
#include "devices/serial/tests/simlines.h"
#include "sim/program/tests/simprogram.h"
#include "testsupport/testing.h"
#include "testsupport/waits.h"
#include "testsupport/windowprobe.h"

namespace {

class CorvanSimSerial : public ::testing::Test {
 protected:
  void Start(const std::string& lines) {
    ASSERT_TRUE(program_.Start("FatalX86Timeout = 3000\nCPU = J11\n" + lines, "Kind = 1\n"));
    ASSERT_TRUE(program_.OpenControlPipe(&remote_))
        << "the program did not finish its start-up:\n" << program_.ReadText("CORVANSIM.DMP");
    ASSERT_TRUE(board_.Open(program_.controlPipe()));
  }
  SimLine At(uint32_t line) { return SimLineAt(board_, line); }
  void Output(const SimLine& line, const std::string& bytes) { SimLineOutput(board_, line, bytes); }
  std::string Input(const SimLine& line, size_t count) { return SimLineInput(board_, line, count); }
  void Send(PipeClient& client, const std::string& bytes) {
    ASSERT_TRUE(client.Write(bytes));
    ASSERT_TRUE(FlushFileBuffers(client.handle()));
  }
  void Exit() {
    ASSERT_TRUE(remote_.Write("X"));
    EXPECT_EQ(program_.ExitCode(), 0u);
  }

  SimProgram program_;
  PipeClient remote_;
  SimControlClient board_;
};

TEST_F(CorvanSimSerial, PipeLinesCarryTheLineBothWays) {
  std::string raw = UniquePipeName("Raw"), escaped = UniquePipeName("Escaped");
  ASSERT_NO_FATAL_FAILURE(Start("CHARPIPE /NAME:" + raw + " = DL11 176500 300\n"
                                "CHARPIPE /NAME:" + escaped + " /LSRMST:FF /READTIME:100 = DL11 176510 310\n"));
  SimLine plain = At(1), coded = At(2);

  // A plain client types, and reads what the PDP-11 sends.
  PipeClient client;
  ASSERT_TRUE(client.Open(raw));
  ASSERT_NO_FATAL_FAILURE(Send(client, Bytes({'h', 'i', 0xFF, 0})));
  EXPECT_EQ(Input(plain, 4), Bytes({'h', 'i', 0xFF, 0}));
  ASSERT_NO_FATAL_FAILURE(Output(plain, Bytes({'o', 'k', 0xFF, '\r', '\n'})));
  EXPECT_EQ(client.Read(5), Bytes({'o', 'k', 0xFF, '\r', '\n'}));

  // An escaped client hears the line's settings first: 9600 baud, 8 data
  // bits, no parity, one stop bit; DTR and RTS. Then the data, escaped.
  PipeClient bridge;
  ASSERT_TRUE(bridge.Open(escaped));
  EXPECT_EQ(bridge.Read(10), Bytes({0xFF, 5, 12, 0, 0xFF, 2, 0x03, 0xFF, 3, 3}));
  ASSERT_NO_FATAL_FAILURE(Output(coded, Bytes({'A', 0xFF})));
  EXPECT_EQ(bridge.Read(3), Bytes({'A', 0xFF, 0}));

  // More than the input ring holds while the PDP-11 takes nothing: after
  // READTIME the rest goes; a modem record after it tells when.
  std::string typed;
  for (int i = 0; i < 300; i++) typed += static_cast<char>('a' + i % 26);
  ASSERT_NO_FATAL_FAILURE(Send(bridge, typed));
  std::vector<BoardEvent> events;
  ASSERT_TRUE(board_.TakeEvents(&events));
  ASSERT_NO_FATAL_FAILURE(Send(bridge, Bytes({0xFF, 3, 0x30})));
  ASSERT_TRUE(board_.WaitEvents(1, HANG_WAIT_MS));
  ASSERT_TRUE(board_.TakeEvents(&events));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].code, EVENT_LINE_STATUS);
  EXPECT_EQ(events[0].value, MODEM_CTS | MODEM_DSR);
  std::string kept;
  ASSERT_TRUE(board_.RingTake(coded.input, SIM_LINE_RING_SIZE, &kept));
  EXPECT_EQ(kept, typed.substr(0, SIM_LINE_RING_SIZE - 1));
  ASSERT_TRUE(board_.RaiseRequest({coded.unit, REQUEST_LINE_INPUT, 0}));
  ASSERT_NO_FATAL_FAILURE(Send(bridge, "still there"));
  EXPECT_EQ(Input(coded, 11), "still there");
  ASSERT_NO_FATAL_FAILURE(Exit());
}

TEST_F(CorvanSimSerial, APrinterWritesItsFileAndAsksWhenItCannot) {
  // A port that breaks: a pipe the test serves.
  std::string port = "\\\\.\\pipe\\" + UniquePipeName("Port");
  HANDLE server = CreateNamedPipeA(port.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0,
                                   nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  std::string file = program_.File("PRINTER.TXT");
  ASSERT_NO_FATAL_FAILURE(Start("Lpt /NAME:" + file + " = LP11 177514 200\n"
                                "Lpt /UNITNAME:Port /NAME:" + port + " /MODE:WRITE = LP11 177520 204\n"));
  SimLine printer = At(1), broken = At(2);

  std::string text;
  for (int i = 0; i < 2000; i++) text += static_cast<char>(' ' + i % 95);
  ASSERT_NO_FATAL_FAILURE(Output(printer, text));
  EXPECT_TRUE(SimWaitUntil([&] { return TempDir::Read(file) == text; })) << "the printer file holds the output in order";

  ASSERT_NO_FATAL_FAILURE(Output(broken, "first"));
  char got[5];
  DWORD n = 0;
  ASSERT_TRUE(ReadFile(server, got, sizeof got, &n, nullptr));
  EXPECT_EQ(std::string(got, n), "first");
  DisconnectNamedPipe(server);
  CloseHandle(server);

  // The write fails: the program asks; Cancel leaves the rest waiting, with
  // no further question while the printer is disconnected.
  ASSERT_NO_FATAL_FAILURE(Output(broken, "second"));
  HWND box = WaitForWindow(program_.run().processId(), "#32770", "Corvan/NT", HANG_WAIT_MS);
  ASSERT_NE(box, nullptr) << "no question about the failed write";
  std::string texts;
  for (const std::string& t : ChildTexts(box)) texts += t;
  EXPECT_NE(texts.find("Error attempting to write to printer unit Port\n(file " + port + "):"), std::string::npos)
      << texts;
  ASSERT_TRUE(PressButton(box, "Cancel"));
  ASSERT_TRUE(SimWaitUntil([&] { return !IsWindow(box); })) << "the question stayed";
  ASSERT_NO_FATAL_FAILURE(Output(broken, "third"));
  EXPECT_EQ(WaitForWindow(program_.run().processId(), "#32770", "Corvan/NT", 1000), nullptr);
  // The program ends while the printer waits for a connection.
  ASSERT_NO_FATAL_FAILURE(Exit());
}

}  // namespace
