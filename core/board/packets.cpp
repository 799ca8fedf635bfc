// Block packets and events.
#include "core/board/packets.h"

#include "core/board/boarddriver.h"
#include "core/board/boardmemory.h"
#include "core/framework/device.h"

// Moves block packets between host structs and board memory as raw bytes at the packet's linear
// address, and stamps events with the unit's x86 device id before posting them.
bool ReadBlockPacket(FarPointer packet, BlockPacket* out) {
  return BoardReadMemory(FarToLinear(packet), out, sizeof *out);
}

bool WriteBlockPacket(FarPointer packet, const BlockPacket* in) {
  return BoardWriteMemory(FarToLinear(packet), in, sizeof *in);
}

bool PostEvent(Unit* unit, uint16_t code, uint32_t value) {
  BoardEvent event{unit->x86DeviceId, code, value};
  return PostBoardEvent(&event);
}
