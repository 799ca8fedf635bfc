// A QICTAPE unit's drive logic held to the plain model of
// devices/scsi/tests/qicmodel.h: every answer must be one the model allows,
// and a reader from the beginning must find the model's tape. On an honest
// drive in memory a checker is copied whole, drive and unit, where a sweep
// branches; on a tape of the SCSI target simulator it injects the
// simulator's faults, one request at a time.
#pragma once
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/util/memory.h"
#include "devices/disk/storageboard.h"
#include "devices/scsi/qictapedrive.h"
#include "devices/scsi/scsicdb.h"
#include "devices/scsi/tests/qicmodel.h"
#include "sim/scsi/scsisim.h"
#include "sim/scsi/simscsidrive.h"

// The blocks written in the run under way, by number.
inline std::vector<std::array<uint8_t, QIC_BLOCK_SIZE>> gQicModelBlocks;
constexpr int32_t QIC_MODEL_FILEMARK = -1;

inline int32_t QicModelAddBlock(const uint8_t* data) {
  gQicModelBlocks.emplace_back();
  memcpy(gQicModelBlocks.back().data(), data, QIC_BLOCK_SIZE);
  return static_cast<int32_t>(gQicModelBlocks.size() - 1);
}

// A QIC drive: 512-byte blocks and filemarks; a read past the data answers
// blank check, a read of a filemark passes it, both with the blocks not
// read in the information field; writing cuts off what followed.
struct QicModelDrive {
  std::vector<int32_t> tape;  // block numbers, QIC_MODEL_FILEMARK
  uint32_t position = 0;

  static void Answer(void* context, const ScsiCommand& command, uint8_t* data, SimDriveAnswer* answer) {
    QicModelDrive* d = static_cast<QicModelDrive*>(context);
    auto check = [answer](uint8_t byte2, uint32_t residue) {
      answer->status = SIM_STATUS_CHECK;
      answer->sense[0] = 0xF0;  // the information is valid
      answer->sense[2] = byte2;
      for (int i = 0; i < 4; i++) answer->sense[3 + i] = static_cast<uint8_t>(residue >> (24 - 8 * i));
    };
    const uint32_t count = (command.cdb[2] << 16) | (command.cdb[3] << 8) | command.cdb[4];
    switch (command.cdb[0]) {
      case SCSI_TEST_UNIT_READY:
      case SCSI_MODE_SELECT6:
        break;
      case SCSI_MODE_SENSE6:
        memset(data, 0, command.dataLength);
        break;
      case SCSI_REWIND:
      case SCSI_START_STOP:
        d->position = 0;
        break;
      case SCSI_READ6:
        for (uint32_t i = 0; i < count; i++) {
          if (d->position == d->tape.size()) return check(SENSE_BLANK_CHECK, count - i);
          const int32_t block = d->tape[d->position++];
          if (block == QIC_MODEL_FILEMARK) return check(0x80, count - i);
          memcpy(data + i * QIC_BLOCK_SIZE, gQicModelBlocks[block].data(), QIC_BLOCK_SIZE);
        }
        break;
      case SCSI_WRITE6:
        d->tape.resize(d->position);
        for (uint32_t i = 0; i < count; i++) d->tape.push_back(QicModelAddBlock(data + i * QIC_BLOCK_SIZE));
        d->position = static_cast<uint32_t>(d->tape.size());
        break;
      case SCSI_WRITE_FILEMARKS:
        d->tape.resize(d->position);
        d->tape.insert(d->tape.end(), count, QIC_MODEL_FILEMARK);
        d->position = static_cast<uint32_t>(d->tape.size());
        break;
      default:
        check(SENSE_ILLEGAL_REQUEST, 0);
        break;
    }
  }
};

// J11 memory that the requests move records through.
struct QicModelBoard {
  static constexpr uint32_t BASE = 0x400000;
  static constexpr uint32_t SIZE = 0x10000;
  static constexpr uint32_t BUFFER = BASE;
  inline static uint8_t memory[SIZE];

  static uint8_t* At(uint32_t address, uint32_t count) {
    if (address < BASE || static_cast<uint64_t>(address - BASE) + count > SIZE) return nullptr;
    return memory + (address - BASE);
  }
  static bool Read(uint32_t address, void* buffer, uint32_t count) {
    uint8_t* p = At(address, count);
    if (p) memcpy(buffer, p, count);
    return p != nullptr;
  }
  static bool Write(uint32_t address, const void* data, uint32_t count) {
    uint8_t* p = At(address, count);
    if (p) memcpy(p, data, count);
    return p != nullptr;
  }
  static int32_t Compare(uint32_t address, const uint8_t* data, uint32_t count) {
    const uint8_t* p = At(address, count);
    if (!p) return -1;
    for (uint32_t i = 0; i < count; i++) {
      if (p[i] != data[i]) return static_cast<int32_t>(0x10000 + i);
    }
    return 0;
  }
  static bool Pointer(uint32_t, void**) { return false; }
  static constexpr StorageBoardOps OPS = {Read, Write, Compare, Pointer};
};

