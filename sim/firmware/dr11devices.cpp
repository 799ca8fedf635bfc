/*
 * Puts a device line's third parameter where the host looks for it in the device block: for the
 * DR11-C its low byte at offset 6 (401 octal gives 1), for the DCI1400 a word at offset 12.
 */
#include "core/util/numbers.h"
#include "sim/firmware/simdr11.h"
#include "sim/firmware/x86state.h"

namespace {

// The model's optional third parameter (octal), or 0.
uint32_t Third(const SimX86Device* device) {
  uint32_t value = 0;
  if (device->parameters.size() > 2) ParseOctal32(device->parameters[2].c_str(), &value);
  return value;
}

}  // namespace

bool SimBuildDr11cBlock(SimX86* x86, SimX86Device* device) {
  const uint8_t mode = static_cast<uint8_t>(Third(device));
  X86WriteBytes(x86, FarAdd(device->block, 6), &mode, 1);
  return true;
}

bool SimBuildDci1400Block(SimX86* x86, SimX86Device* device) {
  X86WriteWord(x86, FarAdd(device->block, 12), static_cast<uint16_t>(Third(device)));
  return true;
}
