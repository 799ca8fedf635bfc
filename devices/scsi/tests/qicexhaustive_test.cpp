// QICTAPE's drive logic on the SCSI target simulator against the plain
// model of the tape (qicmodel.h), exhaustively where the random sweep
// (qicfaultsweep_test.cpp) only samples: every sequence of a
// request or two from a small set, from a few tapes, with one failure
// of the drive placed on every command the sequence sends (the fault lets
// the earlier commands of its request pass), of every kind: each sense key
// carried out or not, stopping short or not; busy, refused, timed out
// carried out or not. A drive that answers GOOD (or recovered) without
// doing anything is a lie the unit can see only on a read, whose block it
// finds unfilled: such faults go on reads alone. Every answer must be one
// the model allows, and then a reader from the beginning must find one of
// the model's tapes. A failure prints what replays it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/scsi/scsicdb.h"
#include "devices/scsi/tests/qicchecker.h"
#include "testsupport/testing.h"

namespace {

constexpr uint32_t SHORT_LENGTH = 100;

QicModelRequest Spacing(uint16_t flags, uint32_t records, uint32_t files) {
  return {QIC_MODEL_SPACE, 0, flags, records, files};
}

// Reading, writing and spacing over the single mark and the voided blocks
// of the start tapes; rewinds that wait and that do not.
const QicModelRequest kRequests[] = {
    {QIC_MODEL_READ, 1000, 0, 0, 0},
    {QIC_MODEL_WRITE, SHORT_LENGTH, 0, 0, 0},
    {QIC_MODEL_WRITE, 0, 0, 0, 0},
    Spacing(0, 1, 0),
    Spacing(TAPE_FLAG_REVERSE, 1, 0),
    Spacing(TAPE_FLAG_DOUBLE_MARK, 0, 30),
    {QIC_MODEL_REWIND, 0, 0, 0, 0},
    Spacing(TAPE_FLAG_SWAP | TAPE_FLAG_NO_WAIT, 0, 0),
};

struct Start {
  const char* name;
  std::vector<uint32_t> lengths;       // 0 a mark
  std::vector<QicModelRequest> setup;  // the unit's own, before the sequence
  uint32_t maxRequests;                // in a sequence
};

// A single mark between records; and a tape written in place after a
// read, whose new header voids blocks that the read-ahead holds.
const Start kStarts[] = {
    {"a record, a mark, a record", {SHORT_LENGTH, 0, SHORT_LENGTH}, {}, 2},
    {"3 short, 1 read and one written",
     std::vector<uint32_t>(3, SHORT_LENGTH),
     {{QIC_MODEL_READ, 1000, 0, 0, 0}, {QIC_MODEL_WRITE, SHORT_LENGTH, 0, 0, 0}, {QIC_MODEL_REWIND, 0, 0, 0, 0}},
     1},
};

// Every failure, on whatever command it is placed.
std::vector<SimScsiFault> Faults() {
  std::vector<SimScsiFault> all;
  SimScsiFault f;
  for (SimScsiFault::Kind kind : {SimScsiFault::BUSY, SimScsiFault::FAIL_CALL}) {
    f.kind = kind;
    all.push_back(f);
  }
  f = SimScsiFault{};
  f.kind = SimScsiFault::TIMEOUT;
  for (bool done : {false, true}) {
    f.done = done;
    all.push_back(f);
  }
  f = SimScsiFault{};
  f.kind = SimScsiFault::NO_DATA;
  f.opcode = SCSI_READ6;
  all.push_back(f);
  for (SimScsiFault sense : SimSenseFaults()) {
    if (sense.senseKey == SENSE_RECOVERED && !sense.done && !sense.residue) sense.opcode = SCSI_READ6;
    all.push_back(sense);
  }
  return all;
}

std::string Describe(const SimScsiFault& f) {
  static const char* const kinds[] = {"none", "sense", "busy", "refused", "timeout", "no data"};
  std::string s = std::string(" [fault ") + kinds[f.kind];
  if (f.kind == SimScsiFault::SENSE) s += " key " + std::to_string(f.senseKey);
  if (f.done) s += " done";
  if (f.residue) s += " short";
  if (f.opcode != SIM_ANY_OPCODE) s += " on reads";
  return s + " after " + std::to_string(f.skip) + "]";
}

class Exhaustive {
 public:
  Exhaustive() : device_(Setup()), checker_(&device_, setup_.file) {}

