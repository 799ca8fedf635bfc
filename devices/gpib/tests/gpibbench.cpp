/*
 * Stands in for the board and the platform around one GPIB unit, so that its commands run against
 * the bus model on the test's own thread. A command travels from Raise, which lays the block and
 * parameter words in a paged memory, through GpibServeRequest, and then through one notification
 * pass per callback the model made, until Settle finds none left. Events, monitor records and
 * callbacks pile up in lists under one lock, and the tests take them out. SetUp must come first:
 * the callback reaches the unit through a global pointer.
 */
#include "devices/gpib/tests/gpibbench.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "core/board/boardmemory.h"
#include "core/board/packets.h"
#include "core/framework/requests.h"
#include "core/util/memory.h"
#include "devices/gpib/gpibcalls.h"

namespace {

// Guards the memory and the three lists below. It is not recursive, so code that holds it must not
// call BoardReadMemory, BoardWriteMemory or another function here that takes it.
std::mutex gBenchLock;
// Board memory in pages, made zero at their first use: the sweeps write and
// read it a great deal.
constexpr BoardAddress PAGE = 4096;
// Keyed by the page's first address. A new key comes with an empty vector, which EachPiece sizes,
// so memory never written reads as zeros.
std::map<BoardAddress, std::vector<uint8_t>> gMemory;
std::vector<BenchEvent> gEvents;
std::vector<std::string> gMonitor;
std::vector<GpibNotification> gCallbacks;
GpibUnit* gBenchUnit;  // the unit the model's callbacks are for

void* Resolve(const char* name, uint32_t* error) {
  void* address = SimGpibExport(name);
  if (!address) *error = 127;
  return address;
}

}  // namespace

// ---- The board access library's calls, on the bench's memory ----

// Calls move(page bytes, offset in the buffer, size) for each piece of the
// range within one page.
template <typename Move>
void EachPiece(BoardAddress address, uint32_t count, Move move) {
  // Four bytes at 0x30FFE go as two pieces: k 0 with offset 0xFFE and size 2, then k 2 at the
  // start of page 0x31000 with size 2. A count of 0 moves nothing. The caller holds the lock.
  for (uint32_t k = 0; k < count;) {
    const BoardAddress at = address + k, offset = at % PAGE;
    const uint32_t n = std::min<uint32_t>(count - k, PAGE - offset);
    std::vector<uint8_t>& page = gMemory[at - offset];
    if (page.empty()) page.resize(PAGE);
    move(page.data() + offset, k, n);
    k += n;
  }
}

bool BoardReadMemory(BoardAddress address, void* buffer, uint32_t count) {
  std::lock_guard<std::mutex> hold(gBenchLock);
  uint8_t* out = static_cast<uint8_t*>(buffer);
  EachPiece(address, count, [&](const uint8_t* page, uint32_t k, uint32_t n) { memcpy(out + k, page, n); });
  return true;
}

bool BoardWriteMemory(BoardAddress address, const void* data, uint32_t count) {
  std::lock_guard<std::mutex> hold(gBenchLock);
  const uint8_t* in = static_cast<const uint8_t*>(data);
  EachPiece(address, count, [&](uint8_t* page, uint32_t k, uint32_t n) { memcpy(page, in + k, n); });
  return true;
}

uint16_t BoardReadWord(FarPointer pointer) {
  uint16_t v = 0;
  BoardReadMemory(FarToLinear(pointer), &v, 2);
  return v;
}

uint32_t BoardReadLong(FarPointer pointer) {
  uint32_t v = 0;
  BoardReadMemory(FarToLinear(pointer), &v, 4);
  return v;
}

void BoardWriteWord(FarPointer pointer, uint16_t value) { BoardWriteMemory(FarToLinear(pointer), &value, 2); }

bool ReadBlockPacket(FarPointer packet, BlockPacket* out) {
  return BoardReadMemory(FarToLinear(packet), out, sizeof *out);
}

bool WriteBlockPacket(FarPointer packet, const BlockPacket* in) {
  return BoardWriteMemory(FarToLinear(packet), in, sizeof *in);
}

bool PostEvent(Unit*, uint16_t code, uint32_t value) {
  std::lock_guard<std::mutex> hold(gBenchLock);
  gEvents.push_back({code, value});
  return true;
}

// ---- The platform edge, played ----

void GpibMonitorSend(GpibUnit*, const uint8_t* record, uint32_t size) {
  std::lock_guard<std::mutex> hold(gBenchLock);
  // Built with its size, since a record may hold zero bytes.
  gMonitor.emplace_back(reinterpret_cast<const char*>(record), size);
}

int NI_CALL GpibNotifyCallback(int, int ibsta, int iberr, long ibcntl, void* refData) {
  std::lock_guard<std::mutex> hold(gBenchLock);
  // The return value 0 tells the driver not to arm the notification again, and the unit's mask is
  // cleared to agree with it. The pass itself is left to Settle.
  gBenchUnit->armedMask = 0;
  gCallbacks.push_back(GpibReport(ibsta, iberr, ibcntl, refData));
  return 0;
}

// ---- The bench ----

uint32_t BenchMappedAnswer(int32_t iberr, uint16_t c) {
  // The low half is the block's status and the high half its error word: NI_ENOL gives status 7
  // and error 12, and NI_EARG with c 12 gives 0x000C000B, status 11 and error 12. Errors not
  // listed count as done, with error 0.
  switch (iberr) {
    case NI_ECIC: return 0x00080008;
    case NI_ENOL: return 0x000C0007;
    case NI_EARG: return c * 0x10000u + 0x0B;
    case NI_EABO: return 0x0004000D;
    case NI_EBUS: return 0x0006000C;
    case NI_ETAB: return 0x0003000B;
    default: return 0x00000001;
  }
}

