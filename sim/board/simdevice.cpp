// The driver side of the simulated board: the board device seam, answering
// every control code with its record, result and byte-count status.
#include <windows.h>

#include <cstring>

#include "core/board/boarddevice.h"
#include "core/util/strings.h"
#include "sim/board/simstate.h"

namespace {

// Answers the host's open, control and close calls for simulated boards. BoardDeviceOpen gives out
// a made-up handle value that gHandles maps to a SimHandle; BoardDeviceControl looks it up,
// applies a matching injection, runs the Serve function for the code under the board's lock, logs
// the call, and then tells the firmware model with the lock free. The Serve functions report
// through a Served record and do not call the model themselves. The table's lock and the board's
// lock are taken one after the other, never nested. Closing the main handle ends the session,
// which fails the waits begun in it.
struct SimHandle {
  std::shared_ptr<SimBoard> board;
  uint32_t number;
  // The board's session number when the handle was opened. Once the board has moved on, a request
  // wait on this handle fails at once, even though the handle is still in the table.
  uint32_t session;
  bool closed = false;  // under the board's lock
};

struct HandleTable {
  SimLock lock;
  // Shared ownership lets a call that has already looked up its handle finish while another thread
  // closes it.
  std::map<uintptr_t, std::shared_ptr<SimHandle>> handles;
  uintptr_t next = 0x51B00;  // never a real handle of the process's own
};
HandleTable gHandles;

// When the log is full, later calls are still served but not recorded, so the log keeps the
// oldest.
constexpr size_t MAX_LOGGED_CALLS = 1 << 20;

std::shared_ptr<SimHandle> FindHandle(HANDLE device) {
  std::lock_guard<SimLock> hold(gHandles.lock);
  auto it = gHandles.handles.find(reinterpret_cast<uintptr_t>(device));
  return it == gHandles.handles.end() ? nullptr : it->second;
}

// What a call did, and what the firmware model is told afterwards (outside
// the board's lock).
struct Served {
  // A Windows error code; 0 is success, and only then is the model told.
  uint32_t error = 0;
  uint32_t returned = 0;
  // For the call log. A call refused before its arguments were read leaves zeros here.
  uint32_t args[3] = {0, 0, 0};
  bool control = false;          // tell the model's Control
  bool event = false;            // tell the model's EventPosted
  BoardEvent posted{};
  BoardAddress written = 0;      // tell the model's MemoryWritten
  // Zero means that no memory change is reported, whatever written holds.
  uint32_t writtenCount = 0;
};

// Reads the first word of an input that may be only two bytes long, as the thread index of
// IOCTL_WAITREQUEST may be: the bytes 34 12 give 1234 hexadecimal. No input, or less than two
// bytes, gives 0. Copying avoids any demand on alignment.
uint32_t InputWord(const void* input, uint32_t inputSize) {
  uint32_t value = 0;
  if (input && inputSize >= 4) memcpy(&value, input, 4);
  else if (input && inputSize >= 2) memcpy(&value, input, 2);
  return value;
}

// The argument an injection's match compares with.
uint32_t MatchArgument(uint32_t code, const void* input, uint32_t inputSize) {
  switch (code) {
    case IOCTL_READMEMORY:
    case IOCTL_WRITEMEMORY:
      // These codes carry the board address in the pointer value itself, so the pointer must not
      // be followed.
      return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(input));
    case IOCTL_READCHANNEL:
    case IOCTL_WRITECHANNEL:
      return input && inputSize >= sizeof(CharChannel) ? static_cast<const CharChannel*>(input)->header : 0;
    case IOCTL_INITBOARD:
    case IOCTL_UMRINIT:
    case IOCTL_DOWNLOADX86:
    case IOCTL_LOADBUSADAPTER:
      // A download has no first argument; an injection for it matches only with SIM_ANY or 0.
      return 0;
    default:
      return InputWord(input, inputSize);
  }
}

