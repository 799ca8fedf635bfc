/*
 * Runs the Win32 side of a network card: exclusive opening, the receive thread's life, and
 * overlapped transfers that each block until complete. The receive thread loops through
 * NicPortNextSlot, NicPortReceive and NicPortFrameArrived, while the unit's side calls
 * NicPortTakeFrame and then NicPortReleaseSlot; the ring's indexes carry the data and the events
 * merely wake the other side. Closing takes NicPortStop first and NicPortClose second, since the
 * latter waits without limit for the thread to end.
 */
#include "devices/ethernet/nicport.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/hooks.h"
#include "core/util/memory.h"
#include "core/util/strings.h"
#include "devices/ethernet/niccodes.h"
#include "devices/ethernet/nicresult.h"

namespace {

constexpr char MUTEX_PREFIX[] = "Pellix_Network_Adapter_";
constexpr DWORD RECEIVE_STACK = 2048;
constexpr DWORD FULL_RING_WAIT_MS = 1000;

// The acquire load pairs with the release store in NicPortStop.
uint32_t Stopping(const NicPort* port) {
  return std::atomic_ref<const uint32_t>(port->stop).load(std::memory_order_acquire);
}

void CloseIfOpen(HANDLE* handle) {
  if (*handle != nullptr && *handle != INVALID_HANDLE_VALUE) CloseHandle(*handle);
  *handle = nullptr;
}

// The Win32 error of a call that took an overlapped operation.
DWORD Started(BOOL ok) { return ok ? 0 : GetLastError(); }

// Waits for the operation to complete; its Win32 error (0 for success)
// with the driver's success status taken as success.
DWORD Finish(HANDLE device, OVERLAPPED* overlapped, DWORD error, DWORD* transferred) {
  DWORD bytes = 0;
  // Waiting here without limit keeps the caller's OVERLAPPED, a local on its stack, and its buffer
  // alive until the system has finished with them.
  if (error == ERROR_IO_PENDING) error = GetOverlappedResult(device, overlapped, &bytes, TRUE) ? 0 : GetLastError();
  // The count is in the record whatever the status: Wine reports the
  // driver's success status as a failure.
  if (transferred != nullptr) *transferred = static_cast<DWORD>(overlapped->InternalHigh);
  return NicDriverSucceeded(error) ? 0 : error;
}

}  // namespace

bool NicPortOpen(NicPort* port, const char* name) {
  const char* bare = SkipDevicePrefix(name);
  // The sizeof already counts the terminating null, so the sum fits both strings exactly.
  size_t size = sizeof MUTEX_PREFIX + strlen(bare);
  char* mutexName = static_cast<char*>(Allocate(size));
  snprintf(mutexName, size, "%s%s", MUTEX_PREFIX, bare);
  // Win32 mutex names are case-sensitive; one spelling makes every process contend for the same
  // mutex.
  UpperCase(mutexName);
  port->mutex = CreateMutexA(nullptr, FALSE, mutexName);
  FreeMemory(mutexName);
  if (port->mutex == nullptr) return false;
  DWORD wait = WaitForSingleObject(port->mutex, 0);
  // WAIT_ABANDONED also grants ownership: the previous holder ended without releasing the mutex,
  // and the card can be taken over.
  if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) {
    CloseIfOpen(&port->mutex);
    return false;
  }
  char* path = MakeDevicePath(name);
  HANDLE* opens[3] = {&port->control, &port->receive, &port->transmit};
  bool opened = true;
  // After the first failure the remaining handles get INVALID_HANDLE_VALUE without another open,
  // so the cleanup below can pass over all three.
  for (HANDLE* handle : opens) {
    *handle = opened ? CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                                   nullptr)
                     : INVALID_HANDLE_VALUE;
    if (*handle == INVALID_HANDLE_VALUE) opened = false;
  }
  FreeMemory(path);
  if (opened) return true;
  for (HANDLE* handle : opens) CloseIfOpen(handle);
  ReleaseMutex(port->mutex);
  CloseIfOpen(&port->mutex);
  return false;
}

