// The debugger's two back-ends against fakes: a control block whose
// firmware serves the commands from a small register file and I/O page,
// and a J11 console ODT that answers typed commands as the processor does.
#include "console/debugger/debugaccess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "core/cpu/cpublock.h"
#include "core/hooks.h"
#include "testsupport/testing.h"

namespace {

// The J11 as both fakes show it.
struct FakeJ11 {
  uint16_t registers[8] = {};
  std::map<uint32_t, uint16_t> io;  // 22-bit address (the control block sees the low 16 bits)
  bool halted = true;
  std::vector<std::string> runs;    // how it was started: "P" or "G" with the PC
};
FakeJ11 gJ11;
std::vector<std::string> gLog;  // halted-event calls and commands, in order

std::string Octal(unsigned value) {
  char text[16];
  snprintf(text, sizeof text, "%o", value);
  return text;
}

// --- the control block ---

uint16_t gResult;

uint16_t ControlCommand(uint16_t command, uint16_t argument, uint16_t result) {
  char line[64];
  snprintf(line, sizeof line, "cmd %u arg %06o res %06o", command, argument, result);
  gLog.push_back(line);
  auto io = gJ11.io.find(017760000u | argument);
  uint16_t failed = command | DEBUG_DONE | DEBUG_FAILED;
  if (command == DEBUG_READ_MEMORY) {
    if (io == gJ11.io.end()) return failed;
    gResult = io->second;
  } else if (command == DEBUG_WRITE_MEMORY) {
    if (io == gJ11.io.end()) return failed;
    io->second = result;
  } else if (command >= DEBUG_READ_REGISTER && command < DEBUG_READ_REGISTER + 8) {
    gResult = gJ11.registers[command - DEBUG_READ_REGISTER];
  } else if (command >= DEBUG_WRITE_REGISTER && command < DEBUG_WRITE_REGISTER + 8) {
    gJ11.registers[command - DEBUG_WRITE_REGISTER] = result;
  } else if (command == DEBUG_START) {
    gJ11.registers[7] = argument;
    gJ11.runs.push_back("G" + Octal(argument));
  } else if (command == DEBUG_CONTINUE) {
    gJ11.runs.push_back("P" + Octal(gJ11.registers[7]));
  }
  return command | DEBUG_DONE;
}

uint16_t ControlResult() { return gResult; }

// --- the console ODT: what is typed, and the replies waiting ---

std::string gTyped;
std::deque<char> gOutput;
std::string gPending;  // typed since the last command ended
int gOpen = -1;         // register index open (8 the PSW), or -1
long gOpenAddress = -1;
bool gGarble = false;   // replies lose their '/'

void Reply(const std::string& text) { gOutput.insert(gOutput.end(), text.begin(), text.end()); }

void CloseAndPrompt(const std::string& typed) {
  unsigned value;
  bool deposit = !typed.empty() && sscanf(typed.c_str(), "%o", &value) == 1;
  if (deposit && gOpen >= 0) (gOpen == 8 ? gJ11.io[017777776] : gJ11.registers[gOpen]) = static_cast<uint16_t>(value);
  if (deposit && gOpenAddress >= 0) gJ11.io[static_cast<uint32_t>(gOpenAddress)] = static_cast<uint16_t>(value);
  gOpen = -1;
  gOpenAddress = -1;
  Reply("\r\n@");
}

void OpenValue(uint16_t value) {
  char text[16];
  snprintf(text, sizeof text, "%06o ", value);
  Reply(text);
}

// The J11's console ODT: echoes, then acts on '/', CR, 'P' and 'G'.
void OdtSend(const char* text) {
  gTyped += text;
  for (const char* p = text; *p; p++) {
    char c = *p;
    if (c != '\r') Reply(std::string(1, c));
    if (c == '\r') {
      CloseAndPrompt(gPending);
      gPending.clear();
    } else if (c == '/') {
      const char* name = gPending.c_str();
      if (gGarble) gOutput.pop_back();
      if (name[0] == 'R' && name[1] == 'S') {
        gOpen = 8;
        OpenValue(gJ11.io[017777776]);
      } else if (name[0] == 'R') {
        gOpen = name[1] - '0';
        OpenValue(gJ11.registers[gOpen]);
      } else {
        unsigned long address = strtoul(name, nullptr, 8);
        auto io = gJ11.io.find(static_cast<uint32_t>(address));
        if (io == gJ11.io.end()) {
          Reply("?\r\n@");
        } else {
          gOpenAddress = static_cast<long>(address);
          OpenValue(io->second);
        }
      }
      gPending.clear();
    } else if (c == 'P' || c == 'G') {
      // G without an address starts at 0.
      if (c == 'G') gJ11.registers[7] = static_cast<uint16_t>(strtoul(gPending.c_str(), nullptr, 8));
      gJ11.runs.push_back(std::string(1, c) + Octal(gJ11.registers[7]));
      gLog.push_back(std::string("run ") + c);
      gPending.clear();
    } else {
      gPending += c;
    }
  }
}

uint8_t OdtReadByte() {
  if (gOutput.empty()) FatalExit("Timeout waiting for ODT output");
  char c = gOutput.front();
  gOutput.pop_front();
  return static_cast<uint8_t>(c);
}

void ResetHalted() { gLog.push_back("reset halted"); }
// The J11 halts again at once; on the console ODT its prompt follows.
void WaitHalted() {
  gLog.push_back("wait halted");
  Reply("\r\n@");
}

const DebugAccessHost kHost = {ControlCommand, ControlResult, OdtSend, OdtReadByte, ResetHalted, WaitHalted};

class DebugAccessTest : public ::testing::TestWithParam<uint16_t> {
 protected:
  void SetUp() override {
    gJ11 = FakeJ11{};
    gJ11.io = {{017777776, 0340}, {017777572, 1}, {017772516, 020}};
    gLog.clear();
    gTyped.clear();
    gOutput.clear();
    gPending.clear();
    gOpen = -1;
    gOpenAddress = -1;
    gGarble = false;
    DebugAccessSelect(&kHost, GetParam());
  }
  bool Odt() const { return GetParam() == 1; }
};

}  // namespace

