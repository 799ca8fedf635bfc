// Block statuses (devices/disk/blockstatus.h) of SCSI outcomes and sense
// keys, as the SCSI disk and tape types map them. Portable.
#pragma once
#include <cstdint>

#include "devices/scsi/scsisense.h"

// A CHECK CONDITION's sense key: data protect 6, recovered 1, illegal
// request 11, not ready or unit attention 8, others 7.
uint16_t ScsiSenseKeyStatus(uint16_t senseKey);

// A disk's read or write: GOOD 1; CHECK CONDITION by its sense key; a
// failed command 7.
uint16_t ScsiDiskTransferStatus(uint32_t outcome, uint16_t senseKey);
