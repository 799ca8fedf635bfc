// Serial line units on the simulated board: a board opened on the host side
// for each test, units created from device lines, their device blocks and
// rings laid out as the firmware lays them out (the input ring with a
// status ring), and the PDP-11's side of the rings played by the test.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "core/framework/device.h"
#include "sim/board/simtesting.h"
#include "testsupport/testing.h"
#include "testsupport/waits.h"

// What the PDP-11 set for the line when the unit starts (output header).
struct LineSettings {
  uint32_t speed = 0;
  uint16_t parameters = 0;
  uint16_t modem = 0;
};

class SerialLineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The unit of a device line ("CHARPIPE /NAME:x = DL11 ..."), laid out with
  // rings of the size given and started.
  Unit* Make(DeviceType* type, const std::string& line, uint16_t ringSize = 256, const LineSettings& settings = {});
  // Only created (the reader stands where Create left it).
  Unit* Create(DeviceType* type, const std::string& line);
  void LayOut(Unit* unit, uint16_t ringSize, const LineSettings& settings);
  // The configuration error (or fatal call) a device line ends in, in
  // Create or in Start.
  HookCall MakeFails(DeviceType* type, const std::string& line);

  // The PDP-11's side: output bytes put into the ring as room allows, each
  // piece announced with LINE_OUTPUT; input taken from the ring (with its
  // status bytes), the take announced with LINE_INPUT.
  void Output(Unit* unit, const std::string& bytes);
  std::string TakeInput(Unit* unit, std::string* statuses = nullptr, bool announce = true);
  void Request(Unit* unit, uint16_t code, uint32_t argument = 0);
  // The PDP-11 changes the line's settings in the output header.
  void SetLine(Unit* unit, const LineSettings& settings);
  // Bytes waiting in the output ring (not yet taken by the host).
  uint32_t OutputWaiting(Unit* unit);
  uint16_t InputModemWord(Unit* unit);

  // Waits (up to waitMs) until the condition holds.
  static bool WaitFor(const std::function<bool()>& condition, uint32_t waitMs = HANG_WAIT_MS);
  // Waits until the request threads served every request raised so far.
  void Drain();

  SimBoard* board() const { return sim_->board(); }
  FarPointer OutputHeader(Unit* unit) const;
  FarPointer InputHeader(Unit* unit) const;

  TempDir dir_;

 private:
  SimTestBoard* sim_ = nullptr;
  uint32_t requestThreads_ = 0;
};