// The injection for this call, if any (used up when it counts calls).
bool TakeInjection(SimBoard* board, uint32_t code, uint32_t argument, SimInjection* out) {
  // The first match in list order wins, so an entry with times 0 hides later ones that match the
  // same calls.
  for (auto it = board->injections.begin(); it != board->injections.end(); ++it) {
    if (it->code != code || (it->match != SIM_ANY && it->match != argument)) continue;
    *out = *it;
    // With times 2, the first matching call lowers it to 1 and the second removes the entry; 0
    // stays for good. The copy is made before this, and the loop is left right after, since
    // erasing makes the iterator invalid.
    if (it->times == 1) board->injections.erase(it);
    else if (it->times > 1) it->times--;
    return true;
  }
  return false;
}

// Lowers a count but never raises it: a shortCount of 10 turns 64 into 10, while 100 leaves it at
// 64.
uint32_t Limit(uint32_t count, const SimInjection* injection) {
  return injection && injection->shortCount != SIM_ANY && injection->shortCount < count ? injection->shortCount
                                                                                         : count;
}

// Packs the count into the low bits of the returned value and the injected status above it, as the
// host expects from the data-moving codes.
uint32_t WithStatus(uint32_t count, const SimInjection* injection) {
  return count | (injection ? injection->status << DRIVER_STATUS_SHIFT : 0);
}

// Checks and logs a single 4-byte value. The board keeps no state for these codes; acting on the
// value is up to the model's Control.
void ServeValue(SimBoard* board, uint32_t code, const void* input, uint32_t inputSize, Served* s) {
  if (inputSize != 4 || !input) {
    s->error = ERROR_INVALID_PARAMETER;
    return;
  }
  s->args[0] = InputWord(input, inputSize);
  s->control = true;
}

void ServeBind(SimBoard* board, const void* input, uint32_t inputSize, Served* s) {
  if (inputSize != sizeof(BindUnitInput) || !input) {
    s->error = ERROR_INVALID_PARAMETER;
    return;
  }
  BindUnitInput bind;
  memcpy(&bind, input, sizeof bind);
  // Binding a unit again replaces the earlier binding. Requests already queued stay with the old
  // thread, since they were sorted by thread when they were raised.
  board->bindings[bind.physicalUnit] = SimUnitBinding{bind.threadIndex, bind.bindFlag};
  s->args[0] = bind.physicalUnit;
  s->args[1] = bind.threadIndex;
  s->args[2] = bind.bindFlag;
  s->control = true;
}

// Blocks until a request for the thread arrives or the wait is called off. The caller's lock comes
// in as hold, because sleeping must let go of it for others to queue a request.
void ServeWait(SimBoard* board, SimHandle* handle, std::unique_lock<SimLock>& hold, const void* input,
               uint32_t inputSize, void* output, uint32_t outputSize, Served* s) {
  if (inputSize < 2 || !input) {
    s->error = ERROR_INVALID_PARAMETER;
    return;
  }
  if (outputSize < sizeof(UnitRequest) || !output) {
    s->error = ERROR_INSUFFICIENT_BUFFER;
    return;
  }
  uint16_t thread;
  memcpy(&thread, input, sizeof thread);
  s->args[0] = thread;
  // Counted before the loop and announced through changed, so that a test waiting for blocked
  // callers can see this one. The parameter checks above return earlier and leave the counts
  // alone.
  board->waiters++;
  board->waitersOn[thread]++;
  board->changed.notify_all();
  // This reference is used across sleeps, so an entry of requestReady must not be removed or moved
  // while a wait on it runs.
  SimCondition& ready = board->requestReady[thread];
  bool spun = false;
  for (;;) {
    // Tested before the queue, so that a wait being called off does not take a request with it. A
    // changed session means the main handle was closed, which ends waits on the other handles too.
    if (handle->closed || board->destroyed || handle->session != board->session) {
      s->error = ERROR_OPERATION_ABORTED;
      break;
    }
    // Looked up afresh in each round: closing the main handle clears the queues while this thread
    // sleeps, and a kept iterator would then be invalid.
    auto queue = board->queues.find(thread);
    if (queue != board->queues.end() && !queue->second.empty()) {
      UnitRequest request = queue->second.front();
      queue->second.pop_front();
      memcpy(output, &request, sizeof request);
      s->returned = sizeof request;
      // Unit 3 with code 5 is logged as 00030005 hexadecimal.
      s->args[1] = static_cast<uint32_t>(request.physicalUnit) << 16 | request.code;
      s->args[2] = request.argument;
      break;
    }
    // Looks once without sleeping; what came meanwhile is checked above
    // before any sleep.
    if (!spun) {
      spun = true;
      ready.spin(hold);
      continue;
    }
    ready.wait(hold);
  }
  // Every way out of the loop comes through here, keeping both counts balanced.
  board->waiters--;
  board->waitersOn[thread]--;
}

