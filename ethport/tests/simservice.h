// Installs and starts the simulated build of the driver as the kernel
// service Cvn3C90X in the Wine prefix, with simulated PCI functions and
// their board keys; removes it again. For the tests and the benchmark.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "sim/ethcard/driver/simcontrol.h"

class SimService {
 public:
  SimService() = default;
  ~SimService() { Remove(); }
  SimService(const SimService&) = delete;
  SimService& operator=(const SimService&) = delete;

  // One board key per function, each with `boardValues` (name, DWORD).
  // Empty string when started, else what failed.
  std::string Install(const std::vector<SimEthFunctionRecord>& functions,
                      const std::vector<std::pair<std::string, DWORD>>& boardValues);
  void Remove();
  // A further Parameters value (REG_BINARY) that Install writes.
  void SetBinary(const std::string& name, std::vector<uint8_t> data) { binaries_.push_back({name, std::move(data)}); }

 private:
  SC_HANDLE manager_ = nullptr;
  SC_HANDLE service_ = nullptr;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> binaries_;
};

// Opens "\\.\" + name for overlapped reads and writes.
HANDLE OpenEthport(const char* name);
