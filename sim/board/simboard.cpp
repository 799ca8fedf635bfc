// The simulated boards of the process: creation, memory, and the calls the
// firmware model and the tests make.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "core/util/strings.h"
#include "sim/board/simstate.h"

namespace {

// Keeps the process's simulated boards and gives tests and the firmware model access to their
// memory, request queues, rings and logs. The registry's lock guards the list and the factory,
// while each board's own lock guards its state. Requests go to the queue of the thread bound to a
// unit, and condition variables wake whoever waits for them. Most outward calls take the board's
// lock themselves; SimMemoryCopy and the wake functions leave that to the caller. A board is
// listed once its memories are mapped, and leaves the list before they are unmapped.
struct Registry {
  SimLock lock;
  std::vector<std::shared_ptr<SimBoard>> boards;
  SimBoardFactory factory = nullptr;
};
Registry gRegistry;

constexpr uint32_t KB = 1024;

// Returns the first problem found as text, or an empty string when the scenario can be used.
// Memory sizes go in steps of 64 KB: 640 passes, 100 does not (100 % 64 = 36).
std::string CheckScenario(const char* name, const SimScenario& s) {
  auto memoryOk = [](uint32_t kb) { return kb >= 64 && kb <= 4096 && kb % 64 == 0; };
  // A name as long as the field is refused too, since the terminating zero needs the last byte.
  if (!name || !name[0] || strlen(name) >= sizeof(SimBoard::name)) return "board name empty or too long";
  if (!memoryOk(s.x86MemoryKb)) return "x86 memory of " + std::to_string(s.x86MemoryKb) + " KB: not 64 to 4096 in steps of 64";
  if (!memoryOk(s.j11MemoryKb)) return "J11 memory of " + std::to_string(s.j11MemoryKb) + " KB: not 64 to 4096 in steps of 64";
  // At least 1 KB is required because SimMemoryCopy takes offsets modulo this size.
  if (s.indirectKb < 1 || s.indirectKb > 4096) return "indirect memory of " + std::to_string(s.indirectKb) + " KB: not 1 to 4096";
  if (s.injectionCount > SIM_MAX_INJECTIONS) return "more than " + std::to_string(SIM_MAX_INJECTIONS) + " injections";
  return "";
}

// Runs done with the board's lock held, so the predicate reads the board directly. The result is
// the predicate's last value: a condition met just as the time runs out still counts as true.
template <typename Predicate>
bool WaitFor(SimBoard* board, uint32_t timeoutMs, Predicate done) {
  std::unique_lock<SimLock> hold(board->lock);
  if (done()) return true;
  board->changed.spin(hold);
  return board->changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), done);
}

// Queues the request to the thread bound to its unit (false when none);
// with once, not when the same request already waits there untaken.
bool QueueToBinding(SimBoard* board, const UnitRequest& request, bool once) {
  std::lock_guard<SimLock> hold(board->lock);
  auto binding = board->bindings.find(request.physicalUnit);
  // The binding is looked up under the same lock as the push, so the unit cannot be bound to
  // another thread in between.
  if (binding == board->bindings.end()) return false;
  std::deque<UnitRequest>& queue = board->queues[binding->second.threadIndex];
  if (once && std::any_of(queue.begin(), queue.end(), [&](const UnitRequest& waiting) {
        return waiting.physicalUnit == request.physicalUnit && waiting.code == request.code &&
               waiting.argument == request.argument;
      })) {
    // The waiting copy serves for this one too, so the caller is told it is queued; nothing new
    // was added, so nobody is woken.
    return true;
  }
  queue.push_back(request);
  SimWakeRequestWaits(board, binding->second.threadIndex);
  return true;
}

}  // namespace

