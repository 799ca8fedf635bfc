// A plain model of a tape as the PDP-11 sees it through a QICTAPE unit: the
// records and marks the PDP-11 wrote, a position, and every answer the tape
// block protocol allows to a request on it, taken from a tape container's
// answers: a forward space meets the end of the data with 3 and a reverse
// one the beginning with 5; in double-mark mode a mark stops the space
// (10, back between the two) when the entry right before it on the tape is
// a mark. The sweeps (qicsweep_test.cpp, qicfaultsweep_test.cpp) and the
// fuzz target over an honest drive (fuzz/qictape_model_fuzz.cpp) hold the
// unit to it.
//
// Where the unit may choose, the model allows every choice:
// - A reverse space reaches only what the unit holds in memory, so it may
//   stop (7) before any step but one over the entry just read or written.
// - Once the drive failed a command (since the last good rewind), every
//   read, space or write may answer 7 and a forward space may meet a false
//   end (3): the drive may have said so. After a 7 the unit stands where it
//   stood, or a read past the entry, or a space after the steps its counts
//   allow; or it knows no place (lost) and answers 7 until a good rewind.
// - A write the drive failed (6 or 7) may have reached the tape whole, in
//   part, or not at all: what follows the position is then the record
//   written, or any part of what followed it before (down to nothing), and
//   then the end or a record in part, which no reader takes. Where the
//   drive stands among them is not known: the unit is lost.
// - A rewind the drive failed leaves the unit where it stood, at the
//   beginning, or lost; one that did not wait makes the next request
//   answer 7, not carried out, and lost.
// - An unload is followed by a new cartridge (the same tape), whose unit
//   attention fails the drive's next command: until a good rewind or
//   online, as a failure.
// An answer of 1 (or 4, 9, 10, 3 or 5) must be the protocol's for one of the
// tapes the model allows, with that tape's bytes.
#pragma once
#include <cstdint>
#include <cstdio>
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
// The last entry of a tape where a record lies in part (a write failed in
// it, or cut it): reads and forward spaces there answer 7 and stay.
constexpr int32_t QIC_MODEL_BROKEN = -2;
constexpr uint32_t QIC_MODEL_ANY = UINT32_MAX;  // an answer's done that is not checked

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

// One tape the model allows: entries (record numbers, QIC_MODEL_MARK)
// shared by the tapes that only moved on them, the position, and what the
// unit may do from here.
struct QicModelTape {
  std::shared_ptr<const std::vector<int32_t>> entries;
  uint32_t position = 0;
  // The last request read or wrote one entry that the unit holds whole in
  // memory (it has fewer blocks than the read-ahead): a step back over it
  // succeeds.
  bool backSure = false;
  bool tainted = false;   // the drive failed a command since the last good rewind
  bool lost = false;      // the unit knows no place (position 0 then)
  // A rewind that did not wait failed: the next request answers 7, lost.
  bool deferredFailed = false;
  // A cartridge was put in since the last rewind, online or unload: the
  // drive fails its next command (unit attention), as it may fail any.
  bool attention = false;

  uint32_t size() const { return static_cast<uint32_t>(entries->size()); }
  int32_t at(uint32_t i) const { return (*entries)[i]; }
  bool operator==(const QicModelTape& o) const {
    return position == o.position && backSure == o.backSure && tainted == o.tainted && lost == o.lost &&
           deferredFailed == o.deferredFailed && attention == o.attention &&
           (entries == o.entries || *entries == *o.entries);
  }
};

// A hash of the tape, for sets of the tapes the model allows.
inline size_t QicModelHash(const QicModelTape& t) {
  size_t h = t.position * 16 + t.backSure + 2 * t.tainted + 4 * t.lost + 8 * t.deferredFailed + 16 * t.attention;
  for (int32_t e : *t.entries) h = h * 1000003 + static_cast<uint32_t>(e);
  return h;
}

enum QicModelKind { QIC_MODEL_READ, QIC_MODEL_WRITE, QIC_MODEL_SPACE, QIC_MODEL_REWIND, QIC_MODEL_UNLOAD,
                    QIC_MODEL_ONLINE };

struct QicModelRequest {
  QicModelKind kind;
  uint32_t count;   // READ: the byte count; WRITE: the record's length, 0 a tape mark
  uint16_t flags;   // SPACE
  uint32_t records, files;
};