TEST_P(DebugAccessTest, RegistersRoundTripInBothDirections) {
  for (uint32_t index = 0; index <= 8; index++) DebugWriteRegister(index, static_cast<uint16_t>(0100 + index));
  for (uint32_t index = 0; index < 8; index++) EXPECT_EQ(gJ11.registers[index], 0100 + index) << index;
  EXPECT_EQ(gJ11.io[017777776], 0110) << "index 8 is the PSW";
  for (uint32_t index = 0; index <= 8; index++) EXPECT_EQ(DebugReadRegister(index), 0100 + index) << index;
  if (Odt()) {
    EXPECT_NE(gTyped.find("RS/"), std::string::npos) << gTyped;
    EXPECT_NE(gTyped.find("R7/"), std::string::npos) << gTyped;
  }
}

TEST_P(DebugAccessTest, IoPageLocationsAnswerOrReportThatTheyAreMissing) {
  uint16_t value = 0xBEEF;
  EXPECT_EQ(DebugReadMemory(017777572, &value), 0u);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(DebugWriteMemory(017772516, 025) & DEBUG_FAILED, 0);
  EXPECT_EQ(gJ11.io[017772516], 025);

  value = 0xBEEF;
  EXPECT_NE(DebugReadMemory(017777560, &value), 0u);
  EXPECT_EQ(value, 0xBEEF) << "no value is stored for a missing location";
  EXPECT_NE(DebugWriteMemory(017777560, 7) & DEBUG_FAILED, 0);
  EXPECT_EQ(gJ11.io.count(017777560), 0u) << "nothing is written to a missing location";
  // The operations still work after a missing location.
  EXPECT_EQ(DebugReadRegister(8), 0340);
}

TEST_P(DebugAccessTest, ProceedWithAnAddressSetsThePcFirstAndStartWithoutOneStartsAtZero) {
  gJ11.registers[7] = 01000;
  DebugRun(true, true, 02000);
  DebugRun(true, false, 0);
  DebugRun(false, false, 0);
  DebugRun(false, true, 0173000);
  EXPECT_EQ(gJ11.runs, (std::vector<std::string>{"P2000", "P2000", "G0", "G173000"}));
  // Each run resets the halted event before the J11 goes, and waits after.
  std::vector<std::string> order;
  for (const std::string& line : gLog)
    if (line == "reset halted" || line == "wait halted" || line.rfind("run", 0) == 0 || line.rfind("cmd 0 ", 0) == 0 ||
        line.rfind("cmd 2 ", 0) == 0)
      order.push_back(line.substr(0, 5));
  EXPECT_EQ(order.size(), 12u);
  for (size_t i = 0; i + 2 < order.size(); i += 3) {
    EXPECT_EQ(order[i], "reset");
    EXPECT_EQ(order[i + 2], "wait ");
  }
  if (!Odt()) {
    EXPECT_NE(std::find(gLog.begin(), gLog.end(), "cmd 63 arg 000000 res 002000"), gLog.end());
  }
}

// An ODT reply without its '/' is out of step with what was typed.
TEST_P(DebugAccessTest, AnOdtReplyOutOfStepEndsTheProgram) {
  if (!Odt()) GTEST_SKIP() << "the console ODT's dialogue only";
  gGarble = true;
  EXPECT_EQ(ExpectHook([] { DebugReadRegister(3); }).message, "ODT Synchronization error");
  gOutput.clear();
  EXPECT_EQ(ExpectHook([] {
              uint16_t value;
              DebugReadMemory(017777572, &value);
            }).message,
            "ODT Synchronization error");
}

INSTANTIATE_TEST_SUITE_P(Sets, DebugAccessTest, ::testing::Values(uint16_t{5}, uint16_t{1}),
                         [](const ::testing::TestParamInfo<uint16_t>& info) {
                           return info.param == 1 ? std::string("ConsoleOdt") : std::string("ControlBlock");
                         });