void ServeQueue(SimBoard* board, const void* input, uint32_t inputSize, Served* s) {
  if (inputSize != sizeof(UnitRequest) || !input) {
    s->error = ERROR_INVALID_PARAMETER;
    return;
  }
  UnitRequest request;
  memcpy(&request, input, sizeof request);
  s->args[0] = request.physicalUnit;
  s->args[1] = request.code;
  s->args[2] = request.argument;
  // The arguments are stored before this test, so the log shows which request was refused.
  auto binding = board->bindings.find(request.physicalUnit);
  if (binding == board->bindings.end()) {
    s->error = ERROR_INVALID_PARAMETER;  // no thread to hand it to
    return;
  }
  board->queues[binding->second.threadIndex].push_back(request);
  SimWakeRequestWaits(board, binding->second.threadIndex);
  s->control = true;
}

void ServeInfo(SimBoard* board, void* output, uint32_t outputSize, Served* s) {
  if (outputSize < sizeof(BoardInfo) || !output) {
    s->error = ERROR_INSUFFICIENT_BUFFER;
    return;
  }
  memcpy(output, &board->info, sizeof board->info);
  s->returned = sizeof board->info;
}

void ServeMapWindow(SimBoard* board, const void* input, uint32_t inputSize, void* output, uint32_t outputSize,
                    Served* s) {
  uint32_t window = InputWord(input, inputSize);
  s->args[0] = window;
  if (inputSize != 4 || (window != MAP_WINDOW_J11 && window != MAP_WINDOW_X86)) {
    s->error = ERROR_INVALID_PARAMETER;
    return;
  }
  if (outputSize < 4 || !output) {
    s->error = ERROR_INSUFFICIENT_BUFFER;
    return;
  }
  uint8_t* base = window == MAP_WINDOW_J11 ? board->j11.window : board->x86.window;
  // Cutting the address to 32 bits loses nothing only because board memory is placed below 4 GB.
  uint32_t address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(base));
  memcpy(output, &address, sizeof address);
  s->args[1] = address;
  s->returned = sizeof address;
}

// A download record: its header, then exactly the files its lengths give.
void ServeDownload(SimBoard* board, uint32_t code, void* output, uint32_t outputSize,
                   const SimInjection* injection, Served* s) {
  // Where the record keeps its file lengths and how many there are; with these, one piece of code
  // checks all four kinds of record.
  size_t header = 0, lengthsAt = 0, lengthCount = 0;
  switch (code) {
    case IOCTL_INITBOARD: header = sizeof(InitBoardRecord); lengthsAt = offsetof(InitBoardRecord, lengths); lengthCount = 4; break;
    case IOCTL_UMRINIT: header = sizeof(UmrInitRecord); lengthsAt = offsetof(UmrInitRecord, length); lengthCount = 1; break;
    case IOCTL_DOWNLOADX86: header = sizeof(DownloadX86Record); lengthsAt = offsetof(DownloadX86Record, length); lengthCount = 1; break;
    default: header = sizeof(LoadBusAdapterRecord); lengthsAt = offsetof(LoadBusAdapterRecord, lengths); lengthCount = 2; break;
  }
  s->args[0] = outputSize;
  if (!output || outputSize < header) {
    s->error = ERROR_INVALID_PARAMETER;
    return;
  }
  uint8_t* record = static_cast<uint8_t*>(output);
  // A 64-bit sum, because the lengths come from the host: two lengths of 80000000 hexadecimal
  // would add up to 0 in 32 bits and could pass the size test below.
  uint64_t total = header;
  for (size_t i = 0; i < lengthCount; i++) {
    uint32_t length;
    memcpy(&length, record + lengthsAt + 4 * i, 4);
    total += length;
  }
  // The files must fill the record exactly; both a missing and a surplus byte are refused.
  if (total != outputSize) {
    s->error = ERROR_INVALID_PARAMETER;
    return;
  }
  // Copied before the status words are written, so that SimDownloadRecord shows what the host
  // sent. A later download of the same code replaces it.
  board->downloads[code].assign(record, record + outputSize);
  // An injected status does not fail the call: the host sees success and finds the trouble in the
  // record. Without an injection the words are cleared.
  uint32_t status = injection ? injection->status : 0;
  uint32_t detail = injection ? injection->detail : 0;
  memcpy(record, &status, 4);  // every record starts with its status word
  if (code == IOCTL_INITBOARD) memcpy(record + offsetof(InitBoardRecord, failingFile), &detail, 4);
  if (code == IOCTL_LOADBUSADAPTER) memcpy(record + offsetof(LoadBusAdapterRecord, detail), &detail, 4);
  s->args[1] = status;
  s->returned = outputSize;
  s->control = true;
}

