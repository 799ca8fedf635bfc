// The request road for the tests of the disk and tape types: a simulated
// board opened on the host side, device lines created as the device pass
// creates them, BLOCK_IO requests raised as the firmware raises them, and the
// frame's notices recorded.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/board/boarddriver.h"
#include "core/board/x86records.h"
#include "core/config/reader.h"
#include "core/config/settings.h"
#include "core/framework/device.h"
#include "core/util/memory.h"
#include "devices/disk/imagefile.h"
#include "devices/disk/storageframe.h"
#include "sim/board/simtesting.h"
#include "testsupport/testing.h"
#include "testsupport/waits.h"

// The frame's notices, in order.
struct FrameNotice {
  enum Kind { NOTICE_UNIT_STATUS, NOTICE_TAPE_DISMOUNT, NOTICE_EXIT_FAILURE } kind;
  Unit* unit;
  uint32_t ask;
  std::string text, title;
};

class RoadTest : public ::testing::Test {
 protected:
  explicit RoadTest(uint16_t boardKind = 2) : sim_(SimDefaultScenario(boardKind), "Storage") {
    current_ = this;
    saved_ = gStorageFrame;
    gStorageFrame = &kRecorder;
  }
  void SetUp() override {
    // Request threads open the board again under the configured name.
    FreeMemory(gSettings.boardName);
    gSettings.boardName = DuplicateString(sim_.name().c_str());
    ASSERT_NE(OpenBoard(sim_.name().c_str()), INVALID_HANDLE_VALUE);
  }
  void TearDown() override {
    for (auto it = units_.rbegin(); it != units_.rend(); ++it) {
      Unit* unit = *it;
      unit->controller->type->Delete(unit);
    }
    CloseBoard();
    gStorageFrame = saved_;
    current_ = nullptr;
  }

  SimBoard* board() { return sim_.board(); }

