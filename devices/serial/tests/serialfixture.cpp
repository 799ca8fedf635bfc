/*
 * Plays the PDP-11 and its x86 firmware for serial units on a simulated board, so a test drives a
 * unit through memory, rings and requests. SetUp opens the board before any unit exists; Make then
 * creates a unit, writes its device block and channel headers into board memory and starts it.
 * From there Output and TakeInput move bytes through the rings and raise the matching requests for
 * the unit's physical index. The header helpers work from unit->deviceBlock, which LayOut sets, so
 * they need a laid out unit. TearDown ends the request threads before the units and the board go.
 */
#include "devices/serial/tests/serialfixture.h"

#include <cstring>

#include "core/board/boarddriver.h"
#include "core/board/boardmemory.h"
#include "core/config/settings.h"
#include "core/framework/devicetable.h"
#include "core/framework/requests.h"
#include "core/framework/requestthread.h"
#include "core/util/memory.h"
#include "devices/serial/serialtypes.h"
#include "sim/board/simstate.h"
#include "testsupport/boardroad.h"
#include "testsupport/unitfixture.h"

// The test programs' device-type table: the pipe and printer types.
DeviceType* const gDeviceTypeTable[] = {&gCharPipeType, &gLptType, nullptr};

namespace {

// Physical unit 2, for example, gets segment 0x3000 + 2 * 0x400 = 0x3800.
constexpr uint16_t BLOCK_SEGMENT = 0x3000;  // one area per unit from here
constexpr uint16_t AREA_SEGMENTS = 0x400;   // 16 KB
// Offsets within a unit's area, whose device block is at 0. The three rings follow from 0x100, so
// a ring size of up to 5376 bytes (16128 / 3) stays inside the 16 KB.
constexpr uint16_t OUTPUT_HEADER = 0x20, INPUT_HEADER = 0x40, RINGS = 0x100;

// The upper half of the far pointer is the segment; it means nothing until LayOut has set
// deviceBlock.
uint16_t SegmentOf(Unit* unit) { return static_cast<uint16_t>(unit->deviceBlock >> 16); }

}  // namespace

void SerialLineTest::SetUp() {
  gRequestThreadBody = GuardedRequestThreadBody;
  sim_ = new SimTestBoard(SimDefaultScenario(2), "Serial");
  ASSERT_NE(OpenBoard(sim_->name().c_str()), INVALID_HANDLE_VALUE);
  SetTestBoardName(sim_->name().c_str());
}

void SerialLineTest::TearDown() {
  // The request threads end with the board (a request still queued is
  // dropped with them), then the units go as at exit.
  CloseBoardAndEndRequestThreads();
  DeleteAllUnits();
  for (DeviceType* type : {&gCharPipeType, &gLptType}) DeleteUnitsOf(type);
  delete sim_;
  SetTestBoardName(nullptr);
}

Unit* SerialLineTest::Create(DeviceType* type, const std::string& line) {
  return CreateFromLine(type, line);
}

// With a ring size of 256 the output ring is at 0x100, the input ring at 0x200 and the status ring
// at 0x300. The output header gets 0 in place of a status ring.
void SerialLineTest::LayOut(Unit* unit, uint16_t ringSize, const LineSettings& settings) {
  uint16_t segment = static_cast<uint16_t>(BLOCK_SEGMENT + AREA_SEGMENTS * unit->physicalIndex);
  FarPointer block = MakeFarPointer(segment, 0);
  FarPointer output = MakeFarPointer(segment, OUTPUT_HEADER), input = MakeFarPointer(segment, INPUT_HEADER);
  uint16_t ring = RINGS;
  SimWriteChannelHeader(board(), output, MakeFarPointer(segment, ring), ringSize, 0);
  SimWriteChannelHeader(board(), input, MakeFarPointer(segment, static_cast<uint16_t>(ring + ringSize)), ringSize,
                        MakeFarPointer(segment, static_cast<uint16_t>(ring + 2 * ringSize)));
  uint8_t bytes[8] = {};
  memcpy(bytes + DEVICE_BLOCK_OUTPUT_CHANNEL, &output, 4);
  memcpy(bytes + DEVICE_BLOCK_INPUT_CHANNEL, &input, 4);
  SimWriteMemory(board(), FarToLinear(block), bytes, sizeof bytes);
  unit->deviceBlock = block;
  unit->x86DeviceId = static_cast<uint16_t>(unit->physicalIndex + 1);
  // Must come after deviceBlock is set, since SetLine finds the output header through it.
  SetLine(unit, settings);
}

