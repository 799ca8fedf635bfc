// The DR11-W block's set-up bytes, from the register part's flags
// (simdr11.h).
#include "core/util/numbers.h"
#include "sim/firmware/simdr11.h"
#include "sim/firmware/x86state.h"

bool SimBuildDr11wBlock(SimX86* x86, SimX86Device* device) {
  uint32_t flags = 0;
  if (device->parameters.size() > 2) ParseOctal32(device->parameters[2].c_str(), &flags);
  const uint8_t configuration = flags & 1, writeSide = (flags >> 1) & 1;
  X86WriteBytes(x86, FarAdd(device->block, 0x22), &configuration, 1);
  X86WriteBytes(x86, FarAdd(device->block, 0x28), &writeSide, 1);
  return true;
}
