// Block statuses (devices/disk/blockstatus.h) of SCSI outcomes and sense
// keys, as the SCSI disk and tape types map them. Portable.
#pragma once
#include <cstdint>

#include "devices/scsi/scsisense.h"

// A disk's read or write: GOOD 1; CHECK CONDITION by key: data protect 6,
// recovered 1, illegal request 11, not ready or unit attention 8, others 7;
// a failed command 7.
uint16_t ScsiDiskTransferStatus(uint32_t outcome, uint16_t senseKey);
