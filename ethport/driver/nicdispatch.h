// The dispatch routines and the platform table's kernel entries.
#pragma once
#include "ethport/driver/nicdevice.h"

void NicInstallDispatch(PDRIVER_OBJECT driverObject);
// Fills the platform table: the glue's locks and requests, the seam's
// registers, interrupt and DMA.
void NicFillPlatform(NicDevice* device);
KDEFERRED_ROUTINE NicDpc;
