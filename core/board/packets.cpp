// Block packets and events.
#include "core/board/packets.h"

#include "core/board/boarddriver.h"
#include "core/board/boardmemory.h"

bool ReadBlockPacket(FarPointer packet, BlockPacket* out) {
  return BoardReadMemory(FarToLinear(packet), out, sizeof *out);
}

bool WriteBlockPacket(FarPointer packet, const BlockPacket* in) {
  return BoardWriteMemory(FarToLinear(packet), in, sizeof *in);
}

bool PostEvent(Unit* unit, uint16_t code, uint32_t value) {
  BoardEvent event{UnitX86DeviceId(unit), code, value};
  return PostBoardEvent(&event);
}
