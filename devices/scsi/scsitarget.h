// The SCSI pass-through layer: one object per opened target, which runs one
// command at a time with overlapped I/O through the SCSI port
// (devices/scsi/scsiport.h) and turns its result into an outcome with the
// sense data at hand. The disk and tape types issue every command on their
// unit's request thread; poll timers only read the outcome. The units reach
// it through devices/scsi/scsicommands.h, whose target side this supplies.
#pragma once
#include <cstdint>

#include <windows.h>
#include <winioctl.h>
#include <ntddscsi.h>

#include <atomic>
#include <cstddef>

#include "devices/scsi/scsicommands.h"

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
