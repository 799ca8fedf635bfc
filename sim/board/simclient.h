// A client of the simulated board's control pipe (simcontrol.h), for
// end-to-end tests that drive the board of another process as its firmware.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/board/simboard.h"

class SimControlClient {
 public:
  SimControlClient() = default;
  ~SimControlClient() { Close(); }
  SimControlClient(const SimControlClient&) = delete;
  SimControlClient& operator=(const SimControlClient&) = delete;

  // Connects to \\.\pipe\<pipeName>, waiting up to waitMs for the pipe to
  // exist and be free.
  bool Open(const std::string& pipeName, uint32_t waitMs = 5000);
  void Close();

  // Sends one command line and returns its reply line in *reply; false when
  // the pipe fails or no reply comes within waitMs. The reply may be "ERR ...".
  bool Call(const std::string& command, std::string* reply, uint32_t waitMs = 5000);

  // The commands as calls; false on a pipe failure or an "ERR" reply.
  bool RaiseRequest(const UnitRequest& request);
  bool ReadMemory(BoardAddress address, uint32_t count, std::vector<uint8_t>* bytes);
  bool WriteMemory(BoardAddress address, const std::vector<uint8_t>& bytes);
  bool RingPut(FarPointer header, const std::string& bytes, uint32_t* accepted);
  bool RingTake(FarPointer header, uint32_t max, std::string* data);
  bool TakeEvents(std::vector<BoardEvent>* events);
  bool WaitEvents(uint32_t count, uint32_t timeoutMs);
  bool WaitServed(uint16_t physicalUnit, uint32_t timeoutMs);
  bool Inject(const SimInjection& injection);

 private:
  bool Ok(const std::string& command, std::string* rest);

  HANDLE pipe_ = INVALID_HANDLE_VALUE;
  HANDLE io_ = nullptr;
  std::string pending_;
};