// Gives a scenario that passes CheckScenario as it stands, for callers to adjust before
// SimCreateBoard. For PCI kinds the address fields carry slot and bus, for the others the port
// addresses 0x300 and 0x340.
SimScenario SimDefaultScenario(uint16_t kind) {
  SimScenario s{};
  s.info.kind = kind;
  s.info.interrupt = 10;
  if (IsPciBoardKind(kind) || kind == BOARD_KIND_PCI_NO_EEPROM) {
    s.info.boardType = 0x00050003;  // hardware type 5, firmware revision 3
    s.info.ioAddress = 4;           // PCI slot
    s.info.umrAddress = 1;          // PCI bus
    s.info.serialNumber = 0x00012345;
  } else {
    s.info.boardType = 0x00000002;
    s.info.ioAddress = 0x300;
    s.info.umrAddress = 0x340;
  }
  s.x86MemoryKb = 512;
  s.j11MemoryKb = 4096;
  s.indirectKb = 64;
  s.logCalls = true;
  return s;
}

// The registry owns the board; the returned pointer is good until SimDestroyBoard, or longer while
// someone holds the shared pointer. On failure the result is null and nothing is registered.
SimBoard* SimCreateBoard(const char* name, const SimScenario& scenario, std::string* error) {
  std::string problem = CheckScenario(name, scenario);
  if (!problem.empty()) {
    *error = problem;
    return nullptr;
  }
  // Held from the name check to the insertion, so that two creations under one name, compared
  // without case, cannot both succeed.
  std::lock_guard<SimLock> hold(gRegistry.lock);
  for (auto& board : gRegistry.boards) {
    if (CompareNoCase(board->name, name) == 0) {
      *error = std::string("a board named ") + name + " exists";
      return nullptr;
    }
  }
  auto board = std::make_shared<SimBoard>();
  CopyText(board->name, sizeof board->name, name);
  board->scenario = scenario;
  board->info = scenario.info;
  // Copied, so that SimInject and SimClearInjections change the board's own list and not the
  // scenario's.
  board->injections.assign(scenario.injections, scenario.injections + scenario.injectionCount);
  board->indirect.assign(static_cast<size_t>(scenario.indirectKb) * KB, 0);
  if (!SimMemoryMap(&board->x86, scenario.x86MemoryKb * KB, error)) return nullptr;
  if (!SimMemoryMap(&board->j11, scenario.j11MemoryKb * KB, error)) {
    // The board is not registered yet, so SimDestroyBoard could not find it; the first mapping has
    // to be undone here.
    SimMemoryUnmap(&board->x86);
    return nullptr;
  }
  gRegistry.boards.push_back(board);
  return board.get();
}

void SimDestroyBoard(SimBoard* board) {
  // Keeps the board alive after it leaves the list. Declared before the lock guard on the board
  // below, it is released after that guard, so the lock still exists when it is unlocked.
  std::shared_ptr<SimBoard> keep;
  {
    std::lock_guard<SimLock> hold(gRegistry.lock);
    for (auto it = gRegistry.boards.begin(); it != gRegistry.boards.end(); ++it) {
      // The pointer is just compared here, so a board already destroyed is not found and the call
      // does nothing.
      if (it->get() == board) {
        keep = *it;
        gRegistry.boards.erase(it);
        break;
      }
    }
  }
  if (!keep) return;
  SimUnwatchBoard(board);
  const SimFirmware& firmware = board->scenario.firmware;
  // Called without the board's lock, since the firmware may be inside a call that needs it, and
  // before the memories it works on are unmapped.
  if (firmware.Stop) firmware.Stop(board, firmware.context);
  std::lock_guard<SimLock> hold(board->lock);
  // From here on SimMemoryCopy and SimSpaceBase refuse the board. That keeps holders of a shared
  // pointer off the unmapped memory, and off a modulo by the indirect memory's size, which becomes
  // 0 below.
  board->destroyed = true;
  board->session++;
  board->mainHandle = 0;
  SimMemoryUnmap(&board->x86);
  SimMemoryUnmap(&board->j11);
  board->indirect.clear();
  // Waits woken here need the lock to go on, so they see the finished state and not a
  // half-destroyed board.
  SimWakeAllWaits(board);
}

