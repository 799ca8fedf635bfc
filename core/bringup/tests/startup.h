// Start-ups against the simulated board with its x86 program: a board made
// from a set-up, the image files and a configuration file in a temporary
// folder, and the start-up steps in their order (pass 1, identification,
// pass 2, bring-up, pass 3, J11 memory, device pass).
//
// The disk and tape types are the product's; test device types stand in for
// the CPU and console types: "CPU" (kind 7, request thread, marks the CPU
// unit), "PellixODT" (kind 8, marks the ODT unit) and "CON" (kind 2, request
// thread, UNITNAME); none takes other options.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/platform/platform.h"
#include "sim/firmware/scenariofile.h"
#include "testsupport/testing.h"

struct Unit;

// The start-up's waits that only let hardware settle (the interrupt test's
// two seconds, the 100 ms polls of the start) are cut short: the simulated
// x86 answers at once.
class ShortWaits {
 public:
  ShortWaits();
  ~ShortWaits();

 private:
  HostPlatform table_;
  const HostPlatform* saved_;
};

class StartUp : public ::testing::Test {
 protected:
  StartUp();
  ~StartUp() override;

  // The board of the kind; change setup_ before MakeBoard.
  void UseKind(uint16_t kind) { setup_ = SimDefaultSetup(kind); }
  void MakeBoard();

  // The configuration file: the board name, no crash log and the image
  // files of the folder, then the lines given, in which "{dir}" stands for
  // the folder. The folder also holds a 20-block disk image "disk.dsk".
  void Configure(const std::string& lines);
  std::string ConfigPath() const { return dir_.File("board.cnf"); }
  std::string Image(const char* extension) const { return dir_.File(std::string("image.") + extension); }

  // The start-up steps up to and including the one named. A program hook
  // they end in comes back as the HookCall it throws; tests of a start-up
  // that must succeed run the step under Succeeds, which names the message.
  void ThroughIdentify();
  void ThroughBringUp();
  void ThroughJ11Memory();
  void ThroughDevicePass();

  // The x86's commands and the driver calls of the log that show the
  // start-up's order, merged into one list of words ("MBX 5", "BIND 3",
  // "CONTROL 400", ...).
  std::vector<std::string> Trace();

  // The units the device pass made, oldest first.
  static std::vector<Unit*> Units();

  SimBoardSetup setup_;
  SimBoard* board_ = nullptr;
  SimX86* x86_ = nullptr;
  std::string name_;
  TempDir dir_;
  ShortWaits waits_;
  std::string j11Image_;  // the J11 memory image's contents
};

// Runs the step and fails the test with the message of the program hook it
// ended in, if any.
#define EXPECT_STARTS(step)                                                         \
  do {                                                                              \
    try {                                                                           \
      step;                                                                         \
    } catch (const HookCall& call) {                                                \
      ADD_FAILURE() << "start-up ended: " << call.message;                         \
    }                                                                               \
  } while (0)

// The lines every start-up test needs besides the board: a CPU, an ODT.
extern const char* const BASIC_DEVICES;
