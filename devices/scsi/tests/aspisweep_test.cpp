// AspiTape's drive logic under a drive that fails, against a plain model of
// the tape: random (seeded) sequences of requests in variable blocks and in
// fixed blocks of 512 and 1024 bytes, each answer checked against the model,
// with a failure of the target simulator put on a command of a request at
// random steps: each sense key, carried out or not, with and without a
// residue; time-outs, refused calls, BUSY; reads that move no data. At the
// end the tape is rewound and read back whole.
//
// The model knows the tape as the PDP-11 wrote it (records and marks) and
// the tape block protocol, and nothing of how the unit keeps its place:
// - Without a failure, every answer is the protocol's, exactly. The
//   unit's own choices: the end of the data answers 7 (a blank check), and
//   in fixed blocks a mark is followed by two more that the next write
//   overwrites (the two filemarks that end the data).
// - A request that a failure hits answers as without it, or fails with a
//   status other than 1. After a failure the unit may not know its place:
//   it may answer 7 to reads, spaces, writes and marks until a good rewind,
//   or go on exactly as from where the drive stands when the drive says so
//   (what a failed space reports it passed). A not-ready answer (8) takes
//   the unit offline, and the next request brings it online at the
//   beginning of the tape.
// - A recovered error (or no sense) on a command the drive carried out
//   whole is success: the answer is the protocol's, exactly.
// - A drive that answers a command it did not carry out as done (a read
//   that moves no data, a recovered error or no sense on a command not
//   done), or that makes up a blank check where the tape holds data, lies
//   where the unit cannot see it: the sequence ends there, and only the
//   read-back below is checked.
// - A write or mark that failed leaves the tape certain only before its
//   place. What it leaves there and after: the record or mark whole (the
//   drive wrote it before it failed), a part of it that reads back as 7,
//   or the entries that were there. The read-back finds the entries before
//   that place exactly, then only records the sweep wrote, whole, or marks,
//   until an answer of 7; never other bytes with status 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "devices/scsi/scsicdb.h"
#include "devices/scsi/tests/tapedrive.h"
#include "devices/tape/tapeprotocol.h"

namespace {

constexpr uint32_t SEQUENCES = 300;       // per mode
constexpr uint32_t STEPS = 14;            // requests per sequence after the start tape
constexpr uint32_t START_ENTRIES = 6;     // at most, on the start tape
constexpr uint32_t READ_ALL = ASPI_TAPE_BUFFER_SIZE;
constexpr uint32_t READ_SHORT = 300;
const uint32_t kLengths[] = {2, 100, 300, 511, 512, 513, 1024, 1500, 3000};

// Records by number: their bytes say their number, so that a record read
// back is known by its bytes.
std::string RecordBytes(uint32_t id, uint32_t length) {
  std::string bytes(length, 0);
  for (uint32_t i = 0; i < length; i++) bytes[i] = static_cast<char>((i * 7 + id * 29 + (i >> 8)) & 0xFF);
  if (length >= 2) {
    bytes[0] = static_cast<char>(id & 0xFF);
    bytes[1] = static_cast<char>(id >> 8);
  }
  return bytes;
}

struct Entry {
  bool mark;
  uint32_t id;
  uint32_t length;
};

enum Kind { ONLINE, REWIND, READ, WRITE, MARK, SPACE };

struct Request {
  Kind kind;
  uint16_t flags;
  uint32_t count;    // read count, write length
  uint32_t records;  // space targets
  uint32_t files;
  uint32_t id;       // write: the record's number
};

struct Answer {
  uint16_t status = BLOCK_STATUS_OK;
  uint32_t records = 0, files = 0, done = 0;
  const Entry* read = nullptr;  // the record a read finds
};

// The tape as written, and a place on it.
struct Tape {
  bool fixed = false;
  std::vector<Entry> entries;
  uint32_t position = 0;