  // Every sequence of `length` requests from a start, every failure at
  // every command; false after the first that disagrees, which it reports.
  bool Sweep(const Start& start, uint32_t length) {
    std::vector<uint32_t> picks(length, 0);
    for (;;) {
      std::vector<QicModelRequest> sequence;
      for (uint32_t p : picks) sequence.push_back(kRequests[p]);
      // Without a failure first: the commands each request sends, all and
      // reads, where a fault can be placed.
      std::vector<Sent> sent;
      if (!Run(start, sequence, sequence.size(), SimScsiFault{}, &sent)) return false;
      for (uint32_t at = 0; at < length; at++) {
        for (SimScsiFault fault : faults_) {
          const uint32_t commands = fault.opcode == SCSI_READ6 ? sent[at].reads : sent[at].all;
          for (fault.skip = 0; fault.skip < commands; fault.skip++) {
            if (!Run(start, sequence, at, fault, nullptr)) return false;
          }
        }
      }
      uint32_t i = 0;
      while (i < length && ++picks[i] == std::size(kRequests)) picks[i++] = 0;
      if (i == length) return true;
    }
  }

 private:
  struct Sent {
    uint32_t all, reads;
  };

  SimScsiSetup& Setup() {
    setup_.kind = SIM_SCSI_TAPE;
    setup_.mode = SIM_TAPE_QIC;
    setup_.file = dir_.File("TAPE.SIM");
    return setup_;
  }

  // One run, the fault on request `at`; without one, what each request
  // sent goes to *sent.
  bool Run(const Start& start, const std::vector<QicModelRequest>& sequence, uint32_t at, const SimScsiFault& fault,
           std::vector<Sent>* sent) {
    std::string said = std::string("tape ") + start.name + ":";
    bool good = checker_.Start(start.lengths);
    for (const QicModelRequest& r : start.setup) good = good && checker_.Do(r, "the set-up");
    for (uint32_t i = 0; good && i < sequence.size(); i++) {
      const QicModelRequest& r = sequence[i];
      said += " " + QicModelDescribe(r) + (i == at ? Describe(fault) : "");
      device_.ClearLog();
      good = checker_.Do(r, "a request", i == at ? &fault : nullptr);
      if (i == at && !checker_.hit()) {
        ADD_FAILURE() << said << ": the fault met no command";
        return false;
      }
      if (sent) {
        Sent s{0, 0};
        for (const SimScsiLogEntry& e : device_.Log()) {
          s.all++;
          s.reads += e.cdb[0] == SCSI_READ6;
        }
        sent->push_back(s);
      }
      said += " = " + std::to_string(checker_.last().status) + ",";
      if (good && r.kind == QIC_MODEL_UNLOAD) device_.ChangeMedium(false);
    }
    good = good && checker_.ReadBackInPlace();
    if (!good) ADD_FAILURE() << said << "\n" << checker_.failure();
    return good;
  }

  TempDir dir_;
  SimScsiSetup setup_;
  SimScsiTarget device_;
  QicChecker checker_;
  const std::vector<SimScsiFault> faults_ = Faults();
};

TEST(QicTapeExhaustive, EveryShortSequenceWithEveryFailureAtEveryCommandAgreesWithThePlainModel) {
  Exhaustive sweep;
  for (const Start& start : kStarts) {
    for (uint32_t length = 1; length <= start.maxRequests; length++) {
      if (!sweep.Sweep(start, length)) return;
    }
  }
}

}  // namespace