void ServeMemory(SimBoard* board, uint32_t code, const void* input, void* output, uint32_t outputSize,
                 const SimInjection* injection, Served* s) {
  BoardAddress address = static_cast<BoardAddress>(reinterpret_cast<uintptr_t>(input));
  // The injected limit changes what is copied, while the log keeps both figures: 100 asked with a
  // limit of 10 logs 100 and 10.
  uint32_t count = Limit(outputSize, injection);
  bool write = code == IOCTL_WRITEMEMORY;
  s->args[0] = address;
  s->args[1] = outputSize;
  // A null buffer is accepted only when there is nothing to move.
  if ((!output && count) || !SimMemoryCopy(board, address, output, count, write)) {
    s->error = ERROR_INVALID_PARAMETER;
    return;
  }
  s->args[2] = count;
  s->returned = WithStatus(count, injection);
  // J11 memory is left out, as MemoryWritten covers only x86 and indirect memory.
  if (write && count && BoardSpaceOf(address) != BOARD_SPACE_J11) {
    s->written = address;
    s->writtenCount = count;
  }
}

// The host's descriptor names the header; the driver works the ring at the
// descriptor's ring address and size with the header's indexes, and leaves
// the descriptor's cached put and get current.
void ServeChannel(SimBoard* board, uint32_t code, void* input, uint32_t inputSize, void* output,
                  uint32_t outputSize, const SimInjection* injection, Served* s) {
  if (!input || inputSize < sizeof(CharChannel)) {
    s->error = ERROR_INVALID_PARAMETER;
    return;
  }
  CharChannel* channel = static_cast<CharChannel*>(input);
  s->args[0] = channel->header;
  s->args[1] = outputSize;
  SimRing ring;
  bool valid = SimRingLoad(board, channel->header, &ring);
  // The indexes come from the header in board memory, the address and size from the host's
  // descriptor. The ring is checked only after this mix, since the mix is what gets used.
  ring.data = channel->dataRing;
  ring.size = channel->size;
  if (!valid || !SimRingValid(ring) || (!output && outputSize)) {
    s->error = ERROR_INVALID_PARAMETER;
    return;
  }
  uint32_t count = Limit(outputSize, injection);
  uint32_t moved;
  uint32_t status = 0;
  if (code == IOCTL_READCHANNEL) {
    moved = SimRingTakeLocked(board, &ring, static_cast<uint8_t*>(output), nullptr, count);
    // Taking bytes moves only the get index, and putting bytes only the put index, so the model is
    // pointed at the one word that changed.
    s->written = FarToLinear(FarAdd(channel->header, offsetof(ChannelHeader, get)));
  } else {
    moved = SimRingPutLocked(board, &ring, static_cast<const uint8_t*>(output), count);
    // Compared with the limited count, so a short transfer that was injected does not report a
    // full ring: 100 asked, limited to 20 and all 20 stored gives no status.
    if (moved < count) status = CHANNEL_STATUS_FULL;
    s->written = FarToLinear(FarAdd(channel->header, offsetof(ChannelHeader, put)));
  }
  // The index is a 2-byte word; when no byte moved it did not change, and the model is not told.
  s->writtenCount = moved ? 2 : 0;
  // An injected status replaces the ring's own instead of being combined with it.
  if (injection && injection->status) status = injection->status;
  channel->cachedPut = ring.put;
  channel->cachedGet = ring.get;
  s->args[2] = moved;
  s->returned = moved | status << DRIVER_STATUS_SHIFT;
}