class QicChecker {
 public:
  using Tape = QicModelTape;
  using Request = QicModelRequest;
  using Answer = QicModelAnswer;

  QicChecker() : QicChecker(QicModelDrive::Answer, &drive_) {}
  // On the simulator's tape in this file.
  QicChecker(SimScsiTarget* device, std::string file)
      : QicChecker(DeviceAnswer, this) {
    device_ = device;
    file_ = std::move(file);
  }
  ~QicChecker() {
    SimDriveClose(scsi_);
    FreeMemory(unit_.ring);
  }
  QicChecker(const QicChecker&) = delete;
  QicChecker& operator=(const QicChecker&) = delete;

  // What differed, once a check failed.
  const std::string& failure() const { return failure_; }
  // The unit's answer to the last request.
  const Answer& last() const { return last_; }
  // The fault armed for the last request hit a command.
  bool hit() const { return armed_.kind != SimScsiFault::NONE && matched_ > armed_.skip; }

  // A new run: a tape of records of these lengths (0 a mark) written as a
  // writer that never reads writes it (headers without discard counts,
  // data blocks, a filemark at the end), and a new unit brought online.
  bool Start(const std::vector<uint32_t>& lengths) {
    FreeMemory(unit_.ring);
    memset(static_cast<void*>(&unit_), 0, sizeof unit_);
    QicTapeDriveInit(&unit_, scsi_);
    gQicModelRecords.clear();
    gQicModelRecordBytes.clear();
    gQicModelBlocks.clear();
    drive_ = QicModelDrive{};
    auto entries = std::make_shared<std::vector<int32_t>>();
    for (uint32_t length : lengths) entries->push_back(length ? QicModelAddRecord(length) : QIC_MODEL_MARK);
    std::vector<SimTapeEntry> tape;
    for (int32_t entry : *entries) {
      std::string block(QIC_BLOCK_SIZE, 0);
      const uint32_t length = entry == QIC_MODEL_MARK ? 0 : QicModelLength(entry);
      QicBuildHeader(reinterpret_cast<uint8_t*>(block.data()), length, static_cast<uint32_t>(tape.size()), 0);
      tape.push_back({false, block});
      for (uint32_t at = 0; at < length; at += QIC_BLOCK_SIZE) {
        block.assign(QIC_BLOCK_SIZE, 0);
        block.replace(0, std::min(QIC_BLOCK_SIZE, length - at), QicModelBytes(entry), at, QIC_BLOCK_SIZE);
        tape.push_back({false, block});
      }
    }
    if (!entries->empty()) tape.push_back({true, std::string()});
    if (device_) {
      const std::string bytes = SimTapeFileBytes(tape);
      std::FILE* f = std::fopen(file_.c_str(), "wb");
      if (f) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
      }
      device_->SetFault(SimScsiFault{});
      device_->ChangeMedium(false);
    } else {
      for (const SimTapeEntry& e : tape) {
        drive_.tape.push_back(e.mark ? QIC_MODEL_FILEMARK
                                     : QicModelAddBlock(reinterpret_cast<const uint8_t*>(e.data.data())));
      }
    }
    models_ = {Tape{entries}};
    Keep();
    BlockPacket online{};
    online.function = TAPE_FN_ONLINE;
    QicTapePerform(&unit_, &QicModelBoard::OPS, &online);
    if (online.status == BLOCK_STATUS_OK) return true;
    failure_ = "online answered " + std::to_string(online.status);
    return false;
  }

  // Where a sweep branches: this checker becomes the other one as it was
  // (the records and blocks written since are dropped).
  void CopyFrom(const QicChecker& other) {
    gQicModelRecords.resize(other.records_);
    gQicModelBlocks.resize(other.blocks_);
    drive_ = other.drive_;
    // The unit's record is copied whole: its atomics are plain words here,
    // with one thread.
    uint8_t* ring = unit_.ring;
    memcpy(static_cast<void*>(&unit_), static_cast<const void*>(&other.unit_), sizeof unit_);
    unit_.scsi = scsi_;
    unit_.ring = ring;
    memcpy(ring, other.unit_.ring, QIC_RING_SLOTS * QIC_BLOCK_SIZE);
    models_ = other.models_;
    records_ = other.records_;
    blocks_ = other.blocks_;
  }

  // One request to the unit, checked; false (see failure()) when no model
  // allows the answer. A write writes the next record number's bytes. On
  // the simulator's tape, a fault may be armed for the request alone.
  bool Do(const Request& r, const char* what, const SimScsiFault* fault = nullptr) {
    if (r.kind == QIC_MODEL_WRITE && r.count) QicModelAddRecord(r.count);
    matched_ = 0;
    recovered_ = false;
    armed_ = fault ? *fault : SimScsiFault{};
    if (device_) device_->SetFault(armed_);
    const Answer a = Perform(r);
    if (device_) device_->SetFault(SimScsiFault{});
    const bool failed = armed_.kind != SimScsiFault::NONE && matched_ > armed_.skip && !recovered_;
    const uint8_t* got = QicModelBoard::At(QicModelBoard::BUFFER, ReadSize(r));
    std::vector<Tape> next;
    std::unordered_multimap<size_t, size_t> seen;  // hash to index in next
    for (const Tape& m : models_) {
      QicModelForEachAllowed(m, r, failed, [&](const Answer& allowed, int32_t entry, const Tape& after) {
        if (!a.Matches(allowed) || !SameBytes(got, r, a.done, entry)) return;
        const size_t hash = QicModelHash(after);
        for (auto [at, end] = seen.equal_range(hash); at != end; ++at) {
          if (next[at->second] == after) return;
        }
        seen.emplace(hash, next.size());
        next.push_back(after);
      });
    }
    if (next.empty()) {
      failure_ = std::string("at ") + what + " the unit answered " + QicModelDescribe(a) +
                 (r.kind == QIC_MODEL_READ ? " with " + WhoseBytes(got, r) : std::string()) +
                 (failed ? " (the drive failed a command)" : "") + "; the model allows:";
      for (const Tape& m : models_) {
        QicModelForEachAllowed(m, r, failed, [&](const Answer& allowed, int32_t entry, const Tape&) {
          failure_ += "\n  " + QicModelDescribe(allowed) +
                      (entry != QIC_MODEL_MARK ? " with record " + std::to_string(entry) : std::string()) +
                      " from " + QicModelDescribe(m);
        });
      }
      return false;
    }
    models_ = std::move(next);
    Keep();
    return true;
  }

  // On the simulator's tape: a good rewind (a second one where a medium
  // change's attention failed the first), then reads from the beginning
  // to past the end of the longest tape the model allows; the tapes that
  // read back so go on.
  bool ReadBackInPlace() {
    const Request rewind{QIC_MODEL_REWIND, 0, 0, 0, 0};
    if (!Do(rewind, "the rewind to read back")) return false;
    if (last_.status != BLOCK_STATUS_OK && !Do(rewind, "the second rewind to read back")) return false;
    uint32_t longest = 0;
    for (const Tape& m : models_) longest = std::max(longest, m.size());
    for (uint32_t i = 0; i <= longest; i++) {
      if (!Do(Request{QIC_MODEL_READ, TAPE_MAX_RECORD, 0, 0, 0}, "a read back")) {
        failure_ += "\n(read back from the beginning: entry " + std::to_string(i) + ")";
        return false;
      }
    }
    return true;
  }

  // A reader from the beginning (a copy of the unit, rewound) finds a
  // model's tape, then the end of the data; the models whose tape that is
  // go on.
  bool ReadBack() {
    if (!reader_) reader_ = std::make_unique<QicChecker>();
    QicChecker& reader = *reader_;
    reader.CopyFrom(*this);
    if (!reader.Do(Request{QIC_MODEL_REWIND, 0, 0, 0, 0}, "the rewind to read back")) {
      failure_ = reader.failure_;
      return false;
    }
    uint32_t longest = 0;
    for (const Tape& m : reader.models_) longest = std::max(longest, m.size());
    for (uint32_t i = 0; i <= longest; i++) {
      if (!reader.Do(Request{QIC_MODEL_READ, READ_BACK_COUNT, 0, 0, 0}, "a read back")) {
        failure_ = reader.failure_ + "\n(read back from the beginning: entry " + std::to_string(i) + ")";
        return false;
      }
    }
    std::vector<Tape> kept;
    for (const Tape& m : models_) {
      for (const Tape& read : reader.models_) {
        if (*read.entries == *m.entries) {
          kept.push_back(m);
          break;
        }
      }
    }
    models_ = std::move(kept);
    return true;
  }

 private:
  static constexpr uint32_t READ_BACK_COUNT = 1000;

  QicChecker(SimDriveAnswerer answerer, void* context) {
    scsi_ = SimDriveOpen(answerer, context);
    QicTapeDriveInit(&unit_, scsi_);
    SimDriveSetContext(scsi_, &unit_);
    ScsiSetCompletion(scsi_, QicTapeCompletion);
  }

  // The simulator's answer, counting the commands the armed fault matches.
  // A recovered error on a command the drive carried out whole (no
  // filemark, end or residue in its sense data) is no failure.
  static void DeviceAnswer(void* context, const ScsiCommand& command, uint8_t* data, SimDriveAnswer* answer) {
    QicChecker* c = static_cast<QicChecker*>(context);
    const bool matches = c->armed_.opcode == SIM_ANY_OPCODE || c->armed_.opcode == command.cdb[0];
    if (matches) c->matched_++;
    SimDriveSimulatorAnswer(c->device_, command, data, answer);
    if (matches && c->matched_ == c->armed_.skip + 1 && c->armed_.kind == SimScsiFault::SENSE) {
      const uint8_t* sense = answer->sense;
      const bool residue = (sense[0] & 0x80) && (sense[3] | sense[4] | sense[5] | sense[6]);
      c->recovered_ = c->armed_.senseKey == SENSE_RECOVERED && c->armed_.done && !(sense[2] & 0xE0) && !residue;
    }
  }

  Answer Perform(const Request& r) {
    last_ = PerformPacket(r);
    return last_;
  }

  Answer PerformPacket(const Request& r) {
    BlockPacket p{};
    switch (r.kind) {
      case QIC_MODEL_REWIND:
        p.function = TAPE_FN_REWIND;
        break;
      case QIC_MODEL_UNLOAD:
        p.function = TAPE_FN_REWIND;
        p.functionWord = TAPE_FLAG_UNLOAD;
        break;
      case QIC_MODEL_ONLINE:
        p.function = TAPE_FN_ONLINE;
        break;
      case QIC_MODEL_READ:
        p.function = TAPE_FN_READ;
        p.buffer = QicModelBoard::BUFFER;
        p.count = r.count;
        memset(QicModelBoard::At(p.buffer, r.count), 0xEE, r.count);
        break;
      case QIC_MODEL_WRITE:
        p.function = r.count ? TAPE_FN_WRITE : TAPE_FN_WRITE_MARK;
        p.buffer = QicModelBoard::BUFFER;
        p.count = r.count;
        if (r.count) memcpy(QicModelBoard::At(p.buffer, r.count), gQicModelRecords.back()->data(), r.count);
        break;
      case QIC_MODEL_SPACE:
        p.function = TAPE_FN_SPACE;
        p.functionWord = r.flags;
        p.buffer = r.records;
        p.count = r.files;
        break;
    }
    QicTapePerform(&unit_, &QicModelBoard::OPS, &p);
    if (r.kind == QIC_MODEL_SPACE) return {p.status, 0, p.buffer, p.count};
    return {p.status, r.kind == QIC_MODEL_READ || r.kind == QIC_MODEL_WRITE ? p.done : 0, 0, 0};
  }

  static uint32_t ReadSize(const Request& r) { return r.kind == QIC_MODEL_READ ? r.count : 0; }

  // A read's bytes on the board are those of the record the model reads.
  static bool SameBytes(const uint8_t* got, const Request& r, uint32_t done, int32_t entry) {
    return entry == QIC_MODEL_MARK || memcmp(got, QicModelBytes(entry).data(), std::min(done, r.count)) == 0;
  }
  static std::string WhoseBytes(const uint8_t* got, const Request& r) {
    for (size_t record = 0; record < gQicModelRecords.size(); record++) {
      const std::string& bytes = *gQicModelRecords[record];
      if (memcmp(got, bytes.data(), std::min<size_t>(bytes.size(), r.count)) == 0) {
        return "record " + std::to_string(record);
      }
    }
    return "bytes of no record";
  }

  void Keep() {
    records_ = gQicModelRecords.size();
    blocks_ = gQicModelBlocks.size();
  }

  QicModelDrive drive_;
  SimScsiTarget* device_ = nullptr;  // or the simulator's tape
  std::string file_;
  SimScsiFault armed_;
  uint32_t matched_ = 0;  // commands the armed fault matched
  bool recovered_ = false;  // it hit one the drive carried out whole
  Answer last_{};
  ScsiTarget* scsi_;
  QicTapeDrive unit_{};
  std::vector<Tape> models_;  // every tape the model allows here, each once
  size_t records_ = 0, blocks_ = 0;  // of the run's records and blocks, as here
  std::unique_ptr<QicChecker> reader_;
  std::string failure_;
};
