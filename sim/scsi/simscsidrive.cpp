/*
 * Plays the port by answering SCSI commands from a function instead of hardware. ScsiRun asks the
 * answerer, parks the answer in pending and marks it outstanding; ScsiWaitOutcome then takes that
 * answer once and turns it into an outcome and sense data. Both keep outcome up to date, which
 * ScsiBusy and ScsiLastOutcome read, and both count calls made out of this order.
 */
#include "sim/scsi/simscsidrive.h"

#include <atomic>
#include <cstring>

#include "sim/scsi/scsisim.h"

struct ScsiTarget {
  SimDriveAnswerer answerer;
  void* answerContext;
  void* context;
  ScsiCompletion completion;
  std::atomic<uint32_t> outcome;
  uint8_t cdb[SCSI_CDB_MAX];
  uint8_t cdbLength;
  uint8_t sense[SCSI_SENSE_SIZE];
  bool outstanding;  // sent, not yet waited for
  SimDriveAnswer pending;
  uint32_t commands;
  uint32_t misuses;
};

void SimDriveSimulatorAnswer(void* context, const ScsiCommand& command, uint8_t* data, SimDriveAnswer* answer) {
  SimScsiTarget* device = static_cast<SimScsiTarget*>(context);
  // Asked first, so a command refused here never reaches Execute.
  if (device->TakeCallFailure(command.cdb[0])) {
    answer->refused = true;
    return;
  }
  const SimScsiResult result = device->Execute(command.cdb, command.cdbLength, data, command.dataLength,
                                               command.dataIn, answer->sense, SCSI_SENSE_SIZE);
  answer->refused = result.callFailed;
  answer->failed = result.timedOut;
  answer->status = result.status;
}

ScsiTarget* SimDriveOpen(SimDriveAnswerer answerer, void* context) {
  ScsiTarget* t = new ScsiTarget{};
  t->answerer = answerer;
  t->answerContext = context;
  t->outcome = SCSI_OUTCOME_GOOD;
  return t;
}

void SimDriveClose(ScsiTarget* target) { delete target; }
void SimDriveSetContext(ScsiTarget* target, void* unitContext) { target->context = unitContext; }
uint32_t SimDriveCommands(const ScsiTarget* target) { return target->commands; }
uint32_t SimDriveMisuses(const ScsiTarget* target) { return target->misuses; }

uint32_t ScsiRun(ScsiTarget* t, const ScsiCommand& command, void* data) {
  if (t->outstanding) t->misuses++;
  t->commands++;
  memcpy(t->cdb, command.cdb, command.cdbLength);
  t->cdbLength = command.cdbLength;
  t->outcome = SCSI_OUTCOME_PENDING;
  SimDriveAnswer answer{};
  t->answerer(t->answerContext, command, command.dataLength ? static_cast<uint8_t*>(data) : nullptr, &answer);
  if (answer.refused) {
    t->outcome = SCSI_OUTCOME_FAILED;
    return SCSI_OUTCOME_FAILED;
  }
  t->pending = answer;
  t->outstanding = true;
  // The answer must be parked before this, as the wait reads it from there. What the completion
  // returns becomes the final outcome, replacing the one ScsiWaitOutcome stored.
  const uint32_t outcome = t->completion ? t->completion(t) : ScsiWaitOutcome(t);
  t->outcome = outcome;
  return outcome;
}

uint32_t ScsiWaitOutcome(ScsiTarget* t) {
  if (!t->outstanding) {
    t->misuses++;
    t->outcome = SCSI_OUTCOME_FAILED;
    return SCSI_OUTCOME_FAILED;
  }
  // Cleared at once, so a second wait for the same command counts as a misuse and fails.
  t->outstanding = false;
  const SimDriveAnswer& a = t->pending;
  // FAILED stands for a failed request and for statuses other than GOOD and CHECK: SIM_STATUS_BUSY
  // with failed false ends as FAILED. Sense is copied only for CHECK, so the buffer keeps older
  // bytes after other outcomes.
  uint32_t outcome = SCSI_OUTCOME_FAILED;
  if (!a.failed && a.status == SIM_STATUS_GOOD) outcome = SCSI_OUTCOME_GOOD;
  if (!a.failed && a.status == SIM_STATUS_CHECK) {
    outcome = SCSI_OUTCOME_CHECK;
    memcpy(t->sense, a.sense, sizeof t->sense);
  }
  t->outcome = outcome;
  return outcome;
}

bool ScsiBusy(const ScsiTarget* t) { return t->outcome.load() == SCSI_OUTCOME_PENDING; }
uint32_t ScsiLastOutcome(const ScsiTarget* t) { return t->outcome.load(); }
void* ScsiContext(const ScsiTarget* t) { return t->context; }
void ScsiSetCompletion(ScsiTarget* t, ScsiCompletion completion) { t->completion = completion; }
uint8_t* ScsiSenseBuffer(ScsiTarget* t) { return t->sense; }
const uint8_t* ScsiCdbBuffer(const ScsiTarget* t) { return t->cdb; }
uint8_t ScsiCdbLength(const ScsiTarget* t) { return t->cdbLength; }
