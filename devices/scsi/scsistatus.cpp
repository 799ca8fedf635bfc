/*
 * Reduces command outcomes and sense keys to block statuses; the disk mapping falls back on the
 * sense key table only after CHECK CONDITION.
 */
#include "devices/scsi/scsistatus.h"

#include "devices/disk/blockstatus.h"

uint16_t ScsiSenseKeyStatus(uint16_t senseKey) {
  switch (senseKey) {
    case SENSE_DATA_PROTECT:
      return BLOCK_STATUS_WRITE_PROTECTED;
    case SENSE_RECOVERED:
      return BLOCK_STATUS_OK;
    case SENSE_ILLEGAL_REQUEST:
      return BLOCK_STATUS_BAD_REQUEST;
    case SENSE_NOT_READY:
    case SENSE_UNIT_ATTENTION:
      return BLOCK_STATUS_NOT_READY;
    // Medium and hardware errors, blank check and even no sense end here.
    default:
      return BLOCK_STATUS_ERROR;
  }
}

uint16_t ScsiDiskTransferStatus(uint32_t outcome, uint16_t senseKey) {
  if (outcome == SCSI_OUTCOME_GOOD) return BLOCK_STATUS_OK;
  if (outcome != SCSI_OUTCOME_CHECK) return BLOCK_STATUS_ERROR;
  return ScsiSenseKeyStatus(senseKey);
}
