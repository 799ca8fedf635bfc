// QICTAPE's drive logic against a plain model of the tape, over every short
// sequence of requests: reads, writes of records within a block, of a few
// blocks and longer than the ring, tape marks, spaces both ways by counts
// within the ring and past it, rewinds; on a fresh tape and on written
// ones. Every answer must be one the model allows, and after every write a
// reader from the beginning finds the model's tape: so every place a write
// can land is checked, not only the places someone thought of.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "devices/scsi/tests/qicchecker.h"

namespace {

// Records within a block, of a few blocks, and longer than the ring.
constexpr uint32_t SHORT = 100, LONG = 1500, HUGE = 25000;
constexpr uint32_t READ_COUNT = 1000;

struct Op {
  const char* name;
  std::vector<QicModelRequest> requests;
};

std::vector<QicModelRequest> Reads(uint32_t n) {
  return std::vector<QicModelRequest>(n, QicModelRequest{QIC_MODEL_READ, READ_COUNT, 0, 0, 0});
}
QicModelRequest Write(uint32_t length) { return {QIC_MODEL_WRITE, length, 0, 0, 0}; }
QicModelRequest Spacing(uint16_t flags, uint32_t records, uint32_t files) {
  return {QIC_MODEL_SPACE, 0, flags, records, files};
}

// The alphabet of the sweep. Counts of 16 to 30 run past what the ring
// holds of short records (2 blocks each, 40 slots, 20 read ahead).
const Op kOps[] = {
    {"read", Reads(1)},
    {"read20", Reads(20)},
    {"writeShort", {Write(SHORT)}},
    {"writeLong", {Write(LONG)}},
    {"writeHuge", {Write(HUGE)}},
    {"mark", {Write(0)}},
    {"space1", {Spacing(0, 1, 0)}},
    {"spaceFile", {Spacing(0, 0, 1)}},
    {"space30Pad", {Spacing(TAPE_FLAG_PAD, 30, 0)}},
    {"spaceToDoubleMark", {Spacing(TAPE_FLAG_DOUBLE_MARK, 0, 30)}},
    {"back1", {Spacing(TAPE_FLAG_REVERSE, 1, 0)}},
    {"back16", {Spacing(TAPE_FLAG_REVERSE, 16, 0)}},
    {"back30Pad", {Spacing(TAPE_FLAG_REVERSE | TAPE_FLAG_PAD, 30, 0)}},
    {"backFile", {Spacing(TAPE_FLAG_REVERSE, 0, 1)}},
    {"rewind", {QicModelRequest{QIC_MODEL_REWIND, 0, 0, 0, 0}}},
};

struct Start {
  const char* name;
  std::vector<uint32_t> lengths;  // 0 a mark
  std::vector<QicModelRequest> setup;  // the unit's own, before the sweep
};

std::vector<QicModelRequest> Then(std::vector<QicModelRequest> a, const std::vector<QicModelRequest>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A fresh tape; more short records than the ring holds; a mix of records
// and marks, one longer than the ring, two marks in a row; and a tape
// where the unit wrote over its read-ahead, whose header voids blocks.
const Start kStarts[] = {
    {"fresh", {}, {}},
    {"25 short", std::vector<uint32_t>(25, SHORT), {}},
    {"mixed", {SHORT, LONG, 0, SHORT, HUGE, SHORT, 0, 0, SHORT, LONG, SHORT}, {}},
    {"25 short, 20 read and one written",
     std::vector<uint32_t>(25, SHORT),
     Then(Reads(20), {Write(SHORT), QicModelRequest{QIC_MODEL_REWIND, 0, 0, 0, 0}})},
};

// Every sequence of up to a length from a start, branching from each point
// with the unit and its drive as they were there.
class Sweep {
 public:
  explicit Sweep(uint32_t length) : points_(length + 1) {
    for (auto& point : points_) point = std::make_unique<QicChecker>();
  }

  uint32_t failures = 0;

  void Run(const Start& start) {
    start_ = &start;
    QicChecker& first = *points_[0];
    bool good = first.Start(start.lengths);
    for (const QicModelRequest& r : start.setup) good = good && first.Do(r, "the set-up");
    if (!good || !first.ReadBack()) return Fail(first.failure());
    Extend(0);
  }

 private:
  static constexpr uint32_t FAILURES_SHOWN = 5;

  void Extend(uint32_t depth) {
    if (depth + 1 == points_.size() || failures >= FAILURES_SHOWN) return;
    QicChecker& next = *points_[depth + 1];
    for (const Op& op : kOps) {
      sequence_.push_back(op.name);
      next.CopyFrom(*points_[depth]);
      bool good = true, wrote = false;
      for (const QicModelRequest& r : op.requests) {
        wrote = wrote || r.kind == QIC_MODEL_WRITE;
        good = good && next.Do(r, op.name);
      }
      good = good && (!wrote || next.ReadBack());
      if (good) {
        Extend(depth + 1);
      } else {
        Fail(next.failure());  // its extensions fail the same way
      }
      sequence_.pop_back();
    }
  }

  void Fail(const std::string& what) {
    if (++failures > FAILURES_SHOWN) return;
    std::string ops;
    for (const char* name : sequence_) ops += std::string(" ") + name;
    ADD_FAILURE() << "tape " << start_->name << "," << ops << ": " << what;
  }

  std::vector<std::unique_ptr<QicChecker>> points_;
  const Start* start_ = nullptr;
  std::vector<const char*> sequence_;
};

// Sequences of four take seconds; each more takes fifteen times as long,
// and the fuzz target over an honest drive goes further at random.
constexpr uint32_t SEQUENCE_LENGTH = 4;

// Among them the one that wrote at the beginning of the tape where the
// ring's oldest record was: on 25 short records, read20 writeShort back16
// writeShort must leave records 0 to 4, then the new one.
TEST(QicTapeSweep, EveryShortSequenceAgreesWithThePlainModel) {
  Sweep sweep(SEQUENCE_LENGTH);
  for (const Start& start : kStarts) sweep.Run(start);
  EXPECT_EQ(sweep.failures, 0u);
}

}  // namespace
