/*
 * Carries pass-through requests to simulated targets and ends them through the caller's
 * OVERLAPPED. SimOpen matches a path and starts a worker thread; SimControl checks a request,
 * picks its target and queues a Job; the worker waits out a hold, runs the target and sets the
 * event that SimResult waits for. gLock guards the attached list with its holds and sent counts,
 * while each Device has a lock of its own for its queue. Attached records and devices are never
 * freed, so jobs and workers can keep plain pointers to them.
 */
#include "sim/scsi/simscsiport.h"

#include <windows.h>
#include <winioctl.h>
#include <ntddscsi.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "core/hooks.h"
#include "core/platform/platform.h"
#include "core/util/filesearch.h"
#include "core/util/strings.h"
#include "devices/scsi/scsiport.h"

namespace {

// Both go into OVERLAPPED.Internal, where Windows keeps the status of a transfer;
// HasOverlappedIoCompleted tests for the pending value.
constexpr ULONG_PTR STATUS_PENDING_VALUE = 0x103;
constexpr ULONG_PTR STATUS_IO_TIMEOUT_VALUE = 0xC00000B5;
constexpr uint32_t SIM_SENSE_LENGTH = 18;

struct Attached {
  std::string path;  // "\\.\" form
  int targetId;      // -1: the device path's only target
  int lun;
  SimScsiTarget* target;
  bool hold = false;
  uint32_t sent = 0;
};

// Holds only pointers: the request and its OVERLAPPED stay the caller's and must live until the
// event is set.
struct Job {
  Attached* attached;
  SCSI_PASS_THROUGH_DIRECT* request;
  DWORD size;
  OVERLAPPED* overlapped;
};

// One opened device: its jobs run in order on a worker thread of its own.
struct Device {
  std::string path;
  std::mutex lock;
  std::condition_variable wake;
  std::deque<Job> jobs;
};

// Attached targets and the holds; objects live as long as the process.
std::mutex gLock;
// Both are waited on under gLock: this one by workers whose target is held, the next by
// SimScsiWaitSent.
std::condition_variable gHoldChanged;
std::condition_variable gSentChanged;
std::vector<Attached*> gAttached;

std::string DevicePath(const std::string& name) {
  char* made = MakeDevicePath(name.c_str());
  std::string path(made);
  free(made);
  return path;
}

bool SamePath(const std::string& a, const std::string& b) { return CompareNoCase(a.c_str(), b.c_str()) == 0; }

void Complete(const Job& job) {
  SCSI_PASS_THROUGH_DIRECT* r = job.request;
  uint8_t* base = reinterpret_cast<uint8_t*>(r);
  // The sense data go into the request's own buffer, at an offset from its start; a length of 0
  // asks for none.
  uint8_t* sense = r->SenseInfoLength ? base + r->SenseInfoOffset : nullptr;
  SimScsiResult result = job.attached->target->Execute(r->Cdb, r->CdbLength, static_cast<uint8_t*>(r->DataBuffer),
                                                       r->DataTransferLength, r->DataIn == 1, sense,
                                                       r->SenseInfoLength);
  r->ScsiStatus = result.status;
  r->DataTransferLength = result.transferred;
  // Reports no more than the simulator's sense length: a 32-byte area comes back as 18, one of 14
  // stays 14.
  if (result.status == SIM_STATUS_CHECK && r->SenseInfoLength > SIM_SENSE_LENGTH) r->SenseInfoLength = SIM_SENSE_LENGTH;
  job.overlapped->InternalHigh = job.size;
  job.overlapped->Internal = result.timedOut ? STATUS_IO_TIMEOUT_VALUE : 0;
  // Set last: the waiter may read the results and reuse the request at once, so nothing may touch
  // it after this.
  SetEvent(job.overlapped->hEvent);
}

void Worker(Device* device) {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> hold(device->lock);
      device->wake.wait(hold, [device] { return !device->jobs.empty(); });
      job = device->jobs.front();
      device->jobs.pop_front();
    }
    {
      // The device lock is released by now, so SimControl can still queue while a target is held.
      // The held job does block later jobs of this device, even those for other targets.
      std::unique_lock<std::mutex> hold(gLock);
      gHoldChanged.wait(hold, [&job] { return !job.attached->hold; });
    }
    Complete(job);
  }
}