  uint32_t size() const { return static_cast<uint32_t>(entries.size()); }

  void Put(const Entry& e) {
    entries.resize(position);
    entries.push_back(e);
    position++;
  }

  // The protocol's answer to a request, and the tape and place after it.
  Answer Do(const Request& r) {
    Answer a;
    switch (r.kind) {
      case ONLINE:
        break;
      case REWIND:
        position = 0;
        break;
      case READ: {
        if (position == size()) {
          a.status = BLOCK_STATUS_ERROR;
          break;
        }
        const Entry& e = entries[position++];
        if (e.mark) {
          a.status = BLOCK_STATUS_TAPEMARK;
          break;
        }
        a.read = &e;
        a.done = e.length;
        if (e.length > r.count) a.status = BLOCK_STATUS_LONG_RECORD;
        break;
      }
      case WRITE:
        Put({false, r.id, r.count});
        a.done = r.count;
        break;
      case MARK: {
        Put({true, 0, 0});
        if (fixed) {  // the two marks that end the data, which the next write overwrites
          entries.push_back({true, 0, 0});
          entries.push_back({true, 0, 0});
        }
        break;
      }
      case SPACE:
        a.status = Space(r.flags, r.records, r.files, &a.records, &a.files);
        break;
    }
    return a;
  }

  uint16_t Space(uint16_t flags, uint32_t targetRecords, uint32_t targetFiles, uint32_t* records, uint32_t* files) {
    if (flags & TAPE_FLAG_SWAP) position = 0;
    if (flags & TAPE_FLAG_PAD) targetFiles = 0;
    const bool reverse = flags & TAPE_FLAG_REVERSE;
    const bool doubleMarks = (flags & (TAPE_FLAG_DOUBLE_MARK | TAPE_FLAG_PAD | TAPE_FLAG_REVERSE)) ==
                             TAPE_FLAG_DOUBLE_MARK;
    bool previousWasMark = doubleMarks && position > 0 && entries[position - 1].mark;
    for (;;) {
      if (*files == targetFiles && *records == targetRecords) return BLOCK_STATUS_OK;
      bool mark;
      if (reverse) {
        if (position == 0) return BLOCK_STATUS_BOT;
        mark = entries[--position].mark;
      } else {
        if (position == size()) return BLOCK_STATUS_ERROR;  // the end of the data: a blank check
        mark = entries[position++].mark;
      }
      if (mark && doubleMarks && previousWasMark) {
        position--;
        return BLOCK_STATUS_DOUBLE_MARK;
      }
      previousWasMark = mark;
      if (*files < targetFiles) {
        if (mark) ++*files;
      } else {
        if (mark && !(flags & TAPE_FLAG_PAD)) return BLOCK_STATUS_TAPEMARK;
        ++*records;
      }
    }
  }
};

std::string Describe(const Request& r) {
  std::ostringstream out;
  switch (r.kind) {
    case ONLINE: out << "online"; break;
    case REWIND: out << "rewind/" << std::hex << r.flags << std::dec; break;
    case READ: out << "read " << r.count; break;
    case WRITE: out << "write " << r.count; break;
    case MARK: out << "mark"; break;
    case SPACE: out << "space/" << std::hex << r.flags << std::dec << " " << r.records << "r " << r.files << "f"; break;
  }
  return out.str();
}

std::string Describe(const SimScsiFault& f, uint32_t command) {
  static const char* const kKinds[] = {"none", "sense", "busy", "refused", "time-out", "no data"};
  std::ostringstream out;
  out << " [" << kKinds[f.kind];
  if (f.kind == SimScsiFault::SENSE) out << " key " << int(f.senseKey);
  if (f.done) out << " done";
  if (f.residue) out << " residue " << f.residue;
  out << " on command " << command << "]";
  return out.str();
}

// One sequence: a start tape written without failures, then random
// requests with failures at random steps, then the read-back.
class Sequence {
 public:
  // On a bench of its own, whose drive's medium it writes from the
  // beginning.
  Sequence(AspiBench& bench, uint32_t blockSize, uint32_t seed) : bench_(bench), random_(seed), seed_(seed) {
    model_.fixed = blockSize != 0;
    bench_.lie = [this](const ScsiCommand& command, uint8_t* data, SimDriveAnswer* answer) {
      if (armed_ && sent_ == faultAt_ && (fault_.kind != SimScsiFault::NO_DATA || command.cdb[0] == SCSI_READ6)) {
        bench_.device.SetFault(fault_);
        hitOpcode_ = command.cdb[0];
        hitCount_ = (command.cdb[2] << 16) | (command.cdb[3] << 8) | command.cdb[4];
        hit_ = true;
      }
      sent_++;
      bench_.Pass(command, data, answer);
      if (hit_) bench_.device.SetFault(SimScsiFault{});
    };
  }

