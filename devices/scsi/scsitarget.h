// The SCSI pass-through layer: one object per opened target, which runs one
// command at a time with overlapped I/O through the SCSI port
// (devices/scsi/scsiport.h) and turns its result into an outcome with the
// sense data at hand. The disk and tape types issue every command on their
// unit's request thread; poll timers only read the outcome.
#pragma once
#include <cstdint>

#include <windows.h>
#include <winioctl.h>
#include <ntddscsi.h>

#include <atomic>
#include <cstddef>

#include "devices/scsi/scsicdb.h"
#include "devices/scsi/scsisense.h"

struct ScsiTarget;

// Called in place of the plain wait to complete each command; returns the outcome.
using ScsiCompletion = uint32_t (*)(ScsiTarget* target);

struct ScsiTarget {
  SCSI_PASS_THROUGH_DIRECT request;   // sent and received in place
  std::atomic<uint32_t> outcome;      // of the last command; SCSI_OUTCOME_PENDING while one is outstanding
  uint32_t reserved;
  uint8_t sense[SCSI_SENSE_SIZE];     // the port driver's sense data
  uint16_t adapter;                   // low byte port number, high byte path id
  uint16_t unit;                      // low byte target id, high byte logical unit
  char* devicePath;
  HANDLE handle;
  uint32_t timeoutSeconds;            // 0: 300
  OVERLAPPED overlapped;              // with its own manual-reset event
  HANDLE mutex;                       // port-addressed targets only
  void* context;                      // the owning unit's record
  ScsiCompletion completion;          // or null
};

// The in/out buffer of every pass-through call runs from the request to the
// end of the sense area, and the request's sense offset points past the
// request itself: both from the platform's own record on this build.
constexpr size_t SCSI_IO_SIZE = offsetof(ScsiTarget, sense) + SCSI_SENSE_SIZE - offsetof(ScsiTarget, request);
constexpr uint32_t SCSI_SENSE_OFFSET = offsetof(ScsiTarget, sense) - offsetof(ScsiTarget, request);
static_assert(SCSI_SENSE_OFFSET >= sizeof(SCSI_PASS_THROUGH_DIRECT));
#ifdef _WIN64
static_assert(sizeof(SCSI_PASS_THROUGH_DIRECT) == 56 && SCSI_SENSE_OFFSET == 64);
#else
static_assert(sizeof(SCSI_PASS_THROUGH_DIRECT) == 44 && SCSI_IO_SIZE == 84);
#endif

constexpr uint32_t SCSI_DEFAULT_TIMEOUT_SECONDS = 300;

// Opens a target: by adapter and unit on the port device "\\.\Scsi%d:"
// under the named mutex of both, or the device path when one is given.
// Null on every failure.
ScsiTarget* AspiOpen(uint16_t adapter, uint16_t unit, const char* devicePath, ScsiCompletion completion);

// The name of the mutex that guards a port-addressed target.
void AspiMutexName(uint16_t adapter, uint16_t unit, char* name, size_t size);

// Runs the CDB already in the request; the outcome.
uint32_t ScsiExecute(ScsiTarget* target, void* data, uint32_t length, bool dataIn);
// The outcome of the request's SCSI status byte: 0 GOOD, 2 CHECK, else FAILED.
uint32_t ScsiOutcome(const ScsiTarget* target);
// Waits for the command sent last and stores its outcome: a request that
// failed is FAILED, else ScsiOutcome. What a completion calls to wait.
uint32_t ScsiWaitOutcome(ScsiTarget* target);
// True while a command is outstanding (the poll guard).
bool ScsiBusy(const ScsiTarget* target);

// Zeroes the request, copies the command into it and runs it.
uint32_t ScsiRun(ScsiTarget* target, const ScsiCommand& command, void* data);

inline uint8_t* ScsiSenseBuffer(ScsiTarget* target) { return target->sense; }
inline uint8_t* ScsiCdbBuffer(ScsiTarget* target) { return target->request.Cdb; }
inline uint8_t ScsiCdbLength(const ScsiTarget* target) { return target->request.CdbLength; }

// The commands (devices/scsi/scsicdb.h for their CDBs).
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

// INQUIRY: *type = the peripheral device type, 0xFF when the command failed.
uint32_t ScsiDeviceType(ScsiTarget* target, uint8_t* type);

void ParseSense(const ScsiTarget* target, SenseSummary* out);
void ParseSenseTz30(const ScsiTarget* target, SenseSummary* out);

// The bus log's SCSI command record: 1, the outcome, the CDB length, the
// unit byte, the CDB, and after CHECK CONDITION the SenseSummary (its
// position 0).
void ScsiLogCommand(const ScsiTarget* target, uint8_t unit);
