// The FLATPROM, CLOCK and DOSDEVICE device lines, and the flat PROM loaded
// into the window its device block describes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/board/boardaddress.h"
#include "core/config/settings.h"
#include "core/framework/devicetable.h"
#include "core/log/initmsg.h"
#include "devices/disk/tests/roadtest.h"
#include "devices/disk/tests/storagetest.h"
#include "devices/misc/clocktype.h"
#include "devices/misc/dosdevice.h"
#include "devices/misc/flatprom.h"

// Checks three device types against simulated board memory. A test creates units from option text,
// starts or deletes them, and then looks at the window's bytes, the unit and controller links, or
// the hook call that a refused line raises. The table lists just the types under test and ends in
// nullptr. The prmFile setting and the clock unit counter are global, so the fixture restores the
// one and resets the other around each test.
DeviceType* const gDeviceTypeTable[] = {&gClockType, &gDosDeviceType, &gFlatPromType, nullptr};

namespace {

constexpr FarPointer BLOCK = MakeFarPointer(0x7000, 0x0100);  // beyond the window's span
constexpr FarPointer WINDOW = MakeFarPointer(0x1000, 0x0000);
// The largest window tested is 80000 bytes, so 60000 more are watched for a load that runs past
// its end.
constexpr uint32_t SPAN = 140000;  // the window and beyond, checked byte for byte
// The cast is needed because 0xA5 is 165, above what a signed char holds.
constexpr char FILL = static_cast<char>(0xA5);

class MiscLines : public RoadTest {
 protected:
  MiscLines() : savedPrm_(gSettings.prmFile) { gClockUnitCounter = 0; }
  // One test points the setting at a string of its own, which is gone once that test returns.
  ~MiscLines() override { gSettings.prmFile = savedPrm_; }

  // What the firmware lays out for a FLATPROM line: the window's pointer and
  // size in the device block, the window's memory as it was.
  void StartFlatProm(Unit* unit, uint16_t words) {
    uint32_t window = WINDOW;
    SimWriteMemory(board(), FarToLinear(BLOCK) + FLATPROM_BLOCK_WINDOW, &window, sizeof window);
    SimWriteMemory(board(), FarToLinear(BLOCK) + FLATPROM_BLOCK_WORDS, &words, sizeof words);
    std::string fill(SPAN, FILL);
    SimWriteMemory(board(), FarToLinear(WINDOW), fill.data(), SPAN);
    // The block and the window must be filled in before Start, which loads the file at once.
    unit->deviceBlock = BLOCK;
    gFlatPromType.Start(unit);
  }
  std::string Window() {
    std::string bytes(SPAN, 0);
    SimReadMemory(board(), FarToLinear(WINDOW), bytes.data(), SPAN);
    return bytes;
  }

 private:
  char* savedPrm_;
};

// The limit is twice the word count: 4096 words take 8192 bytes and refuse 8193. The 32768-word
// case shows that the limit is not kept in 16 bits, where 65536 would become 0.
TEST_F(MiscLines, FlatPromFillsItsWindowWithinItsSize) {
  struct Case {
    uint16_t words;
    int64_t fileSize;  // -1: no file
    std::string message;  // "" when the file loads; "%s" stands for the file's name
  } cases[] = {
      {4096, 8192, ""},
      {4096, 8193, "Size of %s (8193) exceeds limit of 8192"},
      {4096, 100, ""},  // the rest of the window keeps its contents
      {4096, -1, "Unable to open %s"},
      {40000, 80000, ""},
      {40000, 80001, "Size of %s (80001) exceeds limit of 80000"},
      {32768, 65537, "Size of %s (65537) exceeds limit of 65536"},
      {0, 1, "Size of %s (1) exceeds limit of 0"},
      {0, 0, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.words) + " words, " + std::to_string(c.fileSize) + " bytes");
    const std::string name = "P" + std::to_string(n++) + ".PRM";
    const std::string contents = c.fileSize < 0 ? "" : Pattern(static_cast<size_t>(c.fileSize), 7);
    const std::string path = c.fileSize < 0 ? dir.File(name) : dir.Write(name, contents);
    Unit* unit = Create(&gFlatPromType, "/Name:'" + path + "'");
    // Drops whatever Create logged, so the check at the end of the loop sees Start's text alone.
    InitMessagesClear();
    std::string expected = c.message;
    if (size_t at = expected.find("%s"); at != std::string::npos) expected.replace(at, 2, path);
    if (c.message.empty()) {
      StartFlatProm(unit, c.words);
      // Compared inside EXPECT_TRUE so that a failure does not print two strings of 140000 bytes.
      // A 100-byte file must leave the other 139900 bytes at FILL.
      EXPECT_TRUE(Window() == contents + std::string(SPAN - contents.size(), FILL));
    } else {
      HookCall call = ExpectHook([&] { StartFlatProm(unit, c.words); });
      EXPECT_EQ(call.kind, HookCall::FATAL);
      EXPECT_EQ(call.message, expected);
      // A refused file must not have stored even its first bytes.
      EXPECT_TRUE(Window() == std::string(SPAN, FILL));
    }
    // Holds for the failing cases too: the line is logged before the file is opened or measured.
    EXPECT_EQ(std::string(InitMessagesText()), "Loading FlatProm with " + path + "\r\n");
  }
}