  bool Run() {
    const uint32_t entries = Pick(START_ENTRIES + 1);
    for (uint32_t i = 0; i < entries && !failed_; i++) {
      Step(Pick(4) == 0 ? Request{MARK, 0, 0, 0, 0, 0} : Write(), nullptr, 0);
    }
    if (!failed_) Step({REWIND, 0, 0, 0, 0, 0}, nullptr, 0);
    for (uint32_t i = 0; i < STEPS && !failed_ && !ended_; i++) {
      const Request r = Random();
      if (TailUnknown() && (r.kind == REWIND || (r.kind == SPACE && (r.flags & TAPE_FLAG_SWAP)))) break;
      SimScsiFault fault;
      uint32_t at = 0;
      const bool withFault = Pick(3) == 0;
      if (withFault) {
        fault = RandomFault();
        at = Pick(2) ? Pick(3) : Pick(8);
      }
      Step(r, withFault ? &fault : nullptr, at);
    }
    if (!failed_) ReadBack();
    return !failed_;
  }

  // A given sequence from a start tape of these entries (written without
  // failures, then rewound), the fault on the at-th command of request
  // step (none where step is past the end). The commands each request
  // sent go to sent().
  bool RunGiven(const std::vector<Request>& start, const std::vector<Request>& requests, uint32_t step,
                const SimScsiFault& fault, uint32_t at) {
    for (const Request& r : start) {
      if (!failed_) Step(r.kind == WRITE ? Request{WRITE, 0, r.count, 0, 0, nextId_++} : r, nullptr, 0);
    }
    if (!failed_) Step({REWIND, 0, 0, 0, 0, 0}, nullptr, 0);
    sentByRequest_.clear();
    for (uint32_t i = 0; i < requests.size() && !failed_ && !ended_; i++) {
      const Request& r = requests[i];
      if (TailUnknown() && (r.kind == REWIND || (r.kind == SPACE && (r.flags & TAPE_FLAG_SWAP)))) break;
      Step(r.kind == WRITE ? Request{WRITE, 0, r.count, 0, 0, nextId_++} : r, i == step ? &fault : nullptr, at);
      sentByRequest_.push_back(sent_);
    }
    if (!failed_) ReadBack();
    return !failed_;
  }
  const std::vector<uint32_t>& sent() const { return sentByRequest_; }
  bool hit() const { return everHit_; }

  std::string Report() const { return "seed " + std::to_string(seed_) + ":" + log_ + "\n  " + failure_; }

 private:
  uint32_t Pick(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(random_); }

  Request Write() { return {WRITE, 0, kLengths[Pick(sizeof kLengths / sizeof kLengths[0])], 0, 0, nextId_++}; }

