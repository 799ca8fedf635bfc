// The simulated x86's DEQNA: the transmit completion.
#include <cstring>

#include "core/board/boardaddress.h"
#include "core/board/driverrecords.h"
#include "core/board/x86records.h"
#include "core/framework/device.h"
#include "sim/firmware/simnetwork.h"
#include "sim/firmware/x86state.h"

void SimNetworkEvent(SimX86* x86, const BoardEvent* event) {
  if (event->code != SIM_NETWORK_EVENT_TXDONE) return;
  FarPointer block = 0;
  uint16_t unit = 0;
  {
    // The lock covers only the search; the block pointer and unit are copied out, so the memory
    // copy and the request run without it.
    std::lock_guard<SimLock> hold(x86->lock);
    for (const SimX86Device& device : x86->devices) {
      if (device.id == event->deviceId && device.kind == DEVICE_KIND_NETWORK) {
        block = device.block;
        unit = device.physicalUnit;
      }
    }
  }
  // Reached with null when no network device has the event's id.
  if (!block) return;
  uint8_t record[8];
  X86ReadBytes(x86, block, record, sizeof record);
  uint32_t statusAt;
  memcpy(&statusAt, record, 4);
  // The record is a 4-byte J11 address followed by the 4 status bytes to store there. The request
  // then carries the address just behind them: status at 1000 octal gives 1004.
  SimWriteMemory(x86->sim, J11_MEMORY_BASE | (statusAt & BOARD_OFFSET_MASK), record + 4, 4);
  SimRaiseRequest(x86->sim, UnitRequest{unit, SIM_NETWORK_REQUEST_TXDONE, statusAt + 4});
}
