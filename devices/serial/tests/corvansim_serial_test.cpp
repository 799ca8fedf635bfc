// Serial lines in CORVANSIM.exe under Wine: character pipes and a printer
// on the simulated board, the test playing the PDP-11 through the board's
// control pipe (bytes into a line's output ring with LINE_OUTPUT, bytes
// taken from its input ring with LINE_INPUT) and the lines' clients.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/board/boardaddress.h"
#include "core/board/x86records.h"
#include "core/framework/requests.h"
#include "sim/board/simclient.h"
#include "sim/firmware/x86state.h"
#include "sim/program/tests/simprogram.h"
#include "testsupport/windowprobe.h"

namespace {

// The simulated x86 lays its records out one after another on its heap:
// the CPU's control block (48 bytes), then for each character line its
// block (16), its output header (32) and ring (256), its input header (32),
// ring and status ring (256 each).
constexpr uint32_t CPU_BLOCK = 48, LINE_RECORDS = 16 + 32 + 256 + 32 + 256 + 256;
constexpr uint16_t RING_SIZE = 256;

FarPointer LineBlock(uint32_t line) {  // the line-th character line, from 1
  BoardAddress at = X86_HEAP_START + CPU_BLOCK + LINE_RECORDS * (line - 1);
  return MakeFarPointer(static_cast<uint16_t>(at >> 4), static_cast<uint16_t>(at & 15));
}

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

bool WaitFor(const std::function<bool()>& condition, uint32_t waitMs = 15000) {
  for (DWORD start = GetTickCount();; Sleep(10)) {
    if (condition()) return true;
    if (GetTickCount() - start >= waitMs) return false;
  }
}

// One line as the PDP-11 sees it: its unit and its two rings.
struct Line {
  uint16_t unit;
  FarPointer output = 0, input = 0;
};

class CorvanSimSerial : public ::testing::Test {
 protected:
  void Start(const std::string& lines) {
    ASSERT_TRUE(program_.Start("FatalX86Timeout = 3000\nCPU = J11\n" + lines, "Kind = 1\n"));
    ASSERT_TRUE(program_.OpenControlPipe(&remote_))
        << "the program did not finish its start-up:\n" << program_.ReadText("CORVANSIM.DMP");
    ASSERT_TRUE(board_.Open(program_.controlPipe()));
  }
  // The line-th character line (from 1), which is physical unit line.
  Line At(uint32_t line) {
    Line l{static_cast<uint16_t>(line)};
    std::vector<uint8_t> block;
    EXPECT_TRUE(board_.ReadMemory(FarToLinear(LineBlock(line)), 8, &block));
    if (block.size() == 8) {
      memcpy(&l.output, &block[DEVICE_BLOCK_OUTPUT_CHANNEL], 4);
      memcpy(&l.input, &block[DEVICE_BLOCK_INPUT_CHANNEL], 4);
    }
    return l;
  }
  // As the PDP-11 writes: as much as the ring takes, each piece announced.
  void Output(const Line& line, const std::string& bytes) {
    for (size_t sent = 0; sent < bytes.size();) {
      uint32_t accepted = 0;
      ASSERT_TRUE(board_.RingPut(line.output, bytes.substr(sent, 200), &accepted));
      if (accepted == 0) {
        Sleep(1);
        continue;
      }
      sent += accepted;
      ASSERT_TRUE(board_.RaiseRequest({line.unit, REQUEST_LINE_OUTPUT, 0}));
    }
  }
  // As the PDP-11 reads, until count bytes came.
  std::string Input(const Line& line, size_t count) {
    std::string data;
    EXPECT_TRUE(WaitFor([&] {
      std::string piece;
      EXPECT_TRUE(board_.RingTake(line.input, RING_SIZE, &piece));
      if (!piece.empty()) {
        EXPECT_TRUE(board_.RaiseRequest({line.unit, REQUEST_LINE_INPUT, 0}));
      }
      data += piece;
      return data.size() >= count;
    })) << "the PDP-11 received " << data.size() << " of " << count << " bytes";
    return data;
  }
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
  Line plain = At(1), coded = At(2);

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
  ASSERT_TRUE(board_.WaitEvents(1, 15000));
  ASSERT_TRUE(board_.TakeEvents(&events));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].code, EVENT_LINE_STATUS);
  EXPECT_EQ(events[0].value, MODEM_CTS | MODEM_DSR);
  std::string kept;
  ASSERT_TRUE(board_.RingTake(coded.input, RING_SIZE, &kept));
  EXPECT_EQ(kept, typed.substr(0, RING_SIZE - 1));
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
  Line printer = At(1), broken = At(2);

  std::string text;
  for (int i = 0; i < 2000; i++) text += static_cast<char>(' ' + i % 95);
  ASSERT_NO_FATAL_FAILURE(Output(printer, text));
  EXPECT_TRUE(WaitFor([&] { return TempDir::Read(file) == text; })) << "the printer file holds the output in order";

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
  HWND box = WaitForWindow(program_.run().processId(), "#32770", "Corvan/NT", 30000);
  ASSERT_NE(box, nullptr) << "no question about the failed write";
  std::string texts;
  for (const std::string& t : ChildTexts(box)) texts += t;
  EXPECT_NE(texts.find("Error attempting to write to printer unit Port\n(file " + port + "):"), std::string::npos)
      << texts;
  ASSERT_TRUE(PressButton(box, "Cancel"));
  ASSERT_TRUE(WaitFor([&] { return !IsWindow(box); })) << "the question stayed";
  ASSERT_NO_FATAL_FAILURE(Output(broken, "third"));
  EXPECT_EQ(WaitForWindow(program_.run().processId(), "#32770", "Corvan/NT", 1000), nullptr);
  // The program ends while the printer waits for a connection.
  ASSERT_NO_FATAL_FAILURE(Exit());
}

}  // namespace