std::shared_ptr<SimBoard> SimBoardShared(const char* name, bool create) {
  SimBoardFactory factory;
  {
    std::lock_guard<SimLock> hold(gRegistry.lock);
    for (auto& board : gRegistry.boards) {
      if (CompareNoCase(board->name, name) == 0) return board;
    }
    // Copied so that the factory can be called after the lock is released.
    factory = gRegistry.factory;
  }
  // The factory creates the board through SimCreateBoard, which takes the
  // registry's lock itself.
  if (!create || !factory || !factory(name)) return nullptr;
  // Looks again without creating, which ends the recursion: a factory that reported success but
  // made no board of this name gives null.
  return SimBoardShared(name, false);
}

void SimSetBoardFactory(SimBoardFactory factory) {
  std::lock_guard<SimLock> hold(gRegistry.lock);
  gRegistry.factory = factory;
}

// The shared pointer is dropped at once, so the result does not keep the board alive.
SimBoard* SimFindBoard(const char* name) { return SimBoardShared(name).get(); }

const char* SimBoardName(const SimBoard* board) { return board->name; }

// Call with the board's lock held. It wakes the waits of this one thread as well as those on the
// general condition, which WaitFor uses. The lookup by find adds no entry for a thread that has
// none.
void SimWakeRequestWaits(SimBoard* board, uint16_t threadIndex) {
  auto ready = board->requestReady.find(threadIndex);
  if (ready != board->requestReady.end()) ready->second.notify_all();
  board->changed.notify_all();
}

void SimWakeAllWaits(SimBoard* board) {
  for (auto& ready : board->requestReady) ready.second.notify_all();
  board->changed.notify_all();
}

// Call with the board's lock held. The checks come before the first byte is moved, so a refused
// copy leaves both sides unchanged.
bool SimMemoryCopy(SimBoard* board, BoardAddress address, void* buffer, uint32_t count, bool write) {
  uint32_t space = BoardSpaceOf(address);
  uint32_t offset = address & BOARD_OFFSET_MASK;
  if (board->destroyed || space == BOARD_SPACE_INVALID) return false;
  // The sum is taken in 64 bits: offset 0x10 with count 0xFFFFFFF8 would wrap to 8 in 32 bits and
  // pass.
  if (offset + static_cast<uint64_t>(count) > BOARD_SPACE_SIZE) return false;
  uint8_t* bytes = static_cast<uint8_t*>(buffer);
  if (space == BOARD_SPACE_INDIRECT) {
    size_t size = board->indirect.size();
    // Indirect memory repeats at its size, so a copy across the end goes on at the start. With 64
    // KB, 4 bytes at offset 0xFFFE are copied as 2 at 0xFFFE and 2 at 0.
    while (count > 0) {
      size_t at = offset % size;
      uint32_t n = size - at < count ? static_cast<uint32_t>(size - at) : count;
      if (write) memcpy(&board->indirect[at], bytes, n);
      else memcpy(bytes, &board->indirect[at], n);
      bytes += n;
      offset += n;
      count -= n;
    }
    return true;
  }
  // The 4 MB mapping repeats the memory: any offset reaches it.
  uint8_t* memory = (space == BOARD_SPACE_X86 ? board->x86.base : board->j11.base) + offset;
  if (write) {
    memcpy(memory, bytes, count);
    for (const SimStuckBits& stuck : board->stuck) {
      // The first comparison keeps the subtraction from wrapping. The masked bits then take the
      // stuck value: mask 0x0F and value 0x05 turn a written 0xA3 into 0xA5. Where entries
      // overlap, the later one wins.
      if (stuck.address >= address && stuck.address - address < count) {
        uint8_t* byte = memory + (stuck.address - address);
        *byte = static_cast<uint8_t>((*byte & ~stuck.mask) | (stuck.value & stuck.mask));
      }
    }
  } else {
    memcpy(bytes, memory, count);
  }
  return true;
}

