// The flat PROM's window and the DOS device's calls of the simulated x86.
#include <windows.h>

#include "core/board/x86records.h"
#include "core/framework/requests.h"
#include "core/util/numbers.h"
#include "sim/firmware/simmisc.h"
#include "sim/firmware/x86state.h"

bool SimBuildFlatPromBlock(SimX86* x86, SimX86Device* device) {
  uint32_t words = SIM_FLATPROM_DEFAULT_WORDS;
  if (!device->parameters.empty()) ParseOctal32(device->parameters[0].c_str(), &words);
  FarPointer window = X86Allocate(x86, words * 2);
  // A window of 0 words needs no memory, so a null pointer counts as a failure only when words
  // were asked for.
  if (words && !window) return false;
  X86WriteLong(x86, device->block, window);
  X86WriteWord(x86, FarAdd(device->block, 6), static_cast<uint16_t>(words));
  return true;
}

bool SimDosCall(SimBoard* board, uint16_t physicalUnit, uint32_t pdpAddress, uint8_t block[SIM_DOS_BLOCK_SIZE],
                uint32_t timeoutMs, std::vector<BoardEvent>* events) {
  // Only the offset bits of the PDP address are kept, so the block lands inside J11 memory
  // whatever the higher bits hold.
  const BoardAddress at = J11_MEMORY_BASE + (pdpAddress & BOARD_OFFSET_MASK);
  if (!SimWriteMemory(board, at, block, SIM_DOS_BLOCK_SIZE)) return false;
  if (!SimRaiseRequest(board, UnitRequest{physicalUnit, REQUEST_DOSDEVICE_CALL, pdpAddress})) return false;
  bool done = false;
  // The unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 gives
  // 32 ms.
  for (DWORD start = GetTickCount(), elapsed = 0; !done && elapsed < timeoutMs; elapsed = GetTickCount() - start) {
    if (!SimWaitEvents(board, 1, timeoutMs - elapsed)) break;
    for (const BoardEvent& event : SimTakeEvents(board)) {
      // The batch holding the completion is still passed on whole, so the caller also gets the
      // events that came with it.
      done |= event.code == EVENT_DOSDEVICE_DONE;
      if (events) events->push_back(event);
    }
  }
  // After a timeout the caller's block stays as it was sent.
  if (done) SimReadMemory(board, at, block, SIM_DOS_BLOCK_SIZE);
  return done;
}
