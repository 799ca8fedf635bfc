// Console units on the simulated board: a board opened on the host side for
// each test, the units created from device lines, their device blocks and
// rings laid out as the firmware lays them out, and the PDP-11's side of the
// rings played by the test.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "console/units/console.h"
#include "sim/board/simtesting.h"
#include "testsupport/testing.h"
#include "testsupport/testwindow.h"
#include "testsupport/waits.h"

class ConsoleUnitTest : public ::testing::Test {
 public:
  static volatile LONG beeps_;  // beeps made since the test began

 protected:
  void SetUp() override;
  void TearDown() override;

  // The unit of a device line ("CON /WIDTH:132 = DL 177560 60"), created and
  // started with its rings of the size given.
  Console* MakeCon(const std::string& line, uint16_t ringSize = 256, uint16_t flags = 0);
  Console* MakeOdt(const std::string& line, uint16_t ringSize = 256);
  // The configuration error (or fatal call) a device line ends in.
  HookCall CreateFails(DeviceType* type, const std::string& line);

  // The PDP-11's side: output bytes put into the ring as room allows, each
  // piece announced with LINE_OUTPUT; input bytes taken from the ring, each
  // take announced with LINE_INPUT.
  void Output(Console* console, const std::string& bytes);
  std::string TakeInput(Console* console, bool announce = true);
  void Request(Console* console, uint16_t code, uint32_t argument = 0);

  // Waits (up to the hang limit) until the condition holds.
  static bool WaitFor(const std::function<bool()>& condition, uint32_t waitMs = HANG_WAIT_MS);
  // Waits until the request threads served every request raised so far.
  void Drain(Console* console = nullptr);

  // The text of a screen row without trailing blanks.
  static std::string RowText(const TerminalScreen* screen, uint32_t row);

  SimBoard* board() const { return sim_->board(); }
  FarPointer OutputHeader(Console* console) const;
  FarPointer InputHeader(Console* console) const;

  TempDir dir_;
  TestWindow* frame_ = nullptr;  // stands in for the frame window

 private:
  Unit* Create(DeviceType* type, const std::string& line);
  void LayOut(Unit* unit, uint16_t ringSize, uint16_t flags);
  SimTestBoard* sim_ = nullptr;
  uint32_t blocks_ = 0;
  uint32_t requestThreads_ = 0;  // one per CON unit
};
