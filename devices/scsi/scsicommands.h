// The commands a SCSI unit runs on its target, and what it reads of their
// outcome. Portable: the tape logic sees the target only through these.
//
// The pass-through object behind them (devices/scsi/scsitarget.h) is the
// platform's; it supplies the first group of functions at the link, as the
// board device does for the board library. The portable builds link the
// stand-in of sim/scsi/simscsidrive.h in its place.
#pragma once
#include <cstdint>

#include "devices/scsi/scsicdb.h"
#include "devices/scsi/scsisense.h"

struct ScsiTarget;

// Called in place of the plain wait to complete each command; returns the outcome.
using ScsiCompletion = uint32_t (*)(ScsiTarget* target);

// The target's side.
//
// Zeroes the request, copies the command into it and runs it: the outcome.
// A call the port refuses at once is FAILED without the completion; any
// other is finished by the completion, or by the plain wait without one.
uint32_t ScsiRun(ScsiTarget* target, const ScsiCommand& command, void* data);
// Waits for the command sent last and stores its outcome: a request that
// failed is FAILED, else the outcome of its SCSI status. What a completion
// calls to wait.
uint32_t ScsiWaitOutcome(ScsiTarget* target);
// True while a command is outstanding (the poll guard).
bool ScsiBusy(const ScsiTarget* target);
// The outcome of the last command; SCSI_OUTCOME_PENDING while it runs.
uint32_t ScsiLastOutcome(const ScsiTarget* target);
// The owning unit's record, and the completion (null: the plain wait).
void* ScsiContext(const ScsiTarget* target);
void ScsiSetCompletion(ScsiTarget* target, ScsiCompletion completion);
// The sense area (SCSI_SENSE_SIZE bytes) and the CDB of the last command.
uint8_t* ScsiSenseBuffer(ScsiTarget* target);
const uint8_t* ScsiCdbBuffer(const ScsiTarget* target);
uint8_t ScsiCdbLength(const ScsiTarget* target);

// The commands (devices/scsi/scsicdb.h for their CDBs), on ScsiRun.
uint32_t ScsiTestUnitReady(ScsiTarget* target);
uint32_t ScsiRewind(ScsiTarget* target, bool immediate);
uint32_t ScsiRequestSense(ScsiTarget* target);  // into the sense area
uint32_t ScsiReadVariable(ScsiTarget* target, void* buffer, uint32_t bytes);
uint32_t ScsiReadFixed(ScsiTarget* target, void* buffer, uint32_t blocks, uint32_t blockSize);
uint32_t ScsiWriteVariable(ScsiTarget* target, void* buffer, uint32_t bytes);
uint32_t ScsiWriteFixed(ScsiTarget* target, void* buffer, uint32_t blocks, uint32_t blockSize);
uint32_t ScsiWriteFilemarks(ScsiTarget* target, uint32_t count);
uint32_t ScsiSpaceBlocks(ScsiTarget* target, int32_t count);
uint32_t ScsiSpaceFilemarks(ScsiTarget* target, int32_t count);
uint32_t ScsiInquiry(ScsiTarget* target, void* buffer, uint8_t length);
uint32_t ScsiModeSelect(ScsiTarget* target, void* buffer, uint8_t length);
uint32_t ScsiModeSense(ScsiTarget* target, void* buffer, uint8_t length);
uint32_t ScsiLoad(ScsiTarget* target, uint8_t byte1);
uint32_t ScsiUnload(ScsiTarget* target, uint8_t byte1);
uint32_t ScsiStartUnit(ScsiTarget* target);
uint32_t ScsiReadCapacity(ScsiTarget* target, void* buffer);
uint32_t ScsiReadBlocks(ScsiTarget* target, void* buffer, uint8_t blocks, uint32_t lba);
uint32_t ScsiWriteBlocks(ScsiTarget* target, void* buffer, uint8_t blocks, uint32_t lba);

// Peripheral device types of INQUIRY.
constexpr uint8_t DISK_DEVICE_TYPE = 0;
constexpr uint8_t SEQUENTIAL_DEVICE_TYPE = 1;

// INQUIRY: *type = the peripheral device type, 0xFF when the command failed;
// a recovered error answers GOOD.
uint32_t ScsiDeviceType(ScsiTarget* target, uint8_t* type);

void ParseSense(ScsiTarget* target, SenseSummary* out);
void ParseSenseTz30(ScsiTarget* target, SenseSummary* out);

// The bus log's SCSI command record: 1, the outcome, the CDB length, the
// unit byte, the CDB, and after CHECK CONDITION the SenseSummary (its
// position 0).
void ScsiLogCommand(ScsiTarget* target, uint8_t unit);