  Request Random() {
    static const uint16_t kSpaceFlags[] = {0,
                                           TAPE_FLAG_PAD,
                                           TAPE_FLAG_REVERSE,
                                           TAPE_FLAG_REVERSE | TAPE_FLAG_PAD,
                                           TAPE_FLAG_DOUBLE_MARK,
                                           TAPE_FLAG_SWAP,
                                           TAPE_FLAG_SWAP | TAPE_FLAG_DOUBLE_MARK,
                                           TAPE_FLAG_SWAP | TAPE_FLAG_NO_WAIT};
    switch (Pick(12)) {
      case 0:
        return {ONLINE, 0, 0, 0, 0, 0};
      case 1:
        return {REWIND, static_cast<uint16_t>(Pick(2) ? TAPE_FLAG_NO_WAIT : 0), 0, 0, 0, 0};
      case 2:
      case 3:
      case 4:
        return {READ, 0, Pick(4) ? READ_ALL : READ_SHORT, 0, 0, 0};
      case 5:
      case 6:
        return Write();
      case 7:
        return {MARK, 0, 0, 0, 0, 0};
      default: {
        const uint16_t flags = kSpaceFlags[Pick(sizeof kSpaceFlags / sizeof kSpaceFlags[0])];
        if (flags & TAPE_FLAG_NO_WAIT) return {SPACE, flags, 0, 0, 0, 0};
        return {SPACE, flags, 0, Pick(4), Pick(3), 0};
      }
    }
  }

  SimScsiFault RandomFault() {
    SimScsiFault f;
    switch (Pick(8)) {
      case 0:
        f.kind = SimScsiFault::BUSY;
        break;
      case 1:
        f.kind = SimScsiFault::FAIL_CALL;
        break;
      case 2:
        f.kind = SimScsiFault::TIMEOUT;
        f.done = Pick(2);
        f.residue = f.done ? Pick(3) : 0;
        break;
      case 3:
        f.kind = SimScsiFault::NO_DATA;
        break;
      default:
        f.kind = SimScsiFault::SENSE;
        f.senseKey = static_cast<uint8_t>(Pick(3) ? Pick(16) : uint32_t{SENSE_RECOVERED});
        f.done = Pick(3) != 0;
        f.residue = Pick(2) ? 0 : 1 + Pick(2);
        break;
    }
    return f;
  }

  // A failure the unit cannot see: the drive answers as if it had done
  // what it did not (a residue of the whole count tells, where the command
  // has a count), or makes up a blank check where the tape holds data.
  bool Lie(const SimScsiFault& f) const {
    if (f.kind == SimScsiFault::NO_DATA) return true;
    if (f.kind != SimScsiFault::SENSE) return false;
    if (f.senseKey == SENSE_BLANK_CHECK) return true;
    return f.senseKey <= SENSE_RECOVERED && !f.done && (f.residue == 0 || hitCount_ == 0);
  }
  // A recovered error (or no sense) on a command carried out whole.
  static bool Success(const SimScsiFault& f) {
    return f.kind == SimScsiFault::SENSE && f.senseKey <= SENSE_RECOVERED && f.done && f.residue == 0;
  }

  void Fail(const std::string& what) {
    if (failed_) return;
    failed_ = true;
    failure_ = what;
  }

  BlockPacket Packet(const Request& r) {
    switch (r.kind) {
      case ONLINE:
        return DrivePacket(TAPE_FN_ONLINE);
      case REWIND:
        return DrivePacket(TAPE_FN_REWIND, 0, 0, r.flags);
      case READ:
        return DrivePacket(TAPE_FN_READ, DRIVE_BUF, r.count);
      case WRITE:
        bench_.board.Put(DRIVE_BUF, RecordBytes(r.id, r.count));
        return DrivePacket(TAPE_FN_WRITE, DRIVE_BUF, r.count);
      case MARK:
        return DrivePacket(TAPE_FN_WRITE_MARK);
      case SPACE:
        break;
    }
    return DrivePacket(TAPE_FN_SPACE, r.records, r.files, r.flags);
  }

