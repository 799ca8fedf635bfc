/*
 * Drives the service control manager and the registry to run the simulated driver as a kernel
 * service. Install clears a leftover service, creates a new one, writes the parameters and board
 * keys, and starts it last, so the configuration is in place by then. Both handles stay in the
 * object until Remove, which the destructor also calls.
 */
#include "ethport/tests/simservice.h"

#include "core/process/servicestart.h"
#include "testsupport/programrun.h"

namespace {
const char SERVICE[] = "Cvn3C90X";
const char KEY[] = "System\\CurrentControlSet\\Services\\Cvn3C90X";

// Not finding the service is the normal case and ends the function. Windows only marks a service
// for deletion, and it disappears once it has stopped and its handles are closed.
void RemoveLeftover(SC_HANDLE manager) {
  SC_HANDLE service = OpenServiceA(manager, SERVICE, SERVICE_ALL_ACCESS);
  if (service == nullptr) return;
  SERVICE_STATUS status;
  ControlService(service, SERVICE_CONTROL_STOP, &status);
  DeleteService(service);
  CloseServiceHandle(service);
  RegDeleteTreeA(HKEY_LOCAL_MACHINE, KEY);
}

std::string Failed(const char* what) { return std::string(what) + " failed with " + std::to_string(GetLastError()); }
}  // namespace

// An early return leaves the handles opened so far in the members, where Remove finds and closes
// them.
std::string SimService::Install(const std::vector<SimEthFunctionRecord>& functions,
                                const std::vector<std::pair<std::string, DWORD>>& boardValues) {
  manager_ = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (manager_ == nullptr) return Failed("OpenSCManager");
  RemoveLeftover(manager_);
  std::string path = BinPath("ethportsim.sys");
  service_ = CreateServiceA(manager_, SERVICE, SERVICE, SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START,
                            SERVICE_ERROR_NORMAL, path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
  if (service_ == nullptr) return Failed("CreateService");
  HKEY parameters;
  std::string name = std::string(KEY) + "\\Parameters";
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &parameters, nullptr) !=
      ERROR_SUCCESS) {
    return Failed("RegCreateKeyEx");
  }
  // The records are stored as their raw memory, so the value's length is the record count times
  // the structure's size and its reader needs the same layout.
  RegSetValueExA(parameters, "SimulatedFunctions", 0, REG_BINARY, reinterpret_cast<const BYTE*>(functions.data()),
                 static_cast<DWORD>(functions.size() * sizeof(SimEthFunctionRecord)));
  for (const auto& [value, data] : binaries_) {
    RegSetValueExA(parameters, value.c_str(), 0, REG_BINARY, data.data(), static_cast<DWORD>(data.size()));
  }
  for (size_t board = 0; board < functions.size(); ++board) {
    HKEY key;
    // Keys are numbered from zero in the order of functions: two functions give Board0 and Board1.
    std::string boardName = "Board" + std::to_string(board);
    if (RegCreateKeyExA(parameters, boardName.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
      RegCloseKey(parameters);
      return Failed("RegCreateKeyEx");
    }
    for (const auto& [value, data] : boardValues) {
      RegSetValueExA(key, value.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data);
    }
    RegCloseKey(key);
  }
  RegCloseKey(parameters);
  if (!StartServiceWhenFree(service_)) return Failed("StartService");
  return "";
}

void SimService::Remove() {
  // This handle goes first because an open one would keep the deleted service alive. Nulling both
  // members makes a second call do nothing.
  if (service_ != nullptr) {
    CloseServiceHandle(service_);
    service_ = nullptr;
  }
  if (manager_ != nullptr) {
    RemoveLeftover(manager_);
    CloseServiceHandle(manager_);
    manager_ = nullptr;
  }
}

HANDLE OpenEthport(const char* name) {
  std::string path = std::string("\\\\.\\") + name;
  // Share mode 0 asks for exclusive access. Failure gives INVALID_HANDLE_VALUE, not null, and
  // transfers on the handle need an OVERLAPPED structure.
  return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                     nullptr);
}
