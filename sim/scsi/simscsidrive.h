// The target side of the SCSI command seam (devices/scsi/scsicommands.h)
// for the portable builds, which have no pass-through layer: the native
// tests and the fuzz targets link it in its place. Portable.
//
// Each command is answered at once by an answer function (the target
// simulator's, or a test's or fuzz target's own that lies), then handed on
// as the pass-through layer does it: a call refused at once is FAILED
// without the completion; any other is finished by the completion, or by
// the plain wait without one. What a port would not survive is counted,
// not done: a command sent while the one before is still outstanding, a
// wait with none outstanding.
#pragma once
#include <cstdint>

#include "devices/scsi/scsicommands.h"

class SimScsiTarget;

// One command's answer; it starts zeroed (GOOD, no sense).
struct SimDriveAnswer {
  bool refused;  // the port refused the call at once
  bool failed;   // the request ended failed (a time-out, a lost device)
  uint8_t status;                    // the SCSI status
  uint8_t sense[SCSI_SENSE_SIZE];    // taken after CHECK CONDITION
};

// Answers a command; data holds command.dataLength bytes (null when 0), to
// be filled for a command that reads.
using SimDriveAnswerer = void (*)(void* context, const ScsiCommand& command, uint8_t* data, SimDriveAnswer* answer);

// The target simulator's answers (context: the SimScsiTarget), with its
// failed-call faults as refused calls.
void SimDriveSimulatorAnswer(void* context, const ScsiCommand& command, uint8_t* data, SimDriveAnswer* answer);

ScsiTarget* SimDriveOpen(SimDriveAnswerer answerer, void* context);
void SimDriveClose(ScsiTarget* target);
// The unit record that ScsiContext gives back.
void SimDriveSetContext(ScsiTarget* target, void* unitContext);

// Commands sent (refused ones too), and the misuses above.
uint32_t SimDriveCommands(const ScsiTarget* target);
uint32_t SimDriveMisuses(const ScsiTarget* target);
