// QICTAPE's drive logic on a tape of the SCSI target simulator whose drive
// fails commands, against the plain model of the tape (qicmodel.h): random
// sequences of requests (reads, writes short, long and longer than the
// ring, marks, spaces both ways by records, files and marks counted as
// records, to the logical end, rewinding first, waiting or not; rewinds,
// unloads with a new cartridge, onlines) from several tapes, with a
// failure of the drive armed at random requests: every sense key on every
// command the unit sends, carried out or not, stopping short or not; busy,
// refused and timed-out commands; reads that move no data. Every answer
// must be one the model allows, and at the end a reader from the beginning
// must find one of the model's tapes. A failure prints the seed and the
// sequence, which SWEEP_SEED replays alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "devices/scsi/scsicdb.h"
#include "devices/scsi/tests/qicchecker.h"
#include "testsupport/testing.h"

namespace {

constexpr uint32_t SHORT_LENGTH = 100, LONG_LENGTH = 1500, HUGE_LENGTH = 25000;
// Sequences per seed and requests per sequence: a few seconds in all.
constexpr uint32_t SEQUENCES = 60, STEPS = 40;
constexpr uint32_t SEEDS[] = {1, 2, 3, 4, 5, 6, 7, 8};

QicModelRequest Read(uint32_t count) { return {QIC_MODEL_READ, count, 0, 0, 0}; }
QicModelRequest Write(uint32_t length) { return {QIC_MODEL_WRITE, length, 0, 0, 0}; }
QicModelRequest Spacing(uint16_t flags, uint32_t records, uint32_t files) {
  return {QIC_MODEL_SPACE, 0, flags, records, files};
}
QicModelRequest Plain(QicModelKind kind) { return {kind, 0, 0, 0, 0}; }

// The requests, with repeats where a kind should come more often.
const QicModelRequest kRequests[] = {
    Read(1000), Read(1000), Read(1000), Read(1000), Read(1000), Read(50), Read(TAPE_MAX_RECORD),
    Write(SHORT_LENGTH), Write(SHORT_LENGTH), Write(LONG_LENGTH), Write(HUGE_LENGTH), Write(0),
    Spacing(0, 1, 0), Spacing(0, 3, 0), Spacing(0, 0, 1), Spacing(TAPE_FLAG_PAD, 30, 0),
    Spacing(TAPE_FLAG_DOUBLE_MARK, 0, 30), Spacing(TAPE_FLAG_DOUBLE_MARK, 30, 0),
    Spacing(TAPE_FLAG_REVERSE, 1, 0), Spacing(TAPE_FLAG_REVERSE, 1, 0), Spacing(TAPE_FLAG_REVERSE, 16, 0),
    Spacing(TAPE_FLAG_REVERSE, 0, 1), Spacing(TAPE_FLAG_REVERSE | TAPE_FLAG_PAD, 30, 0),
    Spacing(TAPE_FLAG_SWAP, 2, 0), Spacing(TAPE_FLAG_SWAP | TAPE_FLAG_DOUBLE_MARK, 0, 30),
    Spacing(TAPE_FLAG_SWAP | TAPE_FLAG_NO_WAIT, 0, 0),
    Plain(QIC_MODEL_REWIND), Plain(QIC_MODEL_REWIND), Plain(QIC_MODEL_UNLOAD), Plain(QIC_MODEL_ONLINE),
};

// The commands the unit sends, by how often a fault is armed on each (in
// twentieths), and how many earlier ones of its kind a fault lets pass
// (reads and writes come many to a request).
struct Command {
  uint8_t opcode;
  uint32_t weight, skipMax;
};
const Command kCommands[] = {
    {SCSI_READ6, 8, 24},         {SCSI_WRITE6, 4, 6},      {SCSI_REWIND, 2, 1},       {SCSI_WRITE_FILEMARKS, 2, 0},
    {SCSI_TEST_UNIT_READY, 1, 1}, {SCSI_MODE_SELECT6, 1, 0}, {SCSI_MODE_SENSE6, 1, 0}, {SCSI_START_STOP, 1, 1},
};

struct Start {
  const char* name;
  std::vector<uint32_t> lengths;  // 0 a mark
  std::vector<QicModelRequest> setup;  // the unit's own, before the sequence
};

std::vector<QicModelRequest> Then(uint32_t reads, std::vector<QicModelRequest> after) {
  std::vector<QicModelRequest> all(reads, Read(1000));
  all.insert(all.end(), after.begin(), after.end());
  return all;
}

// Records of every size and marks, two of them in a row.
const std::vector<uint32_t> kMixed = {SHORT_LENGTH, LONG_LENGTH, 0, SHORT_LENGTH, HUGE_LENGTH, SHORT_LENGTH,
                                      0, 0, SHORT_LENGTH, LONG_LENGTH, SHORT_LENGTH};
const std::vector<uint32_t> kMarks = {0, 0, SHORT_LENGTH, 0, 0, 0, SHORT_LENGTH};
const std::vector<uint32_t> kShorts(25, SHORT_LENGTH);

const Start kStarts[] = {
    {"fresh", {}, {}},
    {"25 short", kShorts, {}},
    {"mixed", kMixed, {}},
    {"marks and records", kMarks, {}},
    {"a single mark", {SHORT_LENGTH, 0, SHORT_LENGTH}, {}},
    // Written in place: a header that voids the blocks read ahead, which a
    // read-ahead that fails before it must not serve.
    {"25 short, 20 read and one written", kShorts, Then(20, {Write(SHORT_LENGTH), Plain(QIC_MODEL_REWIND)})},
    {"25 short, 2 read and one written", kShorts, Then(2, {Write(LONG_LENGTH), Plain(QIC_MODEL_REWIND)})},
    {"marks read and one written", kMarks, Then(1, {Write(SHORT_LENGTH), Plain(QIC_MODEL_REWIND)})},
    {"mixed, 3 read and a mark written", kMixed, Then(3, {Write(0), Write(SHORT_LENGTH), Plain(QIC_MODEL_REWIND)})},
};

SimScsiFault RandomFault(std::mt19937& random) {
  SimScsiFault f;
  uint32_t pick = random() % 20;
  const Command* c = kCommands;
  while (pick >= c->weight) pick -= c++->weight;
  f.opcode = c->opcode;
  f.skip = c->skipMax ? random() % (c->skipMax + 1) : 0;
  switch (random() % 6) {
    case 0:
      f.kind = SimScsiFault::BUSY;
      break;
    case 1:
      f.kind = SimScsiFault::FAIL_CALL;
      break;
    case 2:
      f.kind = SimScsiFault::TIMEOUT;
      f.done = random() % 2;
      break;
    case 3:
      // A drive that answers GOOD without moving the data: reads only (a
      // write or a rewind that says GOOD and did nothing cannot be told).
      if (f.opcode == SCSI_READ6) {
        f.kind = SimScsiFault::NO_DATA;
        break;
      }
      [[fallthrough]];
    default:
      f.kind = SimScsiFault::SENSE;
      f.senseKey = static_cast<uint8_t>(random() % 16);
      // A recovered error is a command carried out; one that did nothing
      // and said so would be a drive that lies of its success.
      f.done = f.senseKey == SENSE_RECOVERED || random() % 2;
      f.residue = random() % 2;
      break;
  }
  return f;
}

std::string Describe(const SimScsiFault& f) {
  static const char* const kinds[] = {"none", "sense", "busy", "refused", "timeout", "no data"};
  char text[96];
  snprintf(text, sizeof text, " [fault %s on %02X after %u%s%s%s]", kinds[f.kind], f.opcode, f.skip,
           f.kind == SimScsiFault::SENSE ? (" key " + std::to_string(f.senseKey)).c_str() : "",
           f.done ? " done" : "", f.residue ? " short" : "");
  return text;
}

// One seed's sequences; false after the first that fails, which it reports.
bool RunSeed(uint32_t seed) {
  TempDir dir;
  SimScsiSetup setup;
  setup.kind = SIM_SCSI_TAPE;
  setup.mode = SIM_TAPE_QIC;
  setup.file = dir.File("TAPE.SIM");
  SimScsiTarget device(setup);
  QicChecker checker(&device, setup.file);
  std::mt19937 random(seed);
  for (uint32_t n = 0; n < SEQUENCES; n++) {
    const Start& start = kStarts[random() % std::size(kStarts)];
    std::string sequence = "seed " + std::to_string(seed) + ", sequence " + std::to_string(n) + ", tape " +
                           start.name + ":";
    bool good = checker.Start(start.lengths);
    for (const QicModelRequest& r : start.setup) good = good && checker.Do(r, "the set-up");
    for (uint32_t step = 0; good && step < STEPS; step++) {
      const QicModelRequest r = kRequests[random() % std::size(kRequests)];
      SimScsiFault fault;
      if (random() % 3 == 0) fault = RandomFault(random);
      sequence += " " + QicModelDescribe(r) + (fault.kind != SimScsiFault::NONE ? Describe(fault) : "");
      good = checker.Do(r, "the last request", &fault);
      sequence += " = " + std::to_string(checker.last().status) + ",";
      // A new cartridge: the same tape in again, as an operator puts it.
      if (good && r.kind == QIC_MODEL_UNLOAD) device.ChangeMedium(false);
    }
    good = good && checker.ReadBackInPlace();
    if (!good) {
      ADD_FAILURE() << sequence << "\n" << checker.failure();
      return false;
    }
  }
  return true;
}

TEST(QicTapeFaultSweep, EverySequenceWithFailingCommandsAgreesWithThePlainModel) {
  if (const char* replay = std::getenv("SWEEP_SEED")) {
    RunSeed(static_cast<uint32_t>(std::strtoul(replay, nullptr, 0)));
    return;
  }
  for (uint32_t seed : SEEDS) RunSeed(seed);
}

}  // namespace
