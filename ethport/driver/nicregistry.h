// The driver's registry parameters.
#pragma once
#include "ethport/driver/nicdevice.h"

// BreakOnEntry and AllowBoardNotFound; a failed query leaves both 0.
void NicGetDriverParams(NicDriver* driver);
// Board n's key; false when it is missing.
bool NicReadBoardParams(NicDriver* driver, ULONG board, NicBoardParams* params);
bool NicReadBoardKeyOf(void* context, uint32_t board, NicBoardParams* params);
// A value of Parameters as raw bytes (at most `capacity`).
NTSTATUS NicQueryBinary(NicDriver* driver, PCWSTR valueName, void* data, ULONG capacity, ULONG* length);
