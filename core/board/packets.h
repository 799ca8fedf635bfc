// Block request packets and the events the host posts to the board.
#pragma once
#include <cstdint>

#include "core/board/x86records.h"

struct Unit;  // core/framework/device.h

// Copy the 26 bytes of a BlockPacket from or to board memory.
bool ReadBlockPacket(FarPointer packet, BlockPacket* out);
bool WriteBlockPacket(FarPointer packet, const BlockPacket* in);

// Posts an event with the unit's x86 device id.
bool PostEvent(Unit* unit, uint16_t code, uint32_t value);