void NicPortStart(NicPort* port, const char* family, LPTHREAD_START_ROUTINE thread, void* context) {
  // Auto-reset events keep a signal that is set before the other side starts waiting, and one wait
  // consumes it.
  HANDLE* autoReset[] = {&port->frameArrived, &port->slotFreed, &port->threadEnded};
  for (HANDLE* event : autoReset) {
    *event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (*event == nullptr) FatalExit("%s CreateEvent failed: %d", family, static_cast<int>(GetLastError()));
  }
  // Overlapped completions want manual-reset events.
  HANDLE* manual[] = {&port->receiveDone, &port->transmitDone, &port->stopped};
  for (HANDLE* event : manual) {
    *event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (*event == nullptr) FatalExit("%s CreateEvent failed: %d", family, static_cast<int>(GetLastError()));
  }
  // Starting suspended lets the handle be stored and the priority be raised before the thread runs
  // its first instruction.
  port->thread = CreateThread(nullptr, RECEIVE_STACK, thread, context, CREATE_SUSPENDED, nullptr);
  if (port->thread == nullptr) FatalExit("%s Task creation error: %d", family, static_cast<int>(GetLastError()));
  SetThreadPriority(port->thread, THREAD_PRIORITY_TIME_CRITICAL);
  ResumeThread(port->thread);
}

DWORD NicPortControl(HANDLE device, HANDLE done, uint32_t code, const void* input, DWORD inputSize, void* output,
                     DWORD outputSize, DWORD* returned) {
  OVERLAPPED overlapped = {};
  // Without a caller's event the call makes a private one, so it shares no completion event with
  // other transfers.
  HANDLE own = done == nullptr ? CreateEventA(nullptr, TRUE, FALSE, nullptr) : nullptr;
  overlapped.hEvent = own != nullptr ? own : done;
  if (overlapped.hEvent == nullptr) return GetLastError();
  if (own == nullptr) ResetEvent(done);
  DWORD error = Finish(device, &overlapped,
                       Started(DeviceIoControl(device, code, const_cast<void*>(input), inputSize, output, outputSize,
                                               nullptr, &overlapped)),
                       returned);
  if (own != nullptr) CloseHandle(own);
  return error;
}

DWORD NicPortSend(NicPort* port, const void* frame, DWORD size) {
  OVERLAPPED overlapped = {};
  overlapped.hEvent = port->transmitDone;
  ResetEvent(port->transmitDone);
  return Finish(port->transmit, &overlapped, Started(WriteFile(port->transmit, frame, size, nullptr, &overlapped)),
                nullptr);
}

DWORD NicPortReceive(NicPort* port, uint32_t code, void* buffer, DWORD size, DWORD* transferred) {
  OVERLAPPED overlapped = {};
  overlapped.hEvent = port->receiveDone;
  ResetEvent(port->receiveDone);
  DWORD error = Started(code != 0 ? DeviceIoControl(port->receive, code, nullptr, 0, buffer, size, nullptr, &overlapped)
                                  : ReadFile(port->receive, buffer, size, nullptr, &overlapped));
  if (error == ERROR_IO_PENDING) {
    HANDLE waits[2] = {port->receiveDone, port->stopped};
    // If both events are set, the lower index wins and the finished read is kept. Cancelling is
    // only a request, so Finish still has to wait for the read to complete.
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) CancelIoEx(port->receive, &overlapped);
  }
  return Finish(port->receive, &overlapped, error, transferred);
}