bool SimReadMemory(SimBoard* board, BoardAddress address, void* buffer, uint32_t count) {
  std::lock_guard<SimLock> hold(board->lock);
  return SimMemoryCopy(board, address, buffer, count, false);
}

bool SimWriteMemory(SimBoard* board, BoardAddress address, const void* data, uint32_t count) {
  std::lock_guard<SimLock> hold(board->lock);
  // The const_cast is sound because a write just reads from the buffer.
  return SimMemoryCopy(board, address, const_cast<void*>(data), count, true);
}

// Accesses through the returned pointer bypass the board's lock and the stuck bits, and the
// pointer is valid until SimDestroyBoard unmaps the memory. Indirect memory has no such base and
// gives null.
uint8_t* SimSpaceBase(SimBoard* board, uint32_t space) {
  std::lock_guard<SimLock> hold(board->lock);
  if (board->destroyed) return nullptr;
  if (space == BOARD_SPACE_X86) return board->x86.base;
  if (space == BOARD_SPACE_J11) return board->j11.base;
  return nullptr;
}

bool SimRaiseRequest(SimBoard* board, const UnitRequest& request) { return QueueToBinding(board, request, false); }

bool SimRaiseNotice(SimBoard* board, const UnitRequest& request) { return QueueToBinding(board, request, true); }

// Goes past the bindings: the request is queued for the thread even when no unit is bound to it.
void SimRaiseRequestTo(SimBoard* board, uint16_t threadIndex, const UnitRequest& request) {
  std::lock_guard<SimLock> hold(board->lock);
  board->queues[threadIndex].push_back(request);
  SimWakeRequestWaits(board, threadIndex);
}

// Either output may be null; when the unit is not bound, both are left untouched.
bool SimBinding(SimBoard* board, uint16_t physicalUnit, uint16_t* threadIndex, uint32_t* bindFlag) {
  std::lock_guard<SimLock> hold(board->lock);
  auto binding = board->bindings.find(physicalUnit);
  if (binding == board->bindings.end()) return false;
  if (threadIndex) *threadIndex = binding->second.threadIndex;
  if (bindFlag) *bindFlag = binding->second.bindFlag;
  return true;
}

bool SimWaitForWaiters(SimBoard* board, uint32_t count, uint32_t timeoutMs) {
  return WaitFor(board, timeoutMs, [&] { return board->waiters >= count; });
}

bool SimWaitServed(SimBoard* board, uint16_t physicalUnit, uint32_t timeoutMs) {
  return WaitFor(board, timeoutMs, [&] {
    auto binding = board->bindings.find(physicalUnit);
    if (binding == board->bindings.end()) return false;
    uint16_t thread = binding->second.threadIndex;
    // An empty queue alone would not do, since the thread may still be working on the request it
    // took; a waiter on that thread shows it has come back for more.
    return board->queues[thread].empty() && board->waitersOn[thread] > 0;
  });
}

// Copies and clears under one lock, so an event added meanwhile is neither lost nor returned
// twice.
std::vector<BoardEvent> SimTakeEvents(SimBoard* board) {
  std::lock_guard<SimLock> hold(board->lock);
  std::vector<BoardEvent> events(board->events.begin(), board->events.end());
  board->events.clear();
  return events;
}

// Counts the events not yet taken and leaves them in place for SimTakeEvents.
bool SimWaitEvents(SimBoard* board, size_t count, uint32_t timeoutMs) {
  return WaitFor(board, timeoutMs, [&] { return board->events.size() >= count; });
}

void SimWriteChannelHeader(SimBoard* board, FarPointer header, FarPointer ring, uint16_t size,
                           FarPointer statusRing) {
  ChannelHeader h{};
  h.size = size;
  h.dataRing = ring;
  h.statusRing = statusRing;
  SimWriteMemory(board, FarToLinear(header), &h, sizeof h);
}