// The first record with this path is enough, as SimControl picks the target for each request. The
// handle is the Device pointer itself, so only this port's operations can use it.
HANDLE SimOpen(const char* path) {
  std::lock_guard<std::mutex> hold(gLock);
  for (Attached* a : gAttached) {
    if (SamePath(a->path, path)) {
      Device* device = new Device;
      device->path = a->path;
      std::thread(Worker, device).detach();
      return reinterpret_cast<HANDLE>(device);
    }
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return INVALID_HANDLE_VALUE;
}

// The checks a port driver makes of the request before it starts.
bool RequestValid(const SCSI_PASS_THROUGH_DIRECT* r, DWORD size) {
  if (size < sizeof *r || r->Length != sizeof *r) return false;
  if (r->CdbLength == 0 || r->CdbLength > sizeof r->Cdb) return false;
  // The sense area must lie behind the structure and end within size. The 64-bit sum keeps a huge
  // offset from wrapping: 0xFFFFFFF8 plus 18 would become 10 in 32 bits and pass.
  if (r->SenseInfoLength &&
      (r->SenseInfoOffset < sizeof *r || static_cast<uint64_t>(r->SenseInfoOffset) + r->SenseInfoLength > size)) {
    return false;
  }
  return r->DataTransferLength == 0 || r->DataBuffer != nullptr;
}

// Returns FALSE on every path, so the last error tells the outcome: ERROR_IO_PENDING means queued,
// and the event will follow; with another error nothing was queued.
BOOL SimControl(HANDLE handle, void* buffer, DWORD size, OVERLAPPED* overlapped) {
  Device* device = reinterpret_cast<Device*>(handle);
  auto* r = static_cast<SCSI_PASS_THROUGH_DIRECT*>(buffer);
  if (!device || !r || !overlapped || !RequestValid(r, size)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Attached* attached = nullptr;
  {
    std::lock_guard<std::mutex> hold(gLock);
    for (Attached* a : gAttached) {
      if (SamePath(a->path, device->path) && (a->targetId < 0 || (a->targetId == r->TargetId && a->lun == r->Lun))) {
        attached = a;
      }
    }
    // Counted before a failure is injected or a hold applies, so SimScsiWaitSent sees those
    // commands too.
    if (attached) attached->sent++;
  }
  gSentChanged.notify_all();
  if (!attached) {
    SetLastError(ERROR_DEVICE_NOT_CONNECTED);
    return FALSE;
  }
  if (attached->target->TakeCallFailure(r->Cdb[0])) {
    SetLastError(ERROR_IO_DEVICE);
    return FALSE;
  }
  // Must precede the queueing: a fast worker could finish first, and its final status would be
  // overwritten with pending.
  overlapped->Internal = STATUS_PENDING_VALUE;
  {
    std::lock_guard<std::mutex> hold(device->lock);
    device->jobs.push_back({attached, r, size, overlapped});
  }
  device->wake.notify_one();
  SetLastError(ERROR_IO_PENDING);
  return FALSE;
}

// Fails only for a time-out, with the error Windows gives for that status. A CHECK CONDITION
// returns TRUE, and the caller finds it in ScsiStatus.
BOOL SimResult(HANDLE, OVERLAPPED* overlapped) {
  WaitForSingleObject(overlapped->hEvent, INFINITE);
  if (overlapped->Internal == STATUS_IO_TIMEOUT_VALUE) {
    SetLastError(ERROR_SEM_TIMEOUT);
    return FALSE;
  }
  return TRUE;
}

const ScsiPortOps kSimPort = {SimOpen, SimControl, SimResult};

bool ParseSize(const std::string& text, uint64_t* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  *out = strtoull(text.c_str(), &end, 10);
  // The whole text must be used up: 512 passes, 512K fails.
  return *end == 0;
}

}  // namespace

void SimScsiInstall() { gScsiPort = &kSimPort; }
const ScsiPortOps* SimScsiPort() { return &kSimPort; }

SimScsiTarget* SimScsiAttach(const std::string& path, int targetId, int lun, const SimScsiSetup& setup) {
  SimScsiTarget* target = new SimScsiTarget(setup);
  std::lock_guard<std::mutex> hold(gLock);
  const std::string devicePath = DevicePath(path);
  for (Attached* a : gAttached) {
    if (SamePath(a->path, devicePath) && a->targetId == targetId && a->lun == lun) {
      a->target = target;  // the old target stays allocated: a worker may still hold it
      return target;
    }
  }
  gAttached.push_back(new Attached{devicePath, targetId, lun, target});
  return target;
}

// Adapter 2 becomes the name Scsi2: and the logical unit is 0.
SimScsiTarget* SimScsiAttachPort(uint8_t adapter, uint8_t targetId, const SimScsiSetup& setup) {
  return SimScsiAttach("Scsi" + std::to_string(adapter) + ":", targetId, 0, setup);
}

void SimScsiHold(SimScsiTarget* target, bool hold) {
  {
    std::lock_guard<std::mutex> lock(gLock);
    for (Attached* a : gAttached) {
      if (a->target == target) a->hold = hold;
    }
  }
  gHoldChanged.notify_all();
}

uint32_t SimScsiSent(SimScsiTarget* target) {
  std::lock_guard<std::mutex> lock(gLock);
  for (Attached* a : gAttached) {
    if (a->target == target) return a->sent;
  }
  // Also the answer for a target that a later attach replaced, as its record now points to the new
  // one.
  return 0;
}

bool SimScsiWaitSent(SimScsiTarget* target, uint32_t count, uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(gLock);
  // The count is a running total: after 3 commands, waiting for 3 returns at once and waiting for
  // 4 needs one more.
  return gSentChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    for (Attached* a : gAttached) {
      if (a->target == target) return a->sent >= count;
    }
    return false;
  });
}