void ServeEvent(SimBoard* board, const void* input, uint32_t inputSize, const SimInjection* injection,
                Served* s) {
  if (!input || inputSize < sizeof(BoardEvent)) {
    s->error = ERROR_INVALID_PARAMETER;
    return;
  }
  memcpy(&s->posted, input, sizeof s->posted);
  board->events.push_back(s->posted);
  // One event is added per call, so dropping the oldest one is enough to hold the limit.
  if (board->events.size() > SIM_MAX_EVENTS) board->events.pop_front();
  board->changed.notify_all();
  s->args[0] = s->posted.deviceId;
  s->args[1] = s->posted.code;
  s->args[2] = s->posted.value;
  s->returned = WithStatus(0, injection);
  s->event = true;
}

// Runs under the board's lock. The lock object is passed on only to ServeWait, which has to
// release it. Codes whose function is not given the injection can be made to fail by it, but not
// to return a status or a short count.
void Serve(SimBoard* board, SimHandle* handle, std::unique_lock<SimLock>& hold, uint32_t code, void* input,
           uint32_t inputSize, void* output, uint32_t outputSize, const SimInjection* injection, Served* s) {
  switch (code) {
    case IOCTL_SETBOARDCONTROL:
    case IOCTL_SETBUSTYPE:
    case IOCTL_ENABLEDEVICES:
    case IOCTL_SETJ11CLOCK:
      return ServeValue(board, code, input, inputSize, s);
    case IOCTL_BINDUNIT: return ServeBind(board, input, inputSize, s);
    case IOCTL_WAITREQUEST: return ServeWait(board, handle, hold, input, inputSize, output, outputSize, s);
    case IOCTL_QUEUEREQUEST: return ServeQueue(board, input, inputSize, s);
    case IOCTL_GETBOARDINFO: return ServeInfo(board, output, outputSize, s);
    case IOCTL_MAPWINDOW: return ServeMapWindow(board, input, inputSize, output, outputSize, s);
    case IOCTL_INITBOARD:
    case IOCTL_UMRINIT:
    case IOCTL_DOWNLOADX86:
    case IOCTL_LOADBUSADAPTER:
      return ServeDownload(board, code, output, outputSize, injection, s);
    case IOCTL_READMEMORY:
    case IOCTL_WRITEMEMORY:
      return ServeMemory(board, code, input, output, outputSize, injection, s);
    case IOCTL_READCHANNEL:
    case IOCTL_WRITECHANNEL:
      return ServeChannel(board, code, input, inputSize, output, outputSize, injection, s);
    case IOCTL_POSTEVENT: return ServeEvent(board, input, inputSize, injection, s);
    default: s->error = ERROR_INVALID_FUNCTION;
  }
}

}  // namespace

HANDLE BoardDeviceOpen(const char* devicePath) {
  const char* name = SkipDevicePrefix(devicePath);
  // SkipDevicePrefix returns its argument unchanged when there is no device prefix, so a bare
  // board name is treated as not found.
  std::shared_ptr<SimBoard> board = name != devicePath ? SimBoardShared(name, true) : nullptr;
  if (!board) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  auto handle = std::make_shared<SimHandle>();
  handle->board = board;
  {
    std::lock_guard<SimLock> hold(board->lock);
    // The board may have been destroyed between the lookup and taking its lock.
    if (board->destroyed) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
    handle->number = ++board->handleCount;
    // The first handle opened while there is no main handle takes that part; closing it ends the
    // session for all.
    if (board->mainHandle == 0) board->mainHandle = handle->number;
    handle->session = board->session;
  }
  std::lock_guard<SimLock> hold(gHandles.lock);
  uintptr_t value = gHandles.next;
  gHandles.next += 4;
  // The handle enters the table only once its fields are filled in, so no call can find it half
  // built. Values go up by 4 and are not given out again, so a closed handle's value does not come
  // to mean a newer one.
  gHandles.handles[value] = handle;
  SetLastError(0);
  return reinterpret_cast<HANDLE>(value);
}

