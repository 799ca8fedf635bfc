// The pass-through object: open, run a command, read its outcome.
#include "devices/scsi/scsitarget.h"

#include <cstdio>
#include <cstring>

#include "core/util/memory.h"
#include "devices/scsi/scsiport.h"

namespace {

constexpr DWORD ERROR_PENDING = ERROR_IO_PENDING;  // 997
constexpr uint8_t SCSI_STATUS_GOOD = 0;
constexpr uint8_t SCSI_STATUS_CHECK = 2;

// Works on a half-built target, since fields not yet reached are still null. A mutex left in the
// field must be owned by the calling thread, or the release fails. The device handle is not closed
// here: AspiOpen calls this only while no handle is open.
void FreeTarget(ScsiTarget* t) {
  if (t->overlapped.hEvent) CloseHandle(t->overlapped.hEvent);
  if (t->mutex) {
    ReleaseMutex(t->mutex);
    CloseHandle(t->mutex);
  }
  FreeMemory(t->devicePath);
  // The object was built by placement new in memory from Allocate, so its destructor is run by
  // hand before the memory goes back.
  t->~ScsiTarget();
  FreeMemory(t);
}

}  // namespace

void AspiMutexName(uint16_t adapter, uint16_t unit, char* name, size_t size) {
  // %2X pads with a space, so adapter 1 and unit 2 end the name in "Adapter1_Unit 2".
  snprintf(name, size, "Pellix_AspiOpen_Adapter%1X_Unit%2X", adapter, unit);
}

ScsiTarget* AspiOpen(uint16_t adapter, uint16_t unit, const char* devicePath, ScsiCompletion completion) {
  ScsiTarget* t = new (Allocate(sizeof(ScsiTarget))) ScsiTarget{};
  t->adapter = adapter;
  t->unit = unit;
  t->completion = completion;
  t->outcome = SCSI_OUTCOME_GOOD;
  t->handle = INVALID_HANDLE_VALUE;
  char path[32];
  if (!devicePath) {
    char name[64];
    AspiMutexName(adapter, unit, name, sizeof name);
    t->mutex = CreateMutexA(nullptr, FALSE, name);
    if (!t->mutex) {
      FreeTarget(t);
      return nullptr;
    }
    // A zero wait makes a target held elsewhere fail at once instead of blocking. An abandoned
    // mutex, whose owner thread ended without releasing it, is also acquired by this wait.
    DWORD wait = WaitForSingleObject(t->mutex, 0);
    if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) {
      CloseHandle(t->mutex);  // not ours to release
      // Cleared so that FreeTarget neither releases a mutex this thread does not own nor closes it
      // twice.
      t->mutex = nullptr;
      FreeTarget(t);
      return nullptr;
    }
    // Only the port number picks the device; the path id goes into each request. Adapter 0x0102
    // opens Scsi2 and sends PathId 1.
    snprintf(path, sizeof path, "\\\\.\\Scsi%d:", adapter & 0xFF);
    devicePath = path;
  }
  t->devicePath = DuplicateString(devicePath);
  t->overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!t->overlapped.hEvent) {
    FreeTarget(t);
    return nullptr;
  }
  t->handle = gScsiPort->Open(t->devicePath);
  if (t->handle == INVALID_HANDLE_VALUE) {
    FreeTarget(t);
    return nullptr;
  }
  return t;
}

uint32_t ScsiOutcome(const ScsiTarget* target) {
  switch (target->request.ScsiStatus) {
    case SCSI_STATUS_GOOD:
      return SCSI_OUTCOME_GOOD;
    case SCSI_STATUS_CHECK:
      return SCSI_OUTCOME_CHECK;
    default:
      return SCSI_OUTCOME_FAILED;
  }
}

uint32_t ScsiWaitOutcome(ScsiTarget* target) {
  // A request the port failed (a time-out, a lost device) carries no status
  // of its own: it must not read as GOOD.
  const uint32_t outcome =
      gScsiPort->Result(target->handle, &target->overlapped) ? ScsiOutcome(target) : SCSI_OUTCOME_FAILED;
  target->outcome = outcome;
  return outcome;
}

bool ScsiBusy(const ScsiTarget* target) { return target->outcome.load() == SCSI_OUTCOME_PENDING; }

// Fills in everything but the CDB and its length, which the caller must have set, as ScsiRun does.
uint32_t ScsiExecute(ScsiTarget* target, void* data, uint32_t length, bool dataIn) {
  SCSI_PASS_THROUGH_DIRECT& r = target->request;
  r.Length = sizeof r;
  r.ScsiStatus = 0;
  r.PathId = static_cast<UCHAR>(target->adapter >> 8);
  r.TargetId = static_cast<UCHAR>(target->unit & 0xFF);
  r.Lun = static_cast<UCHAR>(target->unit >> 8);
  r.SenseInfoLength = SCSI_SENSE_SIZE;
  r.DataIn = dataIn ? 1 : 0;
  r.DataTransferLength = length;
  r.TimeOutValue = target->timeoutSeconds ? target->timeoutSeconds : SCSI_DEFAULT_TIMEOUT_SECONDS;
  r.DataBuffer = data;
  r.SenseInfoOffset = SCSI_SENSE_OFFSET;
  // Set before the command is sent, so that a poll timer calling ScsiBusy never takes the previous
  // command's outcome for this one's.
  target->outcome = SCSI_OUTCOME_PENDING;
  ResetEvent(target->overlapped.hEvent);
  // ERROR_IO_PENDING means the command is under way. With any other error there is nothing to wait
  // for, so the completion is not called either.
  if (!gScsiPort->Control(target->handle, &target->request, SCSI_IO_SIZE, &target->overlapped) &&
      GetLastError() != ERROR_PENDING) {
    target->outcome = SCSI_OUTCOME_FAILED;
    return SCSI_OUTCOME_FAILED;
  }
  // A completion takes the place of ScsiWaitOutcome, and what it returns becomes the command's
  // outcome.
  const uint32_t outcome = target->completion ? target->completion(target) : ScsiWaitOutcome(target);
  target->outcome = outcome;
  return outcome;
}

uint32_t ScsiRun(ScsiTarget* target, const ScsiCommand& command, void* data) {
  // Clears the whole request so that a short CDB is not followed by bytes of a longer one before
  // it.
  memset(&target->request, 0, sizeof target->request);
  memcpy(target->request.Cdb, command.cdb, command.cdbLength);
  target->request.CdbLength = command.cdbLength;
  return ScsiExecute(target, command.dataLength ? data : nullptr, command.dataLength, command.dataIn);
}

uint32_t ScsiLastOutcome(const ScsiTarget* target) { return target->outcome.load(); }
void* ScsiContext(const ScsiTarget* target) { return target->context; }
void ScsiSetCompletion(ScsiTarget* target, ScsiCompletion completion) { target->completion = completion; }
uint8_t* ScsiSenseBuffer(ScsiTarget* target) { return target->sense; }
const uint8_t* ScsiCdbBuffer(const ScsiTarget* target) { return target->request.Cdb; }
uint8_t ScsiCdbLength(const ScsiTarget* target) { return target->request.CdbLength; }