bool SimScsiLoadTargets(const char* path, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = std::string("cannot read ") + path;
    return false;
  }
  std::string line;
  // Each good line attaches its target right away, so targets before a bad line stay attached.
  // Blank and comment lines still count for the reported number.
  for (int number = 1; std::getline(in, line); number++) {
    const size_t comment = line.find(';');
    if (comment != std::string::npos) line.erase(comment);
    std::istringstream words(line);
    std::string device, kind, file, option;
    if (!(words >> device)) continue;
    const std::string where = std::string(path) + " line " + std::to_string(number) + ": ";
    SimScsiSetup setup;
    if (!(words >> kind >> file)) {
      *error = where + "expected <device> DISK|TAPE <file>";
      return false;
    }
    if (CompareNoCase(kind.c_str(), "DISK") == 0) {
      setup.kind = SIM_SCSI_DISK;
    } else if (CompareNoCase(kind.c_str(), "TAPE") == 0) {
      setup.kind = SIM_SCSI_TAPE;
    } else {
      *error = where + "unknown kind " + kind;
      return false;
    }
    setup.file = file;
    while (words >> option) {
      const size_t colon = option.find(':');
      // Without a colon the whole option is the name and the value is empty; /MODE:QIC splits into
      // /MODE and QIC.
      const std::string name = option.substr(0, colon), value = colon == std::string::npos ? "" : option.substr(colon + 1);
      uint64_t number64 = 0;
      if (CompareNoCase(name.c_str(), "/WRITEPROTECT") == 0) {
        setup.writeProtect = true;
      } else if (CompareNoCase(name.c_str(), "/MODE") == 0 && CompareNoCase(value.c_str(), "GENERIC") == 0) {
        setup.mode = SIM_TAPE_GENERIC;
      } else if (CompareNoCase(name.c_str(), "/MODE") == 0 && CompareNoCase(value.c_str(), "TZ30") == 0) {
        setup.mode = SIM_TAPE_TZ30;
      } else if (CompareNoCase(name.c_str(), "/MODE") == 0 && CompareNoCase(value.c_str(), "QIC") == 0) {
        setup.mode = SIM_TAPE_QIC;
      } else if (CompareNoCase(name.c_str(), "/BLOCKSIZE") == 0 && ParseSize(value, &number64) && number64 &&
                 number64 <= 65536) {
        setup.blockSize = static_cast<uint32_t>(number64);
      } else if (CompareNoCase(name.c_str(), "/BLOCKS") == 0 && ParseSize(value, &number64) && number64 < (1u << 22)) {
        setup.blocks = static_cast<uint32_t>(number64);
      } else if (CompareNoCase(name.c_str(), "/CAPACITY") == 0 && ParseSize(value, &number64)) {
        setup.capacity = number64;
      } else if (CompareNoCase(name.c_str(), "/WARNING") == 0 && ParseSize(value, &number64)) {
        setup.earlyWarning = number64;
      } else {
        *error = where + "bad option " + option;
        return false;
      }
    }
    unsigned adapter = 0, targetId = 0;
    char tail = 0;
    // The trailing %c catches leftovers: Scsi2:4 converts two fields and is an address, while
    // Scsi2:4x converts three and is taken as a device name.
    if (device.size() > 4 && CompareNoCase(device.substr(0, 4).c_str(), "SCSI") == 0 &&
        sscanf(device.c_str() + 4, "%u:%u%c", &adapter, &targetId, &tail) == 2) {
      // Checked before the casts, which would turn adapter 300 into 44.
      if (adapter > 255 || targetId > 255) {
        *error = where + "bad device " + device;
        return false;
      }
      SimScsiAttachPort(static_cast<uint8_t>(adapter), static_cast<uint8_t>(targetId), setup);
    } else {
      SimScsiAttach(device, -1, 0, setup);
    }
  }
  return true;
}

void SimScsiLoadProgramTargets() {
  char name[FILE_PATH_SIZE];
  if (!gHost->GetEnv("CORVANSIM_SCSI", name, sizeof name) || !name[0]) return;
  char path[FILE_PATH_SIZE];
  std::string error;
  if (!SimScsiLoadTargets(FindFile(name, path), &error)) FatalExit("Simulated SCSI targets: %s", error.c_str());
}
