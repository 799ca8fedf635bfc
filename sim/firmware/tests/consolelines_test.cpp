// The console lines of the simulated x86 after a start-up: the PDP-11's
// side of a serial line, the greeting and the echo of the demonstration.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>

#include <string>

#include "core/board/boardaddress.h"
#include "core/board/x86records.h"
#include "core/bringup/tests/startup.h"
#include "core/framework/device.h"
#include "core/framework/requests.h"
#include "sim/board/simboard.h"
#include "testsupport/waits.h"

namespace {

class ConsoleLines : public StartUp {
 protected:
  // A start-up with a console line (DL11) and a printer line (LP11).
  void Start() {
    MakeBoard();
    Configure(std::string(BASIC_DEVICES) + "CON /UNITNAME:TT0 = DL11 176500 300\n" +
              "CON /UNITNAME:LP = LP11 177514 200\n");
    EXPECT_STARTS(ThroughDevicePass());
    for (Unit* unit : Units()) {
      if (unit->controller->type->kind != DEVICE_KIND_CHARACTER) continue;
      (std::string(unit->name) == "TT0" ? console_ : printer_) = unit;
    }
    ASSERT_NE(console_, nullptr);
    ASSERT_NE(printer_, nullptr);
  }
  FarPointer Header(Unit* unit, uint16_t offset) {
    uint32_t header = 0;
    SimReadMemory(board_, FarToLinear(FarAdd(unit->deviceBlock, offset)), &header, sizeof header);
    return header;
  }
  // What the line's output ring holds, taken as the host takes it.
  std::string Output(Unit* unit) {
    char bytes[512];
    uint32_t n = SimRingTake(board_, Header(unit, DEVICE_BLOCK_OUTPUT_CHANNEL), bytes, nullptr, sizeof bytes);
    return std::string(bytes, n);
  }
  void Type(Unit* unit, const std::string& keys) {
    SimRingPut(board_, Header(unit, DEVICE_BLOCK_INPUT_CHANNEL), keys.data(), static_cast<uint32_t>(keys.size()));
  }
  // The requests of a code that the unit's request thread was handed.
  size_t Requests(Unit* unit, uint16_t code) {
    size_t n = 0;
    for (const SimCall& call : SimCallLog(board_)) {
      n += call.code == IOCTL_WAITREQUEST && call.error == 0 &&
           call.args[1] == (static_cast<uint32_t>(unit->physicalIndex) << 16 | code);
    }
    return n;
  }
  static bool WaitFor(const std::function<bool()>& condition) { return WaitForCondition(condition); }

  // A request still on its way when the units go would find no unit: the
  // three request threads (CPU, console, printer) must be back waiting.
  void TearDown() override {
    if (console_) {
      EXPECT_TRUE(SimWaitForWaiters(board_, 3, HANG_WAIT_MS));
    }
  }

  Unit* console_ = nullptr;
  Unit* printer_ = nullptr;
};

TEST_F(ConsoleLines, ThePdp11SideOfASerialLine) {
  Start();
  EXPECT_EQ(SimX86LineWrite(x86_, console_->physicalIndex, "hello", 5), 5u);
  EXPECT_EQ(Output(console_), "hello");
  EXPECT_TRUE(WaitFor([&] { return Requests(console_, REQUEST_LINE_OUTPUT) == 1; }));
  Type(console_, "typed");
  char bytes[16];
  EXPECT_EQ(SimX86LineRead(x86_, console_->physicalIndex, bytes, sizeof bytes), 5u);
  EXPECT_EQ(std::string(bytes, 5), "typed");
  EXPECT_TRUE(WaitFor([&] { return Requests(console_, REQUEST_LINE_INPUT) == 1; }));
  EXPECT_EQ(SimX86LineRead(x86_, console_->physicalIndex, bytes, sizeof bytes), 0u);
  // Only started serial lines.
  EXPECT_EQ(SimX86LineWrite(x86_, 400, "x", 1), 0u);
  EXPECT_EQ(Output(console_), "");
}

TEST_F(ConsoleLines, TheDemonstrationGreetsConsolesAndEchoesWhatIsTyped) {
  setup_.x86.consoleBanner = "Simulated PDP-11";
  setup_.x86.consoleEcho = true;
  Start();
  std::string seen;
  EXPECT_TRUE(WaitFor([&] {
    seen += Output(console_);
    return seen.size() >= 18;
  }));
  EXPECT_EQ(seen, "Simulated PDP-11\r\n");
  EXPECT_EQ(Output(printer_), "");  // printers are not greeted

  Type(console_, "ls\r");
  seen.clear();
  EXPECT_TRUE(WaitFor([&] {
    seen += Output(console_);
    return seen.size() >= 4;
  }));
  EXPECT_EQ(seen, "ls\r\n");
  EXPECT_TRUE(WaitFor([&] { return Requests(console_, REQUEST_LINE_INPUT) >= 1; }));
  Type(printer_, "p");
  Sleep(50);
  EXPECT_EQ(Output(printer_), "");
}

TEST_F(ConsoleLines, WithoutTheDemonstrationTheLinesStayQuiet) {
  Start();
  Type(console_, "x");
  Sleep(50);
  EXPECT_EQ(Output(console_), "");
}

}  // namespace