  // An answer that agrees with the protocol's: status, counts, done, and
  // the bytes a read hands over.
  bool Same(const Request& r, const DriveResult& got, const Answer& want) {
    if (got.status != want.status) return false;
    if (r.kind == SPACE && (got.records != want.records || got.files != want.files)) return false;
    if ((r.kind == READ || r.kind == WRITE) && got.done != want.done) return false;
    if (want.read) {
      const uint32_t moved = want.status == BLOCK_STATUS_LONG_RECORD ? r.count : want.read->length;
      if (bench_.Got(moved) != RecordBytes(want.read->id, want.read->length).substr(0, moved)) return false;
    }
    return true;
  }

  std::string Show(const DriveResult& got) {
    return "status " + std::to_string(got.status) + ", records " + std::to_string(got.records) + ", files " +
           std::to_string(got.files) + ", done " + std::to_string(got.done);
  }
  std::string Show(const Answer& want) {
    return "status " + std::to_string(want.status) + ", records " + std::to_string(want.records) + ", files " +
           std::to_string(want.files) + ", done " + std::to_string(want.done);
  }

  void Step(const Request& r, const SimScsiFault* fault, uint32_t at) {
    armed_ = fault != nullptr;
    hit_ = false;
    sent_ = 0;
    if (fault) {
      fault_ = *fault;
      faultAt_ = at;
    }
    log_ += "\n  " + Describe(r);
    // Bytes of an earlier read must not pass for this one's.
    bench_.board.Put(DRIVE_BUF, std::string(READ_ALL, '\x5A'));
    const bool wasOffline = offline_;
    const DriveResult got = bench_.Do(Packet(r));
    armed_ = false;
    if (hit_) log_ += Describe(fault_, faultAt_);
    everHit_ = everHit_ || hit_;
    log_ += " -> " + Show(got);
    if (SimDriveMisuses(bench_.scsi)) return Fail("the unit misused the port");

    if (hit_ && Lie(fault_) && got.status == BLOCK_STATUS_OK && r.kind == READ && !wasOffline) {
      // What a lie hides is the drive's doing; a read answered 1 still
      // hands over the tape's bytes, or (a read that moved nothing, which
      // the unit cannot tell from a record of zeros) zeros, never an
      // earlier record's.
      Tape after = model_;
      const bool nothingMoved = fault_.kind == SimScsiFault::NO_DATA || !fault_.done;
      const bool zeros = nothingMoved &&
                         bench_.Got(std::min(got.done, r.count)) == std::string(std::min(got.done, r.count), '\0');
      if (!zeros && !Same(r, got, after.Do(r))) return Fail("a drive's lie answered 1: " + Show(got));
    }
    if (hit_ && Lie(fault_)) {
      // The place and the tape are what the drive made of them: the
      // read-back holds only what lay before a write (anywhere, when the
      // rewind that brought the unit online may have been the lie).
      if (r.kind == WRITE || r.kind == MARK) certain_ = std::min(certain_, wasOffline ? 0 : model_.position);
      ended_ = true;
      return;
    }
    if (wasOffline) {
      if (got.status == BLOCK_STATUS_NOT_READY && (hit_ || mayBeNotReady_)) {
        // Online again and then failed: a write may have begun at the beginning.
        if (hit_ && (r.kind == WRITE || r.kind == MARK)) certain_ = 0;
        if (TailUnknown()) ended_ = true;
        return;
      }
      offline_ = false;
      known_ = true;
      model_.position = 0;
    }
    const uint32_t before = model_.position;
    const bool notReadyAllowed = mayBeNotReady_;
    mayBeNotReady_ = false;
    Tape after = model_;
    const Answer want = after.Do(r);
    const bool same = Same(r, got, want);

    if (!hit_) {
      if (same) return Accept(after, r, got);
      if (got.status == BLOCK_STATUS_NOT_READY && notReadyAllowed) return Offline();
      if (!known_ && got.status == BLOCK_STATUS_ERROR && r.kind != ONLINE && r.kind != REWIND) return;
      return Fail("answered " + Show(got) + ", the model " + Show(want) + (known_ ? "" : " (or 7, place unknown)"));
    }
    // A failure hit this request.
    if (Success(fault_) && want.status == BLOCK_STATUS_OK) {
      if (!same) return Fail("a recovered error: answered " + Show(got) + ", the model " + Show(want));
      return Accept(after, r, got);
    }
    if ((r.kind == REWIND || r.kind == SPACE) && (r.flags & TAPE_FLAG_NO_WAIT) && same) {
      // Found by the next request, which then answers 8.
      mayBeNotReady_ = true;
      Accept(after, r, got);
      known_ = false;
      return;
    }
    if (same) {
      Accept(after, r, got);
      known_ = false;  // the unit may not know it
      return;
    }
    if (got.status == BLOCK_STATUS_OK) return Fail("a failure answered 1: " + Show(got) + ", the model " + Show(want));
    // A failure says nothing of the tape: a mark, an end, a long record
    // the tape does not hold must not be answered. A drive that refused
    // the command (11) or the medium (6) may be told.
    if (got.status != BLOCK_STATUS_ERROR && got.status != BLOCK_STATUS_NOT_READY &&
        got.status != BLOCK_STATUS_BAD_REQUEST && got.status != BLOCK_STATUS_WRITE_PROTECTED) {
      return Fail("a failure answered what the tape does not say: " + Show(got) + ", the model " + Show(want));
    }
    if (r.kind == SPACE && (got.records > want.records || got.files > want.files)) {
      return Fail("a failed space counted more than the tape holds: " + Show(got) + ", the model " + Show(want));
    }
    if (r.kind == WRITE || r.kind == MARK) {
      certain_ = std::min(certain_, before);
    }
    known_ = false;
    if (got.status == BLOCK_STATUS_NOT_READY) return Offline();
    // Where the drive says it stands: a space passed what it counted.
    if (r.kind == SPACE) {
      Tape walk = model_;
      if ((r.flags & TAPE_FLAG_SWAP) && hitOpcode_ != SCSI_REWIND) walk.position = 0;
      if (got.records || got.files) {
        uint32_t records = 0, files = 0;
        walk.Space(r.flags & ~(TAPE_FLAG_SWAP | TAPE_FLAG_DOUBLE_MARK), got.records, got.files, &records, &files);
      }
      model_.position = walk.position;
    }
  }