bool BoardDeviceControl(HANDLE device, uint32_t code, void* input, uint32_t inputSize, void* output,
                        uint32_t outputSize, uint32_t* returned) {
  if (returned) *returned = 0;
  std::shared_ptr<SimHandle> handle = FindHandle(device);
  if (!handle) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  // The plain pointer stays good through the model's callbacks, because the handle held here
  // shares ownership of the board.
  SimBoard* board = handle->board.get();
  const SimFirmware& firmware = board->scenario.firmware;
  // A memory call on a watched page: the model looks before a read, so
  // that the read finds its answer, and after a write.
  BoardAddress address = static_cast<BoardAddress>(reinterpret_cast<uintptr_t>(input));
  bool touches = (code == IOCTL_READMEMORY || code == IOCTL_WRITEMEMORY) && firmware.Touched &&
                 SimWatched(board, address, outputSize);
  // Called before the lock is taken, since the model may call Sim* functions that need it.
  if (touches && code == IOCTL_READMEMORY) firmware.Touched(board, firmware.context);
  Served s;
  {
    std::unique_lock<SimLock> hold(board->lock);
    if (board->destroyed) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    SimInjection injection;
    // Taken before the arguments are checked, so a malformed call also uses up one of a limited
    // injection's times.
    bool injected = TakeInjection(board, code, MatchArgument(code, input, inputSize), &injection);
    // An injected error skips Serve altogether: nothing moves, and the log shows the error with
    // zero arguments.
    if (injected && injection.error) {
      s.error = injection.error;
    } else {
      Serve(board, handle.get(), hold, code, input, inputSize, output, outputSize, injected ? &injection : nullptr,
            &s);
    }
    if (board->scenario.logCalls && board->calls.size() < MAX_LOGGED_CALLS) {
      // Logged as the call ends, so an IOCTL_WAITREQUEST appears after calls that were served
      // while it slept.
      board->calls.push_back(SimCall{code, handle->number, {s.args[0], s.args[1], s.args[2]}, s.returned, s.error});
    }
  }
  if (s.error == 0) {
    // The model gets the caller's own output buffer, so status words it sets in a download record
    // reach the host.
    if (s.control && firmware.Control) firmware.Control(board, firmware.context, code, input, inputSize, output, outputSize);
    if (s.event && firmware.EventPosted) firmware.EventPosted(board, firmware.context, &s.posted);
    if (s.writtenCount && firmware.MemoryWritten) firmware.MemoryWritten(board, firmware.context, s.written, s.writtenCount);
    if (touches && code == IOCTL_WRITEMEMORY) firmware.Touched(board, firmware.context);
  }
  if (returned) *returned = s.returned;
  // Set last, because the model's callbacks run on this thread and may change its last error.
  SetLastError(s.error);
  return s.error == 0;
}

void BoardDeviceClose(HANDLE device) {
  std::shared_ptr<SimHandle> handle;
  {
    std::lock_guard<SimLock> hold(gHandles.lock);
    auto it = gHandles.handles.find(reinterpret_cast<uintptr_t>(device));
    // An unknown or already closed handle is ignored.
    if (it == gHandles.handles.end()) return;
    handle = it->second;
    gHandles.handles.erase(it);
  }
  SimBoard* board = handle->board.get();
  std::lock_guard<SimLock> hold(board->lock);
  // Ends a wait that another thread has in progress on this handle; it sees the flag when it
  // wakes.
  handle->closed = true;
  if (handle->number == board->mainHandle && handle->session == board->session) {
    board->mainHandle = 0;
    // Bindings and queued requests go with the session, so the next program to open the board
    // starts without leftovers. Other handles from the old session stay open for other codes, but
    // can no longer wait for requests.
    board->session++;
    board->bindings.clear();
    board->queues.clear();
  }
  // Sleeping waits notice the changes above only when woken; those still entitled to wait go back
  // to sleep.
  SimWakeAllWaits(board);
}