FrameBuffer* NicPortNextSlot(NicPort* port, NicRing* ring) {
  for (;;) {
    FrameBuffer* slot = NicRingPutSlot(ring);
    // A wake-up or timeout does not prove that a slot is free, so the loop asks the ring again.
    // The stop flag is checked after the wait and before a slot is handed out.
    if (slot == nullptr) WaitForSingleObject(port->slotFreed, FULL_RING_WAIT_MS);
    if (Stopping(port)) return nullptr;
    if (slot != nullptr) return slot;
  }
}

void NicPortFrameArrived(NicPort* port, NicRing* ring) {
  // The slot is published before the events are set, so a woken taker finds the frame in the ring.
  NicRingAdvancePut(ring);
  SetEvent(port->frameArrived);
  HANDLE owner = std::atomic_ref<HANDLE>(port->ownerWake).load(std::memory_order_acquire);
  if (owner != nullptr) SetEvent(owner);
}

void NicPortRetryPause(NicPort* port, const char* family, uint32_t failures, DWORD error) {
  if (failures >= NIC_READ_FAILURE_LIMIT)
    FatalExit("%s receive failed %u times in a row: %08lX", family, static_cast<unsigned>(failures),
              static_cast<unsigned long>(error));
  // Waiting on stopped instead of sleeping lets a close end the pause at once. Counting from 1,
  // failures 1 to 15 pause for 9270 ms in total, and the sixteenth ends the program.
  WaitForSingleObject(port->stopped, NicReadBackoffMs(failures));
}

DWORD NicPortThreadEnds(NicPort* port) {
  SetEvent(port->threadEnded);
  return 0;
}

int32_t NicPortTakeFrame(NicPort* port, NicRing* ring, uint32_t timeoutMs, uint32_t* length, FrameBuffer** slot) {
  if (*length < FRAME_WIRE_MIN) return NIC_ERR_FRAME_SIZE;
  // The event may still be set from a frame that was already taken, so the ring is checked again
  // after each wake-up.
  while (NicRingEmpty(ring)) {
    if (WaitForSingleObject(port->frameArrived, timeoutMs == 0 ? INFINITE : timeoutMs) == WAIT_TIMEOUT)
      return NIC_ERR_RX_TIMEOUT;
  }
  return NicRingTake(ring, length, slot);
}

// The slot's contents must not be used after this call, because the receive thread may refill it.
void NicPortReleaseSlot(NicPort* port, NicRing* ring) {
  NicRingRelease(ring);
  SetEvent(port->slotFreed);
}

void NicPortPurge(NicPort* port, NicRing* ring) {
  NicRingPurge(ring);
  SetEvent(port->slotFreed);
}

void NicPortStop(NicPort* port) {
  // The flag goes first so that a thread woken by either event sees it. The stopped event ends a
  // pending read or a retry pause; slotFreed ends the wait on a full ring.
  std::atomic_ref<uint32_t>(port->stop).store(1, std::memory_order_release);
  SetEvent(port->stopped);
  SetEvent(port->slotFreed);
}

void NicPortClose(NicPort* port) {
  if (port->thread != nullptr) {
    // Everything the thread uses is freed after this: wait for its very end.
    WaitForSingleObject(port->threadEnded, INFINITE);
    // The threadEnded event is set while the thread is still running its last instructions; only
    // its handle shows that it has really exited.
    WaitForSingleObject(port->thread, INFINITE);
    CloseIfOpen(&port->thread);
  }
  CloseIfOpen(&port->transmit);
  CloseIfOpen(&port->receive);
  CloseIfOpen(&port->control);
  HANDLE* events[] = {&port->frameArrived, &port->slotFreed, &port->threadEnded, &port->receiveDone,
                      &port->transmitDone, &port->stopped};
  for (HANDLE* event : events) CloseIfOpen(event);
  // The mutex goes last, so another process cannot claim the card while its device handles are
  // still open here. Win32 lets only the owning thread release it, so this must run on the thread
  // that called NicPortOpen.
  if (port->mutex != nullptr) ReleaseMutex(port->mutex);
  CloseIfOpen(&port->mutex);
}
