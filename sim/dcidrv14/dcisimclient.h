// The tests' side of the DR11 host cards' stand-in: its kernel service
// installed and started for a test, and the calls of its control device.
#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/boarddrv/boarddrvservice.h"
#include "sim/dcidrv14/dcisim14.h"

class DciSimCards {
 public:
  DciSimCards() = default;
  ~DciSimCards();  // closes the control device; the service goes with it
  DciSimCards(const DciSimCards&) = delete;
  DciSimCards& operator=(const DciSimCards&) = delete;

  // Installs (replacing a left-over one) and starts the service, and opens
  // its control device; the ports in the masks have no card. False with
  // error() set.
  bool Start(uint16_t absentDia = 0, uint16_t absentDic = 0);
  const std::string& error() const { return error_; }

  bool SetRegister(uint8_t card, uint8_t port, uint8_t file, uint16_t index, uint16_t value);
  bool QueueVectors(uint8_t port, const std::vector<uint16_t>& vectors);
  bool Raise(uint8_t port, uint8_t line);
  // The card's calls of code naming index fail with the Win32 error,
  // times times (0: until changed; error 0 removes the failure).
  bool Fail(uint8_t card, uint8_t port, uint32_t code, uint32_t error, uint32_t times = 0,
            uint16_t index = DCISIM_ANY_INDEX);
  bool DropEvent(uint8_t card, uint8_t port, uint8_t line);
  bool SetId(uint8_t card, uint8_t port, const std::string& id);  // at most 16 characters
  // The calls on the cards since the last Log.
  std::vector<DciSimCall> Log();
  DciSimState State(uint8_t card, uint8_t port);

 private:
  bool Call(uint32_t code, const void* in, DWORD inSize, void* out = nullptr, DWORD outSize = 0,
            DWORD* answered = nullptr);

  std::unique_ptr<BoardDriverService> service_;
  HANDLE control_ = INVALID_HANDLE_VALUE;
  std::string error_;
};