void BenchMemoryReset() {
  std::lock_guard<std::mutex> hold(gBenchLock);
  gMemory.clear();
  gEvents.clear();
  gMonitor.clear();
  gCallbacks.clear();
}

void BenchWrite(BoardAddress at, const void* data, uint32_t count) { BoardWriteMemory(at, data, count); }

std::string BenchRead(BoardAddress at, uint32_t count) {
  std::string bytes(count, '\0');
  BoardReadMemory(at, bytes.data(), count);
  return bytes;
}

uint16_t BenchWord(BoardAddress at) {
  uint16_t v = 0;
  BoardReadMemory(at, &v, 2);
  return v;
}

std::vector<BenchEvent> BenchTakeEvents() {
  std::lock_guard<std::mutex> hold(gBenchLock);
  std::vector<BenchEvent> events;
  events.swap(gEvents);
  return events;
}

uint32_t BenchCallbacks() {
  std::lock_guard<std::mutex> hold(gBenchLock);
  return static_cast<uint32_t>(gCallbacks.size());
}

GpibNotification BenchCallback(uint32_t index) {
  std::lock_guard<std::mutex> hold(gBenchLock);
  return gCallbacks.at(index);
}

std::vector<std::string> BenchTakeMonitor() {
  std::lock_guard<std::mutex> hold(gBenchLock);
  std::vector<std::string> records;
  records.swap(gMonitor);
  return records;
}

void GpibBench::SetUp() {
  SimGpibReset();
  SimGpibSetBoard(0, true, 0);
  GpibSetResolver(Resolve);
  BenchMemoryReset();
  g = AllocateRecord<GpibUnit>();
  gBenchUnit = g;
  g->pipeWriteTime = 1000;
  g->pp2 = 1;
  g->timing = 1;
  g->spollTimeout = 11;
  g->unit = &unit;
  unit.privateRecord = g;
  g->deviceBlock = BLOCK;
  const uint32_t area = AREA;
  BenchWrite(FarToLinear(FarAdd(BLOCK, GPIB_BLOCK_STATUS_AREA)), &area, 4);
  g->statusArea = area;
  // Status 0 would mean a command in progress; the unit starts with none.
  g->packet.status = 1;
}

void GpibBench::TearDown() {
  // Let the model fall quiet before the record goes: a late callback would write to it through
  // gBenchUnit.
  SimGpibQuiet(5000);
  FreeMemory(g);
}

void GpibBench::Request(uint16_t code, uint32_t argument) {
  GpibServeRequest(g, code, argument);
  Settle();
}

void GpibBench::Settle() {
  // A pass can lead to a further callback, so the count is compared again after each one. The
  // bound turns an endless exchange into a test failure instead of a hang.
  for (int round = 0; round < 100; round++) {
    SimGpibQuiet(5000);
    if (BenchCallbacks() == handled) return;
    GpibNotifyPass(g, BenchCallback(handled++));
  }
  ADD_FAILURE() << "the unit did not settle";
}

FarPointer GpibBench::Raise(uint16_t command, std::vector<uint16_t> parameters, BoardAddress buffer,
                            uint32_t count) {
  // Successive blocks lie 0x20 apart, and the 257th takes the first one's address again.
  lastBlock = MakeFarPointer(0x3000, static_cast<uint16_t>(0x20 * (blocks++ % 256)));
  BlockPacket p{};
  p.function = command;
  p.buffer = buffer;
  p.count = count;
  // A value no test expects, so that a done count of 0 read back was really written.
  p.done = 0xDEAD;
  BenchWrite(FarToLinear(lastBlock), &p, sizeof p);
  const uint16_t n = static_cast<uint16_t>(parameters.size());
  BenchWrite(FarToLinear(BLOCK), &n, 2);
  for (uint16_t i = 0; i < n; i++) BenchWrite(FarToLinear(FarAdd(BLOCK, 2 + 2 * i)), &parameters[i], 2);
  return lastBlock;
}

BlockPacket GpibBench::Execute(uint16_t command, std::vector<uint16_t> parameters, BoardAddress buffer,
                               uint32_t count) {
  Request(REQUEST_GPIB_EXECUTE, Raise(command, parameters, buffer, count));
  BlockPacket back{};
  BoardReadMemory(FarToLinear(lastBlock), &back, sizeof back);
  return back;
}

void GpibBench::TakeCharge() {
  Execute(C_INI);
  Execute(C_STS, {Parameter(P_IML, 0x25), Parameter(P_PAD, 0)});
  // What the set-up itself produced is dropped. The model's list of calls is kept, so tests that
  // need only their own calls take a mark first.
  BenchTakeEvents();
  BenchTakeMonitor();
}

bool GpibBench::Called(const std::string& call) const {
  const std::vector<std::string> calls = SimGpibCalls();
  return std::find(calls.begin(), calls.end(), call) != calls.end();
}

std::vector<std::string> GpibBench::CallsSince(size_t mark) const {
  const std::vector<std::string> calls = SimGpibCalls();
  return std::vector<std::string>(calls.begin() + static_cast<long>(std::min(mark, calls.size())), calls.end());
}