// The layout and the line settings are in board memory before Start runs, so Start can already
// read them.
Unit* SerialLineTest::Make(DeviceType* type, const std::string& line, uint16_t ringSize,
                           const LineSettings& settings) {
  Unit* unit = CreateFromLine(type, line);
  LayOut(unit, ringSize, settings);
  type->Start(unit);
  // Drain passes this count on as the number of request threads, so a unit started in some other
  // way is not included in it.
  requestThreads_++;  // one each
  return unit;
}

// Create is handed only the type, so the reader is set up first and stays alive through Start. The
// unit is laid out as well, so that an error raised only in Start is reached.
HookCall SerialLineTest::MakeFails(DeviceType* type, const std::string& line) {
  return ExpectHook([&] {
    DeviceLine reader(line);
    Unit* unit = type->Create(type);
    LayOut(unit, 256, {});
    type->Start(unit);
  });
}

FarPointer SerialLineTest::OutputHeader(Unit* unit) const { return MakeFarPointer(SegmentOf(unit), OUTPUT_HEADER); }
FarPointer SerialLineTest::InputHeader(Unit* unit) const { return MakeFarPointer(SegmentOf(unit), INPUT_HEADER); }

// Writes three separate fields and leaves the rest of the header alone, so settings can change
// while bytes are in the ring.
void SerialLineTest::SetLine(Unit* unit, const LineSettings& settings) {
  FarPointer header = OutputHeader(unit);
  SimWriteMemory(board(), FarToLinear(FarAdd(header, offsetof(ChannelHeader, lineSpeed))), &settings.speed, 4);
  SimWriteMemory(board(), FarToLinear(FarAdd(header, offsetof(ChannelHeader, lineParameters))), &settings.parameters,
                 2);
  SimWriteMemory(board(), FarToLinear(FarAdd(header, offsetof(ChannelHeader, modem))), &settings.modem, 2);
}

uint32_t SerialLineTest::OutputWaiting(Unit* unit) {
  ChannelHeader h = {};
  SimReadMemory(board(), FarToLinear(OutputHeader(unit)), &h, sizeof h);
  // Adding the size first keeps the difference from going negative after a wrap: size 256, put 10
  // and get 250 give 16. A header with size 0 counts as empty and avoids a division by zero.
  return h.size ? (h.put + h.size - h.get) % h.size : 0;
}

uint16_t SerialLineTest::InputModemWord(Unit* unit) {
  uint16_t word = 0;
  SimReadMemory(board(), FarToLinear(FarAdd(InputHeader(unit), offsetof(ChannelHeader, modem))), &word, 2);
  return word;
}

void SerialLineTest::Request(Unit* unit, uint16_t code, uint32_t argument) {
  ASSERT_TRUE(SimRaiseRequest(board(), {unit->physicalIndex, code, argument}));
}

// Text longer than the free room needs a host that empties the ring, because the loop runs until
// the last byte is in. A request is raised only after bytes were put.
void SerialLineTest::Output(Unit* unit, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    uint32_t put = SimRingPut(board(), OutputHeader(unit), bytes.data() + done,
                              static_cast<uint32_t>(bytes.size() - done));
    if (put) {
      done += put;
      Request(unit, REQUEST_LINE_OUTPUT);
    } else {
      Sleep(1);
    }
  }
}

// Makes a single take of at most 1024 bytes, so an empty result means nothing was there at that
// moment. An empty take is not announced.
std::string SerialLineTest::TakeInput(Unit* unit, std::string* statuses, bool announce) {
  char bytes[1024];
  uint8_t status[1024];
  uint32_t n = SimRingTake(board(), InputHeader(unit), bytes, status, sizeof bytes);
  if (n && announce) Request(unit, REQUEST_LINE_INPUT);
  if (statuses) statuses->append(reinterpret_cast<char*>(status), n);
  return std::string(bytes, n);
}

bool SerialLineTest::WaitFor(const std::function<bool()>& condition, uint32_t waitMs) {
  return WaitForCondition(condition, waitMs);
}

void SerialLineTest::Drain() {
  EXPECT_TRUE(WaitForBoardDrained(board(), requestThreads_));
}