TEST_F(MiscLines, FlatPromTakesThePrmFileSettingOrItsName) {
  const std::string fromSetting = dir.Write("SET.PRM", "setting"), named = dir.Write("NAMED.PRM", "named");
  std::string setting = fromSetting;
  gSettings.prmFile = setting.data();
  Unit* plain = Create(&gFlatPromType, "");
  Unit* withName = Create(&gFlatPromType, "/NAME:'" + named + "'");
  // Unlike clock lines, each FLATPROM line gets a controller of its own, so both units are number
  // 0.
  EXPECT_NE(plain->controller, withName->controller);
  EXPECT_EQ(plain->number, 0);
  EXPECT_EQ(withName->number, 0);
  StartFlatProm(plain, 16);
  EXPECT_EQ(Window().substr(0, 8), "setting" + std::string(1, FILL));
  // StartFlatProm fills the window again first; otherwise the byte after "named" would be the "n"
  // left from "setting".
  StartFlatProm(withName, 16);
  EXPECT_EQ(Window().substr(0, 6), "named" + std::string(1, FILL));

  HookCall call = ExpectHook([&] { Create(&gFlatPromType, "/Name:x.prm /Size:4"); });
  EXPECT_EQ(call.kind, HookCall::CONFIG);
  EXPECT_EQ(call.message, "Invalid option");
}

// The numbers 0 and 1 rely on the counter the fixture resets. The controller outlives the first
// Delete and goes with the last unit, which also shows that the refused line left no unit behind.
TEST_F(MiscLines, ClockLinesAreUnitsOfOneController) {
  Unit* first = Create(&gClockType, "");
  Unit* second = Create(&gClockType, "");
  EXPECT_EQ(first->number, 0);
  EXPECT_EQ(second->number, 1);
  EXPECT_EQ(first->controller, second->controller);
  EXPECT_EQ(gClockType.Request(first, nullptr), 0u);
  HookCall call = ExpectHook([&] { Create(&gClockType, "/Vector:100"); });
  EXPECT_EQ(call.message, "Invalid option");
  gClockType.Delete(first);
  EXPECT_NE(gClockType.controllers, nullptr);
  gClockType.Delete(second);
  EXPECT_EQ(gClockType.controllers, nullptr);
}

// The refused line comes first to show that it does not use up the single device allowed. A bad
// option is a CONFIG error, while a second device is a FATAL one.
TEST_F(MiscLines, OneDosDeviceWithoutOptions) {
  HookCall call = ExpectHook([&] { Create(&gDosDeviceType, "/Root:C:\\"); });
  EXPECT_EQ(call.kind, HookCall::CONFIG);
  EXPECT_EQ(call.message, "Invalid option");
  Unit* dos = Create(&gDosDeviceType, "");
  EXPECT_EQ(dos->number, 0);
  call = ExpectHook([&] { Create(&gDosDeviceType, ""); });
  EXPECT_EQ(call.kind, HookCall::FATAL);
  EXPECT_EQ(call.message, "Only one Dos Device allowed");
  gDosDeviceType.Delete(dos);
  EXPECT_EQ(gDosDeviceType.controllers, nullptr);
}

}  // namespace