struct QicModelAnswer {
  uint16_t status;
  uint32_t done;            // reads and writes; QIC_MODEL_ANY in an allowed answer: any
  uint32_t records, files;  // spaces
  bool Matches(const QicModelAnswer& allowed) const {
    return status == allowed.status && (allowed.done == QIC_MODEL_ANY || done == allowed.done) &&
           records == allowed.records && files == allowed.files;
  }
};

inline std::string QicModelDescribe(const QicModelAnswer& a) {
  return "status " + std::to_string(a.status) + " done " +
         (a.done == QIC_MODEL_ANY ? std::string("any") : std::to_string(a.done)) + " records " +
         std::to_string(a.records) + " files " + std::to_string(a.files);
}

inline std::string QicModelDescribe(const QicModelTape& t) {
  std::string s = "[";
  for (uint32_t i = 0; i <= t.size(); i++) {
    if (i == t.position && !t.lost) s += "^";
    if (i == t.size()) break;
    s += t.at(i) == QIC_MODEL_MARK     ? std::string("M")
         : t.at(i) == QIC_MODEL_BROKEN ? std::string("(part)")
                                       : std::to_string(t.at(i)) + "/" + std::to_string(QicModelLength(t.at(i)));
    if (i + 1 < t.size()) s += " ";
  }
  s += "]";
  if (t.lost) s += " lost";
  if (t.tainted) s += " after a failure";
  if (t.deferredFailed) s += " rewind failed";
  if (t.attention) s += " attention";
  return s;
}

inline std::string QicModelDescribe(const QicModelRequest& r) {
  switch (r.kind) {
    case QIC_MODEL_READ:
      return "read " + std::to_string(r.count);
    case QIC_MODEL_WRITE:
      return r.count ? "write " + std::to_string(r.count) : std::string("mark");
    case QIC_MODEL_SPACE: {
      char flags[8];
      snprintf(flags, sizeof flags, "%02X", r.flags);
      return std::string("space ") + flags + " " + std::to_string(r.records) + "/" + std::to_string(r.files);
    }
    case QIC_MODEL_REWIND:
      return "rewind";
    case QIC_MODEL_UNLOAD:
      return "unload";
    case QIC_MODEL_ONLINE:
      return "online";
  }
  return "?";
}

// A space as a tape container runs it, from t (position and entries). A
// stop may come before any step from minSteps on: 7, or with endStops (the
// drive said the data ended) 3 going forward. emit(answer, tape after).
template <typename F>
void QicModelSpaceAnswers(const QicModelTape& t, const QicModelRequest& r, uint32_t minSteps, bool stops,
                          bool endStops, F emit) {
  const bool reverse = r.flags & TAPE_FLAG_REVERSE;
  const bool pad = r.flags & TAPE_FLAG_PAD;
  const bool doubleMarks =
      (r.flags & (TAPE_FLAG_DOUBLE_MARK | TAPE_FLAG_PAD | TAPE_FLAG_REVERSE)) == TAPE_FLAG_DOUBLE_MARK;
  const uint32_t targetFiles = pad ? 0 : r.files;
  QicModelTape s = t;
  s.backSure = false;
  bool previousMark = doubleMarks && s.position > 0 && s.at(s.position - 1) == QIC_MODEL_MARK;
  QicModelAnswer a{BLOCK_STATUS_OK, 0, 0, 0};
  auto end = [&](uint16_t status) {
    a.status = status;
    emit(a, s);
  };
  for (uint32_t step = 0;; step++) {
    if (a.files == targetFiles && a.records == r.records) return end(BLOCK_STATUS_OK);
    if (stops && step >= minSteps) {
      end(BLOCK_STATUS_ERROR);
      if (endStops && !reverse) end(BLOCK_STATUS_EOT);
    }
    if (reverse && s.position == 0) return end(BLOCK_STATUS_BOT);
    if (!reverse && s.position == s.size()) return end(BLOCK_STATUS_EOT);
    if (!reverse && s.at(s.position) == QIC_MODEL_BROKEN) return end(BLOCK_STATUS_ERROR);
    const bool mark = s.at(reverse ? --s.position : s.position++) == QIC_MODEL_MARK;
    if (mark && doubleMarks && previousMark) {
      s.position--;  // back between the two marks
      return end(BLOCK_STATUS_DOUBLE_MARK);
    }
    previousMark = mark;
    if (a.files < targetFiles) {
      if (mark) a.files++;
    } else if (mark && !pad) {
      return end(BLOCK_STATUS_TAPEMARK);
    } else {
      a.records++;
    }
  }
}

