/*
 * Gives the board library a unit's x86 device id.
 */
#include "core/board/packets.h"
#include "core/board/tests/testunit.h"

uint16_t UnitX86DeviceId(const Unit* unit) { return unit->x86DeviceId; }
