// A COM line in CORVANSIM.exe under Wine, on a pseudo-terminal that the Wine
// prefix maps as a COM port (ptypair.py sets it up, joined to a second port
// the test plays as the cable end of the cable). The test plays the PDP-11
// through the simulated board's control pipe.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/board/boardaddress.h"
#include "core/board/x86records.h"
#include "core/framework/requests.h"
#include "sim/board/simclient.h"
#include "sim/firmware/x86state.h"
#include "sim/program/tests/simprogram.h"
#include "testsupport/waits.h"

namespace {

// The x86's heap: the CPU's control block (48 bytes), then the line's block
// and its output channel header.
constexpr BoardAddress LINE_BLOCK = X86_HEAP_START + 48;
constexpr uint16_t LINE_UNIT = 1, RING_SIZE = 256;

bool WaitFor(const std::function<bool()>& condition) { return WaitForCondition(condition, HANG_WAIT_MS, 10); }

std::string Environment(const char* name) {
  const char* value = getenv(name);
  return value ? value : "";
}

// A bus-log record of the line: tag, port number, payload.
std::string Record(uint16_t tag, uint16_t port, const std::string& payload) {
  std::string record(4, '\0');
  memcpy(&record[0], &tag, 2);
  memcpy(&record[2], &port, 2);
  return record + payload;
}
std::string Speed(uint32_t speed) { return std::string(reinterpret_cast<const char*>(&speed), 4); }

// The line's data records of one tag in order (a u16 count, the bytes),
// read from a log of the line's records alone; false when it does not parse.
bool DataRecords(const std::string& log, uint16_t port, uint16_t dataTag, std::vector<std::string>* data) {
  const std::map<uint16_t, size_t> fixed = {{0xC042, 4}, {0xC043, 3}, {0xC046, 2}, {0xC04B, 1}, {0xC04D, 2}};
  for (size_t at = 0; at < log.size();) {
    uint16_t tag, recordPort, count;
    if (log.size() - at < 6) return false;
    memcpy(&tag, &log[at], 2);
    memcpy(&recordPort, &log[at + 2], 2);
    if (recordPort != port) return false;
    at += 4;
    if (fixed.count(tag)) {
      at += fixed.at(tag);
      continue;
    }
    if (tag != 0xC052 && tag != 0xC054) return false;
    memcpy(&count, &log[at], 2);
    at += 2;
    if (log.size() - at < count) return false;
    if (tag == dataTag) data->push_back(log.substr(at, count));
    at += count;
  }
  return true;
}

TEST(CorvanSimCom, APseudoTerminalLineCarriesBytesAndTakesTheLineSettings) {
  const std::string line = Environment("CORVAN_TEST_COM_LINE"), peer = Environment("CORVAN_TEST_COM_PEER"),
                    settings = Environment("CORVAN_TEST_COM_TERMIOS");
  ASSERT_FALSE(line.empty() || peer.empty() || settings.empty()) << "run through ptypair.py";

  // The cable end of the cable: reads return what is there within 50 ms.
  std::string peerPath = "\\\\.\\COM" + peer;
  HANDLE cable = CreateFileA(peerPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(cable, INVALID_HANDLE_VALUE) << peerPath << ": error " << GetLastError();
  COMMTIMEOUTS timeouts = {MAXDWORD, MAXDWORD, 50, 0, 0};
  ASSERT_TRUE(SetCommTimeouts(cable, &timeouts));

  SimProgram program;
  PipeClient remote;
  SimControlClient board;
  // Status records are refused by the pseudo-terminal's port; and without a
  // read interval Wine ends a read only when its buffer is full.
  const std::string busLog = program.File("BUS.LOG");
  ASSERT_TRUE(program.Start("FatalX86Timeout = 3000\nLogFile = " + busLog + "\nCPU = J11\nCOM /PORT:" + line +
                                " /STATUSES:OFF /TIMEOUT:20 /LOGGING:ON = DL11 176520 320\n",
                            "Kind = 1\n"));
  ASSERT_TRUE(program.OpenControlPipe(&remote))
      << "the program did not finish its start-up:\n" << program.ReadText("CORVANSIM.DMP");
  ASSERT_TRUE(board.Open(program.controlPipe()));
  std::vector<uint8_t> block;
  ASSERT_TRUE(board.ReadMemory(LINE_BLOCK, 8, &block));
  FarPointer output, input;
  memcpy(&output, &block[DEVICE_BLOCK_OUTPUT_CHANNEL], 4);
  memcpy(&input, &block[DEVICE_BLOCK_INPUT_CHANNEL], 4);

  // The line starts as the firmware set it: 9600 baud, 8 data bits, no
  // parity, one stop bit.
  EXPECT_TRUE(WaitFor([&] { return TempDir::Read(settings) == "9600 8N1\n"; })) << TempDir::Read(settings);

  // The PDP-11's output reaches the cable end.
  std::string sent;
  for (int i = 0; i < 600; i++) sent += static_cast<char>(i % 256);
  for (size_t done = 0; done < sent.size();) {
    uint32_t accepted = 0;
    ASSERT_TRUE(board.RingPut(output, sent.substr(done, 200), &accepted));
    done += accepted;
    if (accepted) {
      ASSERT_TRUE(board.RaiseRequest({LINE_UNIT, REQUEST_LINE_OUTPUT, 0}));
    }
  }
  std::string received;
  EXPECT_TRUE(WaitFor([&] {
    char buffer[512];
    DWORD n = 0;
    if (ReadFile(cable, buffer, sizeof buffer, &n, nullptr)) received.append(buffer, n);
    return received.size() >= sent.size();
  }));
  EXPECT_TRUE(received == sent) << received.size() << " of " << sent.size() << " bytes";

  // What the cable end types reaches the PDP-11, more than its ring holds.
  std::string typed;
  for (int i = 0; i < 400; i++) typed += static_cast<char>('A' + i % 26);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(cable, typed.data(), static_cast<DWORD>(typed.size()), &written, nullptr));
  std::string taken;
  EXPECT_TRUE(WaitFor([&] {
    std::string piece;
    EXPECT_TRUE(board.RingTake(input, RING_SIZE, &piece));
    if (!piece.empty()) {
      EXPECT_TRUE(board.RaiseRequest({LINE_UNIT, REQUEST_LINE_INPUT, 0}));
    }
    taken += piece;
    return taken.size() >= typed.size();
  }));
  EXPECT_EQ(taken, typed);

  // The PDP-11 sets 19200 baud, 7 data bits, even parity, two stop bits: the
  // speed and the stop bits reach the terminal, which (a pseudo-terminal)
  // keeps 8 data bits without parity whatever it is told.
  uint32_t speed = 19200;
  uint16_t word = 0x0227;
  std::vector<uint8_t> bytes(6);
  memcpy(&bytes[0], &speed, 4);
  memcpy(&bytes[4], &word, 2);
  ASSERT_TRUE(board.WriteMemory(FarToLinear(FarAdd(output, offsetof(ChannelHeader, lineSpeed))), bytes));
  ASSERT_TRUE(board.RaiseRequest({LINE_UNIT, REQUEST_LINE_PARAMS, 0}));
  EXPECT_TRUE(WaitFor([&] { return TempDir::Read(settings) == "19200 8N2\n"; })) << TempDir::Read(settings);

  ASSERT_TRUE(remote.Write("X"));
  EXPECT_EQ(program.ExitCode(), 0u);
  CloseHandle(cable);

  // The bus log: the set-up (no flow control, break off; DTR and RTS on,
  // 9600 baud, one stop bit, 8 data bits, no parity), the new settings, and
  // the data each way, a transmission ending in an empty record where the
  // line went idle.
  const uint16_t port = static_cast<uint16_t>(atoi(line.c_str()));
  const std::string log = TempDir::Read(busLog);
  EXPECT_EQ(log.find(Record(0xC046, port, "NN") + Record(0xC04B, port, "N") + Record(0xC04D, port, "YY") +
                     Record(0xC042, port, Speed(9600)) + Record(0xC043, port, "18N")),
            0u);
  EXPECT_NE(log.find(Record(0xC042, port, Speed(19200)) + Record(0xC043, port, "27E")), std::string::npos);
  std::vector<std::string> transmitted, delivered;
  ASSERT_TRUE(DataRecords(log, port, 0xC054, &transmitted));
  ASSERT_TRUE(DataRecords(log, port, 0xC052, &delivered));
  std::string all;
  for (const std::string& piece : transmitted) {
    EXPECT_LE(piece.size(), 62u) << "no more than a transmit buffer at a time";
    all += piece;
  }
  EXPECT_TRUE(all == sent);
  ASSERT_FALSE(transmitted.empty());
  EXPECT_EQ(transmitted.back(), "");
  all.clear();
  for (const std::string& piece : delivered) all += piece;
  EXPECT_EQ(all, typed);
}

}  // namespace