// The tape after a write at the position answered 6 or 7 by a drive that
// failed: the record whole, or any part of what followed before, then the
// end or a record in part.
template <typename F>
void QicModelFailedWriteTapes(const QicModelTape& t, int32_t entry, F emit) {
  QicModelTape s = t;
  s.backSure = false;
  s.tainted = true;
  auto landed = std::make_shared<std::vector<int32_t>>(t.entries->begin(), t.entries->begin() + t.position);
  landed->push_back(entry);
  s.entries = landed;
  emit(s);
  for (uint32_t kept = t.position; kept <= t.size(); kept++) {
    auto cut = std::make_shared<std::vector<int32_t>>(t.entries->begin(), t.entries->begin() + kept);
    s.entries = cut;
    emit(s);
    if (kept < t.size() && t.at(kept) == QIC_MODEL_BROKEN) continue;
    auto broken = std::make_shared<std::vector<int32_t>>(*cut);
    broken->push_back(QIC_MODEL_BROKEN);
    s.entries = broken;
    emit(s);
  }
}

// Calls allowed(answer, entry, tape after) for every answer the model
// allows to a request on a tape; entry is the record whose bytes a read
// moves to the board, QIC_MODEL_MARK for none. failed: the drive failed a
// command during this request. A record written is the last one added.
template <typename F>
void QicModelForEachAllowed(const QicModelTape& before, const QicModelRequest& r, bool failed, F allowed) {
  const QicModelAnswer error{BLOCK_STATUS_ERROR, 0, 0, 0};
  const QicModelAnswer good{BLOCK_STATUS_OK, 0, 0, 0};
  // After a failure the unit may have stopped reading ahead: any answer
  // of it is followed by the latitude of a failure.
  auto emit = [&](const QicModelAnswer& a, int32_t entry, QicModelTape s) {
    s.tainted = s.tainted || failed;
    allowed(a, entry, s);
  };
  auto lose = [](QicModelTape s) {
    s.lost = s.tainted = true;
    s.position = 0;
    s.backSure = false;
    return s;
  };
  auto rewound = [](QicModelTape s) {
    s.position = 0;
    s.lost = s.tainted = s.backSure = s.attention = false;
    return s;
  };
  QicModelTape t = before;
  t.backSure = false;
  if (t.deferredFailed) {  // the request is not carried out
    t.deferredFailed = false;
    if (r.kind == QIC_MODEL_UNLOAD) t.attention = true;
    return emit(error, QIC_MODEL_MARK, lose(t));
  }
  const bool rewinds = r.kind == QIC_MODEL_REWIND || r.kind == QIC_MODEL_UNLOAD || r.kind == QIC_MODEL_ONLINE ||
                       (r.kind == QIC_MODEL_SPACE && (r.flags & TAPE_FLAG_SWAP));
  // A medium change's attention fails a command as a failure does (an
  // online's test takes it); a good rewind has met it, a failed one (or a
  // failed test) may not have.
  const bool failing = failed || t.attention;
  const bool rewindMayFail = failed || (t.attention && r.kind != QIC_MODEL_ONLINE);
  // A request that rewinds: the beginning when the rewind was good (the
  // unit's answer to the rest is checked by then), else what a failure
  // leaves.
  auto rewindFailed = [&](const QicModelTape& at) {
    emit(error, QIC_MODEL_MARK, lose(at));
    QicModelTape start = at;
    start.position = 0;
    start.lost = false;  // rewound, then another command failed
    emit(error, QIC_MODEL_MARK, start);
    if (!at.lost) emit(error, QIC_MODEL_MARK, at);
  };
  switch (r.kind) {
    case QIC_MODEL_REWIND:
    case QIC_MODEL_ONLINE:
      allowed(good, QIC_MODEL_MARK, rewound(t));
      if (rewindMayFail) rewindFailed(t);
      return;
    case QIC_MODEL_UNLOAD: {
      // A new cartridge follows, at its beginning.
      QicModelTape s = rewound(t);
      s.tainted = s.attention = true;
      allowed(good, QIC_MODEL_MARK, s);
      t.attention = true;
      if (rewindMayFail) rewindFailed(t);
      return;
    }
    default:
      break;
  }
  if (t.lost && !rewinds) return emit(error, QIC_MODEL_MARK, t);
  const bool unsure = failing || t.tainted;
  switch (r.kind) {
    case QIC_MODEL_READ: {
      // A read that fails may have moved a part of a record (one written
      // in part, where the data ends) to the board first.
      const QicModelAnswer failedRead{BLOCK_STATUS_ERROR, QIC_MODEL_ANY, 0, 0};
      if (t.position == t.size() || t.at(t.position) == QIC_MODEL_BROKEN) {  // the end of the data
        emit(failedRead, QIC_MODEL_MARK, t);
      } else {
        const int32_t entry = t.at(t.position);
        QicModelTape s = t;
        s.position++;
        s.backSure = QicModelBlocks(entry) < QIC_READ_AHEAD_TARGET;
        if (entry == QIC_MODEL_MARK) {
          emit(QicModelAnswer{BLOCK_STATUS_TAPEMARK, 0, 0, 0}, QIC_MODEL_MARK, s);
        } else {
          const uint32_t length = QicModelLength(entry);
          const uint16_t status = length > r.count ? BLOCK_STATUS_LONG_RECORD : BLOCK_STATUS_OK;
          emit(QicModelAnswer{status, length, 0, 0}, entry, s);
        }
        if (unsure) {  // failed past the entry
          s.backSure = false;
          s.tainted = true;
          emit(failedRead, QIC_MODEL_MARK, s);
        }
      }
      if (unsure) {
        QicModelTape s = t;
        s.tainted = true;
        emit(failedRead, QIC_MODEL_MARK, s);
        emit(failedRead, QIC_MODEL_MARK, lose(s));
      }
      return;
    }
    case QIC_MODEL_WRITE: {
      // Writing cuts off what followed the position.
      const int32_t entry = r.count ? static_cast<int32_t>(gQicModelRecords.size() - 1) : QIC_MODEL_MARK;
      QicModelTape s = t;
      auto entries = std::make_shared<std::vector<int32_t>>(t.entries->begin(), t.entries->begin() + t.position);
      entries->push_back(entry);
      s.entries = std::move(entries);
      s.position++;
      s.backSure = QicModelBlocks(entry) < QIC_READ_AHEAD_TARGET;
      emit(QicModelAnswer{BLOCK_STATUS_OK, r.count, 0, 0}, QIC_MODEL_MARK, s);
      if (!failing) return;
      QicModelFailedWriteTapes(t, entry, [&](const QicModelTape& after) {
        for (uint16_t status : {BLOCK_STATUS_ERROR, BLOCK_STATUS_WRITE_PROTECTED}) {
          emit(QicModelAnswer{status, 0, 0, 0}, QIC_MODEL_MARK, lose(after));
        }
      });
      return;
    }
    case QIC_MODEL_SPACE: {
      const bool reverse = r.flags & TAPE_FLAG_REVERSE;
      // Stops: a reverse space's reach, and any step after a failure.
      auto space = [&](const QicModelTape& from, uint32_t minSteps, bool sure) {
        QicModelSpaceAnswers(from, r, minSteps, reverse || !sure, !reverse && !sure,
                             [&](const QicModelAnswer& a, const QicModelTape& after) {
                               emit(a, QIC_MODEL_MARK, after);
                               if (a.status == BLOCK_STATUS_ERROR && !sure) emit(a, QIC_MODEL_MARK, lose(after));
                             });
      };
      if (r.flags & TAPE_FLAG_SWAP) {
        const bool noWait = (r.flags & TAPE_FLAG_NO_WAIT) && r.records == 0 && r.files == 0;
        if (rewindMayFail) emit(error, QIC_MODEL_MARK, lose(t));  // refused at once, or waited for
        if (noWait) {
          allowed(good, QIC_MODEL_MARK, rewound(t));
          if (rewindMayFail) {
            QicModelTape s = rewound(t);
            s.deferredFailed = true;
            s.attention = t.attention;  // a failed rewind may not have met it
            allowed(good, QIC_MODEL_MARK, s);
          }
          return;
        }
        return space(rewound(t), 0, !failed);
      }
      // Back over the entry just passed for sure.
      return space(t, reverse && before.backSure && !unsure ? 1 : 0, !unsure);
    }
    default:
      return;
  }
}
