// The board driver's wrappers, the board mutex and the windows.
#include "core/board/boarddriver.h"

#include "core/board/boarddevice.h"
#include "core/board/boardstate.h"
#include "core/util/memory.h"
#include "core/util/strings.h"

BoardState gBoard;

// For calls whose byte count does not matter. Success clears the last error; failure keeps the
// driver's error, or ERROR_INVALID_HANDLE when no board is open.
bool BoardCall(uint32_t code, void* input, uint32_t inputSize, void* output, uint32_t outputSize) {
  if (gBoard.handle == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  uint32_t returned = 0;
  if (!BoardDeviceControl(gBoard.handle, code, input, inputSize, output, outputSize, &returned)) return false;
  SetLastError(0);
  return true;
}

// Splits the driver's returned value into a byte count and a status. False has two meanings: the
// call itself failed, with count and status both 0, or it completed with a nonzero status, and
// then the count still holds.
bool BoardTransfer(uint32_t code, void* input, uint32_t inputSize, void* output, uint32_t outputSize,
                   uint32_t* count, uint32_t* status) {
  *count = 0;
  *status = 0;
  if (gBoard.handle == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  uint32_t returned = 0;
  if (!BoardDeviceControl(gBoard.handle, code, input, inputSize, output, outputSize, &returned)) return false;
  *count = returned & DRIVER_COUNT_MASK;
  *status = returned >> DRIVER_STATUS_SHIFT;
  // The status is also put into the last error, marked with DRIVER_STATUS_ERROR to set it apart
  // from plain system errors.
  SetLastError(*status ? DRIVER_STATUS_ERROR | *status : 0);
  return *status == 0;
}

namespace {

// The host address of a window, or null when the driver refuses it. The
// driver hands a 32-bit address: the windows lie below 4 GB.
uint8_t* MapWindow(uint32_t window) {
  uint32_t address = 0;
  if (!BoardCall(IOCTL_MAPWINDOW, &window, sizeof window, &address, sizeof address)) return nullptr;
  return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(address));
}

}  // namespace

HANDLE OpenBoard(const char* boardName) {
  char* mutexName = DuplicateString(boardName);
  // Mutex names are case-sensitive, so upper case makes every spelling of a board name meet at the
  // same mutex.
  UpperCase(mutexName);
  HANDLE mutex = CreateMutexA(nullptr, FALSE, mutexName);
  FreeMemory(mutexName);
  if (!mutex) return INVALID_HANDLE_VALUE;
  // A zero wait reports a board in use at once instead of blocking. An abandoned mutex counts as
  // acquired, because its owner ended without releasing it.
  DWORD wait = WaitForSingleObject(mutex, 0);
  if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) {
    // The error is saved first, since CloseHandle may change it.
    DWORD error = wait == WAIT_TIMEOUT ? ERROR_BOARD_IN_USE : GetLastError();
    CloseHandle(mutex);
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  // A second open in the same process keeps one ownership.
  if (gBoard.mutex) {
    // The new wait has already raised the ownership count, so dropping the earlier one leaves
    // exactly one for CloseBoard to release. Ownership belongs to a thread: a second open from
    // another thread times out above.
    ReleaseMutex(gBoard.mutex);
    CloseHandle(gBoard.mutex);
  }
  gBoard.mutex = mutex;

  // A device that is already open is kept, whatever name was passed.
  if (gBoard.handle == INVALID_HANDLE_VALUE) {
    char* path = MakeDevicePath(boardName);
    HANDLE handle = BoardDeviceOpen(path);
    DWORD error = GetLastError();
    FreeMemory(path);
    if (handle == INVALID_HANDLE_VALUE) {
      SetLastError(error);
      return INVALID_HANDLE_VALUE;
    }
    gBoard.handle = handle;
  }

  BoardInfo info;
  // Without these pointers the board is still open: a failed info call or a refused window leaves
  // them unset and does not fail the open.
  if (GetBoardInfo(&info) && IsPciBoardKind(info.kind)) {
    gBoard.windowA = MapWindow(MAP_WINDOW_J11);
    gBoard.windowB = MapWindow(MAP_WINDOW_X86);
  }
  return gBoard.handle;
}

// Each part is checked by itself, so this also works after a partial open or a second close.
// ReleaseMutex takes effect only on the thread that opened the board.
void CloseBoard() {
  gBoard.windowA = nullptr;
  gBoard.windowB = nullptr;
  if (gBoard.handle != INVALID_HANDLE_VALUE) {
    BoardDeviceClose(gBoard.handle);
    gBoard.handle = INVALID_HANDLE_VALUE;
  }
  if (gBoard.mutex) {
    ReleaseMutex(gBoard.mutex);
    CloseHandle(gBoard.mutex);
    gBoard.mutex = nullptr;
  }
}

HANDLE BoardHandle() { return gBoard.handle; }
uint8_t* BoardWindowA() { return gBoard.windowA; }
uint8_t* BoardWindowB() { return gBoard.windowB; }

bool GetBoardInfo(BoardInfo* out) { return BoardCall(IOCTL_GETBOARDINFO, nullptr, 0, out, sizeof *out); }

int16_t GetBoardKind() {
  BoardInfo info;
  return GetBoardInfo(&info) ? static_cast<int16_t>(info.kind) : -1;
}

// A board whose info cannot be read counts as faulty: the result is then 1.
uint32_t GetBoardFault() {
  BoardInfo info;
  return GetBoardInfo(&info) ? info.fault : 1;
}

int32_t GetBoardInterruptCount() {
  BoardInfo info;
  return GetBoardInfo(&info) ? static_cast<int32_t>(info.interruptCount) : -1;
}

bool SetBoardControl(uint32_t value) { return BoardCall(IOCTL_SETBOARDCONTROL, &value, sizeof value, nullptr, 0); }
bool SetBusType(uint32_t unibus) { return BoardCall(IOCTL_SETBUSTYPE, &unibus, sizeof unibus, nullptr, 0); }
bool EnableDevices(uint32_t value) { return BoardCall(IOCTL_ENABLEDEVICES, &value, sizeof value, nullptr, 0); }
bool SetJ11Clock(uint32_t word) { return BoardCall(IOCTL_SETJ11CLOCK, &word, sizeof word, nullptr, 0); }

bool BindUnit(uint16_t physicalUnit, uint16_t threadIndex, uint32_t bindFlag) {
  BindUnitInput input{physicalUnit, threadIndex, bindFlag};
  return BoardCall(IOCTL_BINDUNIT, &input, sizeof input, nullptr, 0);
}

// Waits on the caller's own handle, not the shared one: Windows runs calls on a synchronous handle
// one at a time, so a pending wait would hold up the others.
bool WaitRequest(uint16_t threadIndex, UnitRequest* out, HANDLE ownHandle) {
  if (ownHandle == INVALID_HANDLE_VALUE || ownHandle == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  uint32_t returned = 0;
  if (!BoardDeviceControl(ownHandle, IOCTL_WAITREQUEST, &threadIndex, sizeof threadIndex, out, sizeof *out,
                          &returned))
    return false;
  SetLastError(0);
  return true;
}

bool QueueRequest(const UnitRequest* request) {
  // The device call takes a non-const buffer, so it is given a copy and the caller's record stays
  // untouched.
  UnitRequest copy = *request;
  return BoardCall(IOCTL_QUEUEREQUEST, &copy, sizeof copy, nullptr, 0);
}

bool PostBoardEvent(const BoardEvent* event) {
  BoardEvent copy = *event;
  uint32_t count, status;
  return BoardTransfer(IOCTL_POSTEVENT, &copy, sizeof copy, nullptr, 0, &count, &status);
}

// Returns the count even when the status is nonzero; 0 can mean an empty channel or a failed call.
uint32_t DriverReadChannel(CharChannel* channel, void* buffer, uint32_t max) {
  uint32_t count, status;
  BoardTransfer(IOCTL_READCHANNEL, channel, sizeof *channel, buffer, max, &count, &status);
  return count;
}

// True means that the ring was full, not that the write succeeded. A failed call gives false with
// 0 written, so callers must compare written with count.
bool DriverWriteChannel(CharChannel* channel, const void* data, uint32_t count, uint32_t* written) {
  uint32_t accepted, status;
  BoardTransfer(IOCTL_WRITECHANNEL, channel, sizeof *channel, const_cast<void*>(data), count, &accepted, &status);
  if (written) *written = accepted;
  return status == CHANNEL_STATUS_FULL;
}
