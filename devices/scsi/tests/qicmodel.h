// A plain model of a tape as the PDP-11 sees it through a QICTAPE unit: a
// list of records and marks and a position, and every answer the tape block
// protocol allows to a request on it. The sweep (qicsweep_test.cpp) and the
// fuzz target over an honest drive (fuzz/qictape_model_fuzz.cpp) hold the
// unit to it through devices/scsi/tests/qicchecker.h.
//
// Where the unit may choose, the model allows every choice: a reverse space
// reaches only what the ring holds, so it may stop (answering 7) before any
// step but one over the entry the unit has just read or written.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "devices/disk/blockstatus.h"
#include "devices/scsi/qictapedrive.h"
#include "devices/scsi/scsitapeformat.h"
#include "devices/tape/tapeprotocol.h"

constexpr int32_t QIC_MODEL_MARK = -1;

// The records of the run under way, by number (in the order it writes
// them): their bytes, which follow from the number and the length (made
// once for each pair).
inline std::vector<const std::string*> gQicModelRecords;
inline std::map<std::pair<int32_t, uint32_t>, std::string> gQicModelRecordBytes;

inline int32_t QicModelAddRecord(uint32_t length) {
  const int32_t record = static_cast<int32_t>(gQicModelRecords.size());
  std::string& bytes = gQicModelRecordBytes[{record, length}];
  if (bytes.size() != length) {
    bytes.resize(length);
    for (size_t i = 0; i < length; i++) bytes[i] = static_cast<char>((i * 7 + record * 13 + (i >> 8)) & 0xFF);
  }
  gQicModelRecords.push_back(&bytes);
  return record;
}

inline const std::string& QicModelBytes(int32_t record) { return *gQicModelRecords[record]; }
inline uint32_t QicModelLength(int32_t record) { return static_cast<uint32_t>(gQicModelRecords[record]->size()); }

// Blocks an entry takes on tape: its header and its data.
inline uint32_t QicModelBlocks(int32_t entry) {
  return entry == QIC_MODEL_MARK ? 1 : 1 + (QicModelLength(entry) + QIC_BLOCK_SIZE - 1) / QIC_BLOCK_SIZE;
}

// The tape: entries (record numbers, QIC_MODEL_MARK) shared by the models
// that only moved on them, and the position.
struct QicModelTape {
  std::shared_ptr<const std::vector<int32_t>> entries;
  uint32_t position = 0;
  bool markSeen = false;  // the last entry passed was a mark (double-mark spaces)
  // The last request read or wrote one entry that the ring holds whole (it
  // has fewer blocks than the read-ahead): a step back over it succeeds.
  bool backSure = false;

  uint32_t size() const { return static_cast<uint32_t>(entries->size()); }
  int32_t at(uint32_t i) const { return (*entries)[i]; }
  bool operator==(const QicModelTape& o) const {
    return position == o.position && markSeen == o.markSeen && backSure == o.backSure &&
           (entries == o.entries || *entries == *o.entries);
  }
};

enum QicModelKind { QIC_MODEL_READ, QIC_MODEL_WRITE, QIC_MODEL_SPACE, QIC_MODEL_REWIND };

struct QicModelRequest {
  QicModelKind kind;
  uint32_t count;   // READ: the byte count; WRITE: the record's length, 0 a tape mark
  uint16_t flags;   // SPACE
  uint32_t records, files;
};

struct QicModelAnswer {
  uint16_t status;
  uint32_t done;            // reads and writes
  uint32_t records, files;  // spaces
  bool operator==(const QicModelAnswer& o) const {
    return status == o.status && done == o.done && records == o.records && files == o.files;
  }
};

inline std::string QicModelDescribe(const QicModelAnswer& a) {
  return "status " + std::to_string(a.status) + " done " + std::to_string(a.done) + " records " +
         std::to_string(a.records) + " files " + std::to_string(a.files);
}

inline std::string QicModelDescribe(const QicModelTape& t) {
  std::string s = "[";
  for (uint32_t i = 0; i <= t.size(); i++) {
    if (i == t.position) s += "^";
    if (i == t.size()) break;
    s += t.at(i) == QIC_MODEL_MARK ? "M" : std::to_string(t.at(i)) + "/" + std::to_string(QicModelLength(t.at(i)));
    if (i + 1 < t.size()) s += " ";
  }
  return s + "]";
}

// One step of a space: 1 over a record, 4 over a mark, 7 with nothing to pass.
inline uint16_t QicModelStep(QicModelTape* t, bool reverse) {
  if (reverse) {
    if (t->position == 0) return BLOCK_STATUS_ERROR;
    return t->at(--t->position) == QIC_MODEL_MARK ? BLOCK_STATUS_TAPEMARK : BLOCK_STATUS_OK;
  }
  if (t->position == t->size()) return BLOCK_STATUS_ERROR;
  return t->at(t->position++) == QIC_MODEL_MARK ? BLOCK_STATUS_TAPEMARK : BLOCK_STATUS_OK;
}