// The lock covers both loading the ring and writing to it, so the loaded state is still current
// when it is used. A header that cannot be loaded gives 0.
uint32_t SimRingPut(SimBoard* board, FarPointer header, const void* data, uint32_t count) {
  std::lock_guard<SimLock> hold(board->lock);
  SimRing ring;
  if (!SimRingLoad(board, header, &ring)) return 0;
  return SimRingPutLocked(board, &ring, static_cast<const uint8_t*>(data), count);
}

uint32_t SimRingTake(SimBoard* board, FarPointer header, void* data, uint8_t* status, uint32_t max) {
  std::lock_guard<SimLock> hold(board->lock);
  SimRing ring;
  if (!SimRingLoad(board, header, &ring)) return 0;
  return SimRingTakeLocked(board, &ring, static_cast<uint8_t*>(data), status, max);
}

// Carries out one command the host left in the block. False means there was nothing to do, or the
// block could not be read.
bool SimServeIndirect(SimBoard* board, FarPointer block) {
  std::lock_guard<SimLock> hold(board->lock);
  IndirectAccessBlock b;
  BoardAddress at = FarToLinear(block);
  if (!SimMemoryCopy(board, at, &b, sizeof b, false) || b.command == INDIRECT_IDLE) return false;
  // The mask clears bit 0 and keeps the address below 4 MB: 0x400005 becomes 0x000004, a whole
  // word.
  BoardAddress word = INDIRECT_BASE | (b.address & 0x3FFFFE);
  if (b.command == INDIRECT_READ) SimMemoryCopy(board, word, &b.data, sizeof b.data, false);
  else if (b.command == INDIRECT_WRITE) SimMemoryCopy(board, word, &b.data, sizeof b.data, true);
  // Data first, then the command word the host polls.
  SimMemoryCopy(board, at + offsetof(IndirectAccessBlock, data), &b.data, sizeof b.data, true);
  uint16_t idle = INDIRECT_IDLE;
  SimMemoryCopy(board, at, &idle, sizeof idle, true);
  return true;
}

void SimRaiseInterrupt(SimBoard* board) {
  std::lock_guard<SimLock> hold(board->lock);
  board->info.interruptCount++;
}

void SimSetFault(SimBoard* board, uint32_t fault) {
  std::lock_guard<SimLock> hold(board->lock);
  board->info.fault = fault;
}

// The entry is added first; writing the byte back with its own value then makes the stuck bits
// show at once instead of at the next write.
void SimStickBits(SimBoard* board, BoardAddress address, uint8_t mask, uint8_t value) {
  std::lock_guard<SimLock> hold(board->lock);
  board->stuck.push_back(SimStuckBits{address, mask, value});
  uint8_t byte = 0;
  if (SimMemoryCopy(board, address, &byte, 1, false)) SimMemoryCopy(board, address, &byte, 1, true);
}

void SimInject(SimBoard* board, const SimInjection& injection) {
  std::lock_guard<SimLock> hold(board->lock);
  board->injections.push_back(injection);
}

// Removes the injections that came with the scenario as well as those added by SimInject.
void SimClearInjections(SimBoard* board) {
  std::lock_guard<SimLock> hold(board->lock);
  board->injections.clear();
}

std::vector<SimCall> SimCallLog(SimBoard* board) {
  std::lock_guard<SimLock> hold(board->lock);
  return board->calls;
}

size_t SimCallCount(SimBoard* board) {
  std::lock_guard<SimLock> hold(board->lock);
  return board->calls.size();
}

void SimClearCallLog(SimBoard* board) {
  std::lock_guard<SimLock> hold(board->lock);
  board->calls.clear();
}

// An unknown code gives an empty vector, the same as a record without bytes.
std::vector<uint8_t> SimDownloadRecord(SimBoard* board, uint32_t code) {
  std::lock_guard<SimLock> hold(board->lock);
  auto record = board->downloads.find(code);
  return record == board->downloads.end() ? std::vector<uint8_t>() : record->second;
}
