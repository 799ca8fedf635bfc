/*
 * Installs a kernel driver as a service for a test and takes it away again. The Set methods only
 * collect values in memory; Stage clears a left-over service, copies the driver and writes the
 * collected values under the service's Parameters key, and Start does all this before it creates
 * and starts the service. So values must be set first. Remove serves both the clearing beforehand
 * and the destructor.
 */
#include "sim/boarddrv/boarddrvservice.h"

#include <cstdio>

#include "core/process/servicestart.h"
#include "testsupport/programrun.h"

namespace {

constexpr DWORD STOP_WAIT_MS = 10000;

std::string ServiceKey(const std::string& name) { return "System\\CurrentControlSet\\Services\\" + name; }

}  // namespace

BoardDriverService::BoardDriverService(const std::string& name, const char* group, const std::string& driverFile)
    : name_(name), group_(group ? group : ""), hasGroup_(group != nullptr), driverFile_(driverFile) {}

// Remove may look the service up through manager_, so that handle closes after it. The image goes
// last, since a loaded driver can keep its file in use.
BoardDriverService::~BoardDriverService() {
  Remove();
  if (manager_) CloseServiceHandle(manager_);
  if (!image_.empty()) DeleteFileA(image_.c_str());
}

void BoardDriverService::SetBoard(int n, const BoardInfo& info) {
  // The explicit length keeps zero bytes of the record; for n = 3 the value is Board3, and
  // SetFailure's is Board3Status.
  values_[valueCount_++] = {"Board" + std::to_string(n), REG_BINARY,
                            std::string(reinterpret_cast<const char*>(&info), sizeof info)};
}

void BoardDriverService::SetFailure(int n, uint32_t ntStatus) {
  values_[valueCount_++] = {"Board" + std::to_string(n) + "Status", REG_DWORD,
                            std::string(reinterpret_cast<const char*>(&ntStatus), sizeof ntStatus)};
}

void BoardDriverService::SetBinary(const std::string& valueName, const void* data, size_t size) {
  values_[valueCount_++] = {valueName, REG_BINARY, std::string(static_cast<const char*>(data), size)};
}

bool BoardDriverService::Fail(const char* step) {
  // Read before fprintf, which may change the thread's last error.
  error_ = GetLastError();
  fprintf(stderr, "board driver service %s: %s failed with %u\n", name_.c_str(), step, error_);
  return false;
}

bool BoardDriverService::Clear() {
  if (!manager_) manager_ = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!manager_) return Fail("OpenSCManager");
  Remove();
  return true;
}

bool BoardDriverService::Stage(const std::string& image) {
  if (!Clear()) return false;
  // Set before the copy, so that the destructor also deletes a copy whose later steps failed.
  image_ = image;
  if (!CopyFileA(BinPath(driverFile_).c_str(), image_.c_str(), FALSE)) return Fail("copying the driver");
  HKEY parameters;
  LSTATUS status = RegCreateKeyExA(HKEY_LOCAL_MACHINE, (ServiceKey(name_) + "\\Parameters").c_str(), 0, nullptr, 0,
                                   KEY_ALL_ACCESS, nullptr, &parameters, nullptr);
  if (status != ERROR_SUCCESS) {
    // Registry functions return their error instead of setting the last error, where Fail looks
    // for it.
    SetLastError(status);
    return Fail("creating Parameters");
  }
  for (int i = 0; i < valueCount_; i++) {
    const Value& v = values_[i];
    RegSetValueExA(parameters, v.name.c_str(), 0, v.type, reinterpret_cast<const BYTE*>(v.data.data()),
                   static_cast<DWORD>(v.data.size()));
  }
  RegCloseKey(parameters);
  return true;
}

bool BoardDriverService::Start() {
  // Each service loads a copy of its own: services of one group may share
  // one driver host process.
  char folder[MAX_PATH];
  GetTempPathA(sizeof folder, folder);
  if (!Stage(std::string(folder) + name_ + ".sys")) return false;
  service_ = CreateServiceA(manager_, name_.c_str(), name_.c_str(), SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER,
                            SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE, image_.c_str(),
                            hasGroup_ ? group_.c_str() : nullptr, nullptr, nullptr, nullptr, nullptr);
  if (!service_) return Fail("CreateService");
  if (!StartServiceWhenFree(service_)) return Fail("StartService");
  return true;
}

void BoardDriverService::Remove() {
  // Without a handle of its own, it finds the service by name, such as one left by an earlier run
  // or registered by the program under test.
  SC_HANDLE service = service_ ? service_ : OpenServiceA(manager_, name_.c_str(), SERVICE_ALL_ACCESS);
  service_ = nullptr;
  if (!service) return;
  // Stopped before it is deleted, so that its devices are gone when the
  // test goes on and the name is free for the next test.
  SERVICE_STATUS status = {};
  if (ControlService(service, SERVICE_CONTROL_STOP, &status)) {
    // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 gives 32 ms.
    for (DWORD start = GetTickCount();
         QueryServiceStatus(service, &status) && status.dwCurrentState != SERVICE_STOPPED &&
         GetTickCount() - start < STOP_WAIT_MS;) {
      Sleep(20);
    }
  }
  DeleteService(service);
  CloseServiceHandle(service);
  RegDeleteTreeA(HKEY_LOCAL_MACHINE, ServiceKey(name_).c_str());
}
