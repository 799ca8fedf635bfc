// What the end-to-end test and the benchmark of DEQNA units in
// CORVANSIM.exe share: the simulated network driver's service, the
// configuration, and the PDP-11's driver reaching the board through the
// control pipe.
#pragma once
#include <string>
#include <vector>

#include "devices/ethernet/tests/deqnadriver.h"
#include "ethport/tests/simservice.h"
#include "sim/board/simclient.h"
#include "sim/nic509/nic509control.h"
#include "testsupport/waits.h"

// Units take the physical table's slots in the order of their lines; the CPU's is 0.
constexpr uint16_t DEQNA_PROGRAM_UNIT = 1;

// The simulated driver with one 3C90x card (Cvn3C90X0) and one 3C509 card
// (Cvn3C5090), installed for as long as this lives; failure is empty when
// it started.
struct DeqnaSimService {
  DeqnaSimService() {
    const Sim509CardRecord card = {0x0300, 10, 0x0000, {0x00, 0x20, 0xAF, 0x12, 0x34, 0x56}, 14};
    const auto* bytes = reinterpret_cast<const uint8_t*>(&card);
    service.SetBinary("Simulated509Cards", std::vector<uint8_t>(bytes, bytes + sizeof card));
    failure = service.Install({{0, 11, 0x9055, 0x9055}}, {{"MulticastListSize", 14}});
  }
  SimService service;
  std::string failure;
};

// The CPU, one network line of the keyword, and the ODT line a PCI board
// (kinds 5 to 8) cannot start without (after the network line, whose unit
// keeps slot 1).
inline std::string DeqnaProgramConfig(const std::string& rom, const std::string& keyword = "NA90X") {
  return "CPU = J11\n" + keyword + " /ROM:'" + rom + "' = DEQNA 174440 120\nPellixODT = ODT\n";
}

inline DeqnaBoardAccess DeqnaControlPipeAccess(SimControlClient* board) {
  DeqnaBoardAccess access;
  access.write = [board](BoardAddress at, const void* data, uint32_t n) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    return board->WriteMemory(at, std::vector<uint8_t>(bytes, bytes + n));
  };
  access.read = [board](BoardAddress at, void* data, uint32_t n) {
    std::vector<uint8_t> bytes;
    if (!board->ReadMemory(at, n, &bytes) || bytes.size() != n) return false;
    memcpy(data, bytes.data(), n);
    return true;
  };
  access.raise = [board](const UnitRequest& r) { return board->RaiseRequest(r); };
  access.served = [board](uint16_t unit) { return board->WaitServed(unit, HANG_WAIT_MS); };
  access.events = [board](uint32_t ms) {
    std::vector<BoardEvent> events;
    if (!board->WaitEvents(1, ms) || !board->TakeEvents(&events)) events.clear();
    return events;
  };
  return access;
}
