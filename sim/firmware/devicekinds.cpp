#include "sim/firmware/devicekinds.h"

#include "core/board/x86records.h"
#include "core/framework/device.h"
#include "sim/firmware/simcpu.h"
#include "sim/firmware/simdr11.h"
#include "sim/firmware/simgpib.h"
#include "sim/firmware/simmisc.h"
#include "sim/firmware/simnetwork.h"
#include "sim/firmware/x86state.h"

namespace {

// One direction of a line: its header and ring, with a status ring when the
// host writes status bytes (the input direction).
FarPointer BuildChannel(SimX86* x86, bool withStatus) {
  FarPointer header = X86Allocate(x86, sizeof(ChannelHeader));
  FarPointer ring = X86Allocate(x86, SIM_RING_SIZE);
  FarPointer status = withStatus ? X86Allocate(x86, SIM_RING_SIZE) : 0;
  if (!header || !ring || (withStatus && !status)) return 0;
  SimWriteChannelHeader(x86->sim, header, ring, SIM_RING_SIZE, status);
  return header;
}

// Character lines and the ODT console: the output channel's header at
// offset 0 and the input channel's at offset 4.
bool BuildCharacterLine(SimX86* x86, SimX86Device* device) {
  FarPointer output = BuildChannel(x86, false);
  FarPointer input = BuildChannel(x86, true);
  if (!output || !input) return false;
  X86LineSettings(x86, output);
  X86WriteLong(x86, FarAdd(device->block, DEVICE_BLOCK_OUTPUT_CHANNEL), output);
  X86WriteLong(x86, FarAdd(device->block, DEVICE_BLOCK_INPUT_CHANNEL), input);
  return true;
}

const SimDeviceKindRow KINDS[] = {
    {DEVICE_KIND_CHARACTER, 16, BuildCharacterLine},
    {DEVICE_KIND_ODT, 16, BuildCharacterLine},
    {DEVICE_KIND_CPU, 38, SimBuildCpuBlock},  // the CPU control block
    {DEVICE_KIND_FLATPROM, 8, SimBuildFlatPromBlock},  // the PROM window
    {DEVICE_KIND_GPIB, SIM_GPIB_BLOCK_SIZE, SimBuildGpibBlock},  // and its status area
    {DEVICE_KIND_DR11C, SIM_DR11C_BLOCK_SIZE, SimBuildDr11cBlock},  // the done-word mode
    {DEVICE_KIND_DCI1400, SIM_DCI1400_BLOCK_SIZE, SimBuildDci1400Block},  // the register-0 word
    {DEVICE_KIND_DR11W, SIM_DR11W_BLOCK_SIZE, SimBuildDr11wBlock},  // the set-up bytes
    {DEVICE_KIND_NETWORK, SIM_NETWORK_BLOCK_SIZE, nullptr},  // the transmit completion record
};

}  // namespace

bool SimBuildDeviceBlock(SimX86* x86, SimX86Device* device) {
  const SimDeviceKindRow* row = nullptr;
  for (const SimDeviceKindRow& r : KINDS) {
    if (r.kind == device->kind) row = &r;
  }
  device->block = X86Allocate(x86, row ? row->blockSize : SIM_DEFAULT_BLOCK_SIZE);
  if (!device->block) return false;
  return !row || !row->Build || row->Build(x86, device);
}