  // Runs the type's Create on one device line's options (the line's text
  // after the keyword) under a running reader; *reader is left for error
  // checks when it is not null.
  Unit* Create(DeviceType* type, const std::string& options) {
    std::string path = dir.Write("line" + std::to_string(lines_++) + ".cnf", "X " + options + " = 1\n");
    ConfigReader* reader = nullptr;
    ConfigReaderAlloc(&reader);
    reader->commentChar = ';';
    reader->isTokenBreak = IsOptionBreak;
    ConfigOpen(reader, path.c_str());
    ConfigSetRunningReader(reader);
    ConfigReadLine(reader);
    ConfigNextToken(reader);
    Unit* unit = nullptr;
    try {
      unit = type->Create(type);
    } catch (...) {
      errorPosition = reader->errorPosition ? reader->errorPosition : "";
      ConfigSetRunningReader(nullptr);
      ConfigReaderFree(&reader);
      throw;
    }
    ConfigSetRunningReader(nullptr);
    ConfigReaderFree(&reader);
    return unit;
  }
  // Create, then what the device pass does: the x86's device id and
  // DeviceBlock, and Start.
  Unit* Line(DeviceType* type, const std::string& options) {
    Unit* unit = Create(type, options);
    unit->x86DeviceId = static_cast<uint16_t>(0x100 + units_.size());
    unit->deviceBlock = MakeFarPointer(0x2000, static_cast<uint16_t>(0x20 * units_.size()));
    units_.push_back(unit);
    type->Start(unit);
    return unit;
  }
  // Raises BLOCK_IO with the packet at a far pointer of its own and waits
  // for BLOCK_DONE; the packet as the host wrote it back.
  BlockPacket Raise(Unit* unit, BlockPacket packet) { return Answer(unit, Post(unit, packet)); }
  // Raise in two steps: the request raised, then its BLOCK_DONE awaited.
  FarPointer Post(Unit* unit, BlockPacket packet) {
    const FarPointer at = MakeFarPointer(0x3000, static_cast<uint16_t>(0x40 * (raised_++ % 256)));
    EXPECT_TRUE(SimWriteMemory(board(), FarToLinear(at), &packet, sizeof packet));
    UnitRequest request{unit->physicalIndex, 7, at};
    EXPECT_TRUE(SimRaiseRequest(board(), request));
    return at;
  }
  BlockPacket Answer(Unit* unit, FarPointer at) {
    EXPECT_TRUE(SimWaitEvents(board(), 1, HANG_WAIT_MS));
    std::vector<BoardEvent> events = SimTakeEvents(board());
    lastEvents = events;
    EXPECT_EQ(events.size(), 1u);
    if (!events.empty()) {
      EXPECT_EQ(events.back().code, EVENT_BLOCK_DONE);
      EXPECT_EQ(events.back().value, at);
      EXPECT_EQ(events.back().deviceId, unit->x86DeviceId);
    }
    BlockPacket back{};
    SimReadMemory(board(), FarToLinear(at), &back, sizeof back);
    return back;
  }
  // A BLOCK_IO request served on this thread, straight into the type, as a
  // request thread that took it up before the exit serves it after the
  // unit was deleted; it must be answered with BLOCK_DONE alone. The packet
  // as the host wrote it back, the events in lastEvents.
  BlockPacket Late(Unit* unit, BlockPacket packet) {
    const FarPointer at = MakeFarPointer(0x3000, 0x800);
    EXPECT_TRUE(SimWriteMemory(board(), FarToLinear(at), &packet, sizeof packet));
    UnitRequest request{unit->physicalIndex, 7, at};
    unit->controller->type->Request(unit, &request);
    lastEvents = SimTakeEvents(board());
    EXPECT_EQ(lastEvents.size(), 1u);
    if (!lastEvents.empty()) {
      EXPECT_EQ(lastEvents.back().code, EVENT_BLOCK_DONE);
    }
    BlockPacket back{};
    SimReadMemory(board(), FarToLinear(at), &back, sizeof back);
    return back;
  }
  // The value of the one event posted (waited for up to the hang limit),
  // which must be MEDIA_STATE; ~0u when it is not.
  uint32_t MediaState() {
    EXPECT_TRUE(SimWaitEvents(board(), 1, HANG_WAIT_MS));
    const std::vector<BoardEvent> events = SimTakeEvents(board());
    if (events.size() != 1 || events[0].code != EVENT_MEDIA_STATE) {
      ADD_FAILURE() << events.size() << " events, not one MEDIA_STATE";
      return ~0u;
    }
    return events[0].value;
  }
  uint16_t Word(Unit* unit, uint16_t offset) {
    uint16_t value = 0;
    SimReadMemory(board(), FarToLinear(FarAdd(unit->deviceBlock, offset)), &value, sizeof value);
    return value;
  }
  uint32_t Long(Unit* unit, uint16_t offset) {
    uint32_t value = 0;
    SimReadMemory(board(), FarToLinear(FarAdd(unit->deviceBlock, offset)), &value, sizeof value);
    return value;
  }
  void PutJ11(uint32_t offset, const std::string& bytes) {
    SimWriteMemory(board(), J11_MEMORY_BASE + offset, bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  std::string GetJ11(uint32_t offset, uint32_t count) {
    std::string bytes(count, 0);
    SimReadMemory(board(), J11_MEMORY_BASE + offset, bytes.data(), count);
    return bytes;
  }
  // Deletes a unit now (as the exit path does) instead of at the end.
  void Delete(Unit* unit) {
    for (auto it = units_.begin(); it != units_.end(); ++it) {
      if (*it == unit) {
        units_.erase(it);
        break;
      }
    }
    unit->controller->type->Delete(unit);
  }

  TempDir dir;
  std::vector<FrameNotice> notices;
  std::vector<BoardEvent> lastEvents;
  std::string errorPosition;

 private:
  static void UnitStatusChanged(Unit* unit) { current_->notices.push_back({FrameNotice::NOTICE_UNIT_STATUS, unit, 0, "", ""}); }
  static void TapeDismounted(uint32_t ask, Unit* unit) {
    current_->notices.push_back({FrameNotice::NOTICE_TAPE_DISMOUNT, unit, ask, "", ""});
  }
  static void ShowExitFailure(const char* text, const char* title) {
    current_->notices.push_back({FrameNotice::NOTICE_EXIT_FAILURE, nullptr, 0, text, title ? title : ""});
  }
  static constexpr StorageFrameOps kRecorder = {UnitStatusChanged, TapeDismounted, ShowExitFailure};
  static inline RoadTest* current_ = nullptr;

  SimTestBoard sim_;
  const StorageFrameOps* saved_;
  std::vector<Unit*> units_;
  int lines_ = 0;
  uint32_t raised_ = 0;
};

// While it lives, an image file read holds the request thread that makes it,
// and with it the unit, until Release: a slow file or drive, made
// deterministic. The held request must be answered before it goes.
class HeldReads {
 public:
  HeldReads() : saved_(gImageFiles), files_(kImageFiles) {
    files_.ReadAt = Read;
    held_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    goes_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    gImageFiles = &files_;
  }
  ~HeldReads() {
    Release();
    gImageFiles = saved_;
    CloseHandle(held_);
    CloseHandle(goes_);
  }
  // Whether a read began within the hang limit.
  bool WaitHeld() { return WaitForSingleObject(held_, HANG_WAIT_MS) == WAIT_OBJECT_0; }
  void Release() { SetEvent(goes_); }

  // Whether the call returned within the hang limit while the read was held
  // (it runs on a thread of its own, so that a call that waits for the
  // request does not stop the test); the read is released after it either
  // way.
  bool ReturnsWhileHeld(const std::function<void()>& call) {
    HANDLE returned = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::thread caller([&] {
      call();
      SetEvent(returned);
    });
    const bool inTime = WaitForSingleObject(returned, HANG_WAIT_MS) == WAIT_OBJECT_0;
    Release();
    caller.join();
    CloseHandle(returned);
    return inTime;
  }

 private:
  static inline HANDLE held_, goes_;
  static bool Read(ImageFile* file, uint64_t offset, void* buffer, uint32_t count, uint32_t* moved,
                   uint32_t* error) {
    SetEvent(held_);
    WaitForSingleObject(goes_, INFINITE);
    return kImageFiles.ReadAt(file, offset, buffer, count, moved, error);
  }

  const ImageFileOps* saved_;
  ImageFileOps files_;
};