// A space as the tape block protocol counts it; steps after the first
// `steps` answer 7.
inline QicModelAnswer QicModelSpace(QicModelTape* t, const QicModelRequest& r, uint32_t steps) {
  const bool reverse = r.flags & TAPE_FLAG_REVERSE;
  const bool pad = r.flags & TAPE_FLAG_PAD;
  const bool doubleMarks =
      (r.flags & (TAPE_FLAG_DOUBLE_MARK | TAPE_FLAG_PAD | TAPE_FLAG_REVERSE)) == TAPE_FLAG_DOUBLE_MARK;
  const uint32_t targetFiles = pad ? 0 : r.files;
  QicModelAnswer a{BLOCK_STATUS_OK, 0, 0, 0};
  for (uint32_t taken = 0; a.files != targetFiles || a.records != r.records; taken++) {
    const uint16_t status = taken < steps ? QicModelStep(t, reverse) : BLOCK_STATUS_ERROR;
    if (status == BLOCK_STATUS_ERROR) {
      a.status = status;
      return a;
    }
    const bool mark = status == BLOCK_STATUS_TAPEMARK;
    if (mark && doubleMarks && t->markSeen) {
      t->position--;  // back between the two marks
      a.status = BLOCK_STATUS_DOUBLE_MARK;
      return a;
    }
    t->markSeen = mark;
    if (a.files < targetFiles) {
      if (mark) a.files++;
    } else if (mark && !pad) {
      a.status = BLOCK_STATUS_TAPEMARK;
      return a;
    } else {
      a.records++;
    }
  }
  return a;
}

// Calls allowed(answer, entry, tape after) for every answer the model
// allows to a request; entry is the record whose bytes a read moves to the
// board, QIC_MODEL_MARK for none. A record written is the last one added.
template <typename F>
void QicModelForEachAllowed(const QicModelTape& before, const QicModelRequest& r, F allowed) {
  QicModelTape t = before;
  t.backSure = false;
  switch (r.kind) {
    case QIC_MODEL_REWIND:
      t.position = 0;
      t.markSeen = false;
      return allowed(QicModelAnswer{BLOCK_STATUS_OK, 0, 0, 0}, QIC_MODEL_MARK, t);
    case QIC_MODEL_READ: {
      t.markSeen = false;
      if (t.position == t.size()) {  // the end of the data
        return allowed(QicModelAnswer{BLOCK_STATUS_ERROR, 0, 0, 0}, QIC_MODEL_MARK, t);
      }
      const int32_t entry = t.at(t.position++);
      t.backSure = QicModelBlocks(entry) < QIC_READ_AHEAD_TARGET;
      if (entry == QIC_MODEL_MARK) {
        t.markSeen = true;
        return allowed(QicModelAnswer{BLOCK_STATUS_TAPEMARK, 0, 0, 0}, QIC_MODEL_MARK, t);
      }
      const uint32_t length = QicModelLength(entry);
      const uint16_t status = length > r.count ? BLOCK_STATUS_LONG_RECORD : BLOCK_STATUS_OK;
      return allowed(QicModelAnswer{status, length, 0, 0}, entry, t);
    }
    case QIC_MODEL_WRITE: {
      // Writing cuts off what followed the position.
      const int32_t entry = r.count ? static_cast<int32_t>(gQicModelRecords.size() - 1) : QIC_MODEL_MARK;
      auto entries = std::make_shared<std::vector<int32_t>>(t.entries->begin(), t.entries->begin() + t.position);
      entries->push_back(entry);
      t.entries = std::move(entries);
      t.position++;
      t.markSeen = false;
      t.backSure = QicModelBlocks(entry) < QIC_READ_AHEAD_TARGET;
      return allowed(QicModelAnswer{BLOCK_STATUS_OK, r.count, 0, 0}, QIC_MODEL_MARK, t);
    }
    case QIC_MODEL_SPACE:
      if (r.flags & TAPE_FLAG_SWAP) {  // rewound first
        t.position = 0;
        t.markSeen = false;
      }
      if (!(r.flags & TAPE_FLAG_REVERSE)) {
        const QicModelAnswer a = QicModelSpace(&t, r, UINT32_MAX);
        return allowed(a, QIC_MODEL_MARK, t);
      }
      // Back as far as the ring reaches: anywhere from none of the steps
      // to all of them, but over the entry just passed for sure.
      for (uint32_t steps = before.backSure && !(r.flags & TAPE_FLAG_SWAP) ? 1 : 0; steps <= t.position; steps++) {
        QicModelTape s = t;
        const QicModelAnswer a = QicModelSpace(&s, r, steps);
        allowed(a, QIC_MODEL_MARK, s);
      }
      return;
  }
}
