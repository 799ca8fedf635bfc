// Block request packets and the events the host posts to the board.
#pragma once
#include <cstdint>

#include "core/board/x86records.h"

struct Unit;  // the device framework's unit record

// The x86 device id the firmware gave the unit (the device framework defines
// it beside its Unit record).
uint16_t UnitX86DeviceId(const Unit* unit);

// Copy the 26 bytes of a BlockPacket from or to board memory.
bool ReadBlockPacket(FarPointer packet, BlockPacket* out);
bool WriteBlockPacket(FarPointer packet, const BlockPacket* in);

// Posts an event with the unit's x86 device id.
bool PostEvent(Unit* unit, uint16_t code, uint32_t value);