  // An answer as the model's: the place follows. With the place unknown,
  // a 7 (which a unit that lost its place gives too) and going online say
  // nothing of where the unit thinks it is.
  void Accept(const Tape& after, const Request& r, const DriveResult& got) {
    model_ = after;
    if (known_ || (r.kind != ONLINE && got.status != BLOCK_STATUS_ERROR)) known_ = true;
    // A write at a certain place leaves the whole tape certain: it cut off
    // what followed.
    if ((r.kind == WRITE || r.kind == MARK) && certain_ >= model_.position - 1) certain_ = UINT32_MAX;
  }

  // After a failed write the tape is not known from its place on: the
  // sequence ends where the unit would find its place again.
  bool TailUnknown() const { return certain_ != UINT32_MAX; }

  void Offline() {
    offline_ = true;
    known_ = false;
    if (TailUnknown()) ended_ = true;
  }

  // Rewound without failures and read back: the certain entries exactly,
  // then only whole records of the sweep's, or marks, until a 7.
  void ReadBack() {
    armed_ = false;
    log_ += "\n  read-back";
    DriveResult r = bench_.Do(DrivePacket(TAPE_FN_REWIND));
    if (r.status == BLOCK_STATUS_NOT_READY) r = bench_.Do(DrivePacket(TAPE_FN_REWIND));
    if (r.status != BLOCK_STATUS_OK) return Fail("the rewind before the read-back answered " + Show(r));
    const uint32_t certain = std::min(certain_, model_.size());
    const bool whole = !TailUnknown();
    for (uint32_t i = 0; i <= model_.size() + 4; i++) {
      bench_.board.Put(DRIVE_BUF, std::string(READ_ALL, '\x5A'));
      r = bench_.Do(DrivePacket(TAPE_FN_READ, DRIVE_BUF, READ_ALL));
      const std::string where = "read-back entry " + std::to_string(i) + ": " + Show(r);
      if (i < certain) {
        const Entry& e = model_.entries[i];
        if (e.mark ? r.status != BLOCK_STATUS_TAPEMARK
                   : r.status != BLOCK_STATUS_OK || r.done != e.length ||
                         bench_.Got(e.length) != RecordBytes(e.id, e.length)) {
          return Fail(where + (e.mark ? ", the model a mark" : ", the model record " + std::to_string(e.id)));
        }
        continue;
      }
      if (r.status == BLOCK_STATUS_ERROR) return;
      if (whole) return Fail(where + ", the model the end of the data");
      if (r.status == BLOCK_STATUS_TAPEMARK) continue;
      if (r.status != BLOCK_STATUS_OK || r.done < 2) return Fail(where + ", not a record of the sweep's");
      const std::string bytes = bench_.Got(r.done);
      const uint32_t id = static_cast<uint8_t>(bytes[0]) | (static_cast<uint8_t>(bytes[1]) << 8);
      if (id >= nextId_ || bytes != RecordBytes(id, r.done)) return Fail(where + ", not a record of the sweep's");
    }
    Fail("the read-back did not end");
  }

