// The simulated x86's IEQ11: its device block and the status area whose
// linear address the block holds at offset 36.
#include "core/board/x86records.h"
#include "sim/firmware/simgpib.h"
#include "sim/firmware/x86state.h"

bool SimBuildGpibBlock(SimX86* x86, SimX86Device* device) {
  FarPointer area = X86Allocate(x86, SIM_GPIB_STATUS_AREA_SIZE);
  if (!area) return false;
  X86WriteLong(x86, FarAdd(device->block, SIM_GPIB_STATUS_AREA_AT), FarToLinear(area));
  return true;
}