  AspiBench& bench_;
  std::mt19937 random_;
  uint32_t seed_;
  Tape model_;
  bool known_ = true;     // else the unit may answer 7 until a good rewind, or go on from model_.position
  bool offline_ = true;   // the first request brings the unit online
  bool mayBeNotReady_ = false;
  bool ended_ = false;
  uint32_t certain_ = UINT32_MAX;  // entries certain on tape, from the beginning
  uint32_t nextId_ = 0;
  bool failed_ = false;
  std::string failure_, log_;
  // The failure of the request under way: on the faultAt_-th command it sends.
  bool armed_ = false, hit_ = false;
  SimScsiFault fault_;
  uint32_t faultAt_ = 0, sent_ = 0;
  uint8_t hitOpcode_ = 0;
  uint32_t hitCount_ = 0;  // the count field of the command hit
  bool everHit_ = false;
  std::vector<uint32_t> sentByRequest_;
};

void Sweep(uint32_t blockSize) {
  uint32_t failures = 0;
  for (uint32_t i = 0; i < SEQUENCES && failures < 3; i++) {
    const uint32_t seed = 52000 + blockSize * 1000 + i;
    AspiBench bench(blockSize);
    Sequence sequence(bench, blockSize, seed);
    if (!sequence.Run()) {
      failures++;
      ADD_FAILURE() << "block size " << blockSize << ", " << sequence.Report();
    }
  }
}

// Every failure, on whatever command it is placed.
std::vector<SimScsiFault> AllFaults() {
  std::vector<SimScsiFault> all;
  SimScsiFault f;
  for (SimScsiFault::Kind kind : {SimScsiFault::BUSY, SimScsiFault::FAIL_CALL, SimScsiFault::NO_DATA}) {
    f.kind = kind;
    all.push_back(f);
  }
  f.kind = SimScsiFault::TIMEOUT;
  for (bool done : {false, true}) {
    for (uint32_t residue : {0u, 1u}) {
      if (!done && residue) continue;
      f.done = done;
      f.residue = residue;
      all.push_back(f);
    }
  }
  for (const SimScsiFault& sense : SimSenseFaults()) all.push_back(sense);
  return all;
}

Request Given(Kind kind, uint16_t flags = 0, uint32_t count = 0, uint32_t records = 0, uint32_t files = 0) {
  return {kind, flags, count, records, files, 0};
}

// The exhaustive complement of the sweep: every request of a small set
// (reading, writing across a block, marks, spaces both ways, to the logical
// end and rewinding first, rewinds that wait and that do not) on a tape
// with a record that spans blocks, and the spaces back and to the logical
// end on one with a single mark, each followed by a write (which lands where the unit
// believes it stands), writes and marks also alone (the read-back then
// meets what they left after them), with every failure of AllFaults() on
// every command the request sends; each run checked as the sweep checks
// it, then read back.
void Exhaustive(uint32_t blockSize) {
  const Request requests[] = {
      Given(WRITE, 0, 513),
      Given(MARK),
      Given(READ, 0, READ_ALL),
      Given(SPACE, 0, 0, 1),
      Given(SPACE, TAPE_FLAG_REVERSE, 0, 1),
      Given(SPACE, TAPE_FLAG_DOUBLE_MARK, 0, 0, 3),
      Given(SPACE, TAPE_FLAG_SWAP, 0, 2),
      Given(REWIND),
      Given(REWIND, TAPE_FLAG_NO_WAIT),
  };
  const Request probe = Given(WRITE, 0, 513);
  struct Start {
    std::vector<Request> entries;
    uint32_t first, end;  // of the requests
  };
  const Start starts[] = {
      {{Given(WRITE, 0, 100), Given(WRITE, 0, 1500), Given(MARK)}, 0, std::size(requests)},
      {{Given(WRITE, 0, 100), Given(MARK), Given(WRITE, 0, 100)}, 4, 6},
  };
  const std::vector<SimScsiFault> faults = AllFaults();
  uint32_t seed = 0;  // names a run for its report
  AspiBench bench(blockSize);
  auto run = [&](const std::vector<Request>& start, const std::vector<Request>& sequence, const SimScsiFault& fault,
                 uint32_t at, std::vector<uint32_t>* sent) {
    bench.NewUnit(blockSize);
    Sequence s(bench, blockSize, seed++);
    const bool good = s.RunGiven(start, sequence, sent ? UINT32_MAX : 0, fault, at);
    if (!good) ADD_FAILURE() << "block size " << blockSize << ", " << s.Report();
    if (sent) *sent = s.sent();
    return good;
  };
  for (const Start& start : starts) {
    for (uint32_t i = start.first; i < start.end; i++) {
      const Request& r = requests[i];
      for (const std::vector<Request>& sequence : {std::vector<Request>{r, probe}, std::vector<Request>{r}}) {
        if (sequence.size() == 1 && r.kind != WRITE && r.kind != MARK) continue;
        // Without a failure first: the commands the request sends.
        std::vector<uint32_t> sent;
        if (!run(start.entries, sequence, SimScsiFault{}, 0, &sent)) return;
        for (const SimScsiFault& fault : faults) {
          for (uint32_t at = 0; at < sent[0]; at++) {
            if (!run(start.entries, sequence, fault, at, nullptr)) return;
          }
        }
      }
    }
  }
}

TEST(AspiTapeExhaustive, VariableBlocksUnderEveryFailureAtEveryCommand) { Exhaustive(0); }
TEST(AspiTapeExhaustive, FixedBlocksOf512UnderEveryFailureAtEveryCommand) { Exhaustive(512); }
TEST(AspiTapeExhaustive, FixedBlocksOf1024UnderEveryFailureAtEveryCommand) { Exhaustive(1024); }

TEST(AspiTapeSweep, VariableBlocksAgreeWithThePlainModelUnderFailures) { Sweep(0); }
TEST(AspiTapeSweep, FixedBlocksOf512AgreeWithThePlainModelUnderFailures) { Sweep(512); }
TEST(AspiTapeSweep, FixedBlocksOf1024AgreeWithThePlainModelUnderFailures) { Sweep(1024); }

}  // namespace
