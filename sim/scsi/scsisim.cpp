/*
 * Carries out SCSI commands on a disk image file or on a tape held as a list of records and
 * filemarks. Execute takes the lock, pads the CDB, lets a set fault interfere, and otherwise
 * passes the command through Carry to Disk or Tape; an Outcome collects status, sense fields and
 * byte count on the way, and Execute turns it into sense bytes, a result and a log entry. Disk
 * transfers go straight to the open image, while tape commands work on the entries in memory and
 * write the whole file back after a change. The private methods rely on the caller holding the
 * lock.
 */
#include "sim/scsi/scsisim.h"

#include <cstdio>
#include <cstring>

#include "core/util/fields.h"

namespace {

constexpr uint8_t ASC_NO_MEDIUM = 0x3A;
constexpr uint8_t ASC_MEDIUM_CHANGED = 0x28;
constexpr uint8_t ASC_BAD_OPCODE = 0x20;
constexpr uint8_t ASC_BAD_LBA = 0x21;
constexpr uint8_t ASC_BAD_FIELD = 0x24;
constexpr uint8_t ASC_WRITE_PROTECTED = 0x27;
// Zero adds nothing to the sense data: the end of the data is told by sense key 8 alone.
constexpr uint8_t ASC_END_OF_DATA = 0x00;
constexpr uint32_t SENSE_LENGTH = 18;

// Extends the sign of a 24-bit CDB field: 0xFFFFFE has bit 23 set, becomes 0xFFFFFFFE and so -2,
// while 0x000002 stays 2.
int32_t Signed24(uint32_t value) { return (value & 0x800000) ? static_cast<int32_t>(value | 0xFF000000u) : static_cast<int32_t>(value); }

FILE* File(void* image) { return static_cast<FILE*>(image); }

}  // namespace

// What one command ends with: status and sense fields.
struct SimScsiTarget::Outcome {
  uint8_t status = SIM_STATUS_GOOD;
  uint8_t key = 0;
  uint8_t asc = 0;
  bool filemark = false, endOfMedium = false, illegalLength = false;
  bool infoValid = false;
  // Signed, because a variable-length read of a record longer than asked reports a negative
  // difference.
  int32_t information = 0;
  // Bytes moved so far; the tape loops also use it as their offset into the caller's buffer.
  uint32_t transferred = 0;

  // Leaves the flags and the information field as they are, so a caller may set those before or
  // after. Key 0 still gives CHECK CONDITION: that is how a filemark, a wrong length or the early
  // warning is reported.
  void Check(uint8_t senseKey, uint8_t code) {
    status = SIM_STATUS_CHECK;
    key = senseKey;
    asc = code;
  }
  void Info(int32_t value) {
    infoValid = true;
    information = value;
  }
};

// Gives 16 keys x 2 x 2 = 64 faults. Opcode, count and skip keep their defaults, so each one hits
// the next command, whatever it is, once.
std::vector<SimScsiFault> SimSenseFaults() {
  std::vector<SimScsiFault> all;
  for (uint8_t key = 0; key < 16; key++) {
    for (bool done : {false, true}) {
      for (uint32_t residue : {0u, 1u}) {
        SimScsiFault f;
        f.kind = SimScsiFault::SENSE;
        f.senseKey = key;
        f.done = done;
        f.residue = residue;
        all.push_back(f);
      }
    }
  }
  return all;
}

// A record "abc" becomes 03 00 00 00 61 62 63. A record without data would be stored like a
// filemark; TapeWrite makes no such record, as a count of 0 appends nothing.
std::string SimTapeFileBytes(const std::vector<SimTapeEntry>& entries) {
  std::string out;
  for (const SimTapeEntry& e : entries) {
    uint32_t n = e.mark ? 0 : static_cast<uint32_t>(e.data.size());
    for (int i = 0; i < 4; i++) out += static_cast<char>((n >> (8 * i)) & 0xFF);
    if (!e.mark) out += e.data;
  }
  return out;
}

// On a malformed input the entries read before the bad spot stay in the list, which LoadTape
// relies on.
bool SimTapeFromBytes(const std::string& bytes, std::vector<SimTapeEntry>* entries) {
  entries->clear();
  size_t at = 0;
  while (at < bytes.size()) {
    if (bytes.size() - at < 4) return false;
    uint32_t n = 0;
    for (int i = 3; i >= 0; i--) n = (n << 8) | static_cast<uint8_t>(bytes[at + i]);
    at += 4;
    // Compares with what is left instead of adding n to the offset, so a huge length cannot wrap
    // around.
    if (n > bytes.size() - at) return false;
    entries->push_back({n == 0, bytes.substr(at, n)});
    at += n;
  }
  return true;
}

SimScsiTarget::SimScsiTarget(const SimScsiSetup& setup) : setup_(setup) {
  if (setup_.kind == SIM_SCSI_DISK) {
    if (setup_.blocks) {
      // Append mode creates a missing image and keeps the contents of an existing one; only the
      // missing bytes at the end are filled with zeros.
      FILE* grow = fopen(setup_.file.c_str(), "ab");
      if (grow) {
        const long want = static_cast<long>(static_cast<uint64_t>(setup_.blocks) * setup_.blockSize);
        fseek(grow, 0, SEEK_END);
        for (long size = ftell(grow); size < want; size++) fputc(0, grow);
        fclose(grow);
      }
    }
    FILE* f = fopen(setup_.file.c_str(), setup_.writeProtect ? "rb" : "r+b");
    if (f && fseek(f, 0, SEEK_END) == 0) {
      long size = ftell(f);
      // A partial block at the end is not counted: 1300 bytes at 512 per block give 2 blocks.
      blocks_ = size > 0 ? static_cast<uint32_t>(static_cast<uint64_t>(size) / setup_.blockSize) : 0;
    }
    image_ = f;
    present_ = f != nullptr;
  } else {
    // QIC starts with 512-byte blocks because its MODE SELECT refuses 0; the other modes start
    // with variable-length records.
    tapeBlockSize_ = setup_.mode == SIM_TAPE_QIC ? 512 : 0;
    LoadTape();
  }
}

SimScsiTarget::~SimScsiTarget() {
  // A tape has no open file here, and nothing to save: each command that changed it has already
  // written it.
  if (image_) fclose(File(image_));
}

// Replaces the entries but leaves the position alone, so a caller that changes the medium must set
// it back to 0 itself.
void SimScsiTarget::LoadTape() {
  entries_.clear();
  FILE* f = fopen(setup_.file.c_str(), "rb");
  if (!f) return;  // a new tape
  std::string bytes;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, n);
  fclose(f);
  SimTapeFromBytes(bytes, &entries_);  // a malformed tail is dropped
}

// Rewrites the file from the first entry on, since a write in the middle of the tape also drops
// all that followed.
void SimScsiTarget::SaveTape() {
  FILE* f = fopen(setup_.file.c_str(), "wb");
  if (!f) return;
  const std::string bytes = SimTapeFileBytes(entries_);
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// Counts record data only: filemarks and the length prefixes in the file take nothing from the
// capacity.
uint64_t SimScsiTarget::TapeUsed() const {
  uint64_t used = 0;
  for (const SimTapeEntry& e : entries_) used += e.data.size();
  return used;
}

void SimScsiTarget::SetFault(const SimScsiFault& fault) {
  std::lock_guard<std::mutex> hold(lock_);
  fault_ = fault;
}

bool SimScsiTarget::TakeCallFailure(uint8_t opcode) {
  std::lock_guard<std::mutex> hold(lock_);
  // The kind is tested first, so that a fault of another kind does not lose a skip or a count here
  // before Execute sees it.
  return fault_.kind == SimScsiFault::FAIL_CALL && TakeHit(opcode);
}

// Whether the fault hits this command; counts the commands it lets pass and
// the hits it has left. Called once per command: the ports ask about a
// refusal before they execute, so a FAIL_CALL fault is decided there alone.
bool SimScsiTarget::TakeHit(uint8_t opcode) {
  if (fault_.kind == SimScsiFault::NONE || fault_.count == 0 ||
      (fault_.opcode != SIM_ANY_OPCODE && fault_.opcode != opcode)) {
    return false;
  }
  // With skip 2 and count 1, the first two matching commands pass, the third is hit and later ones
  // pass again. Commands with another opcode use up neither counter.
  if (fault_.skip) {
    fault_.skip--;
    return false;
  }
  fault_.count--;
  return true;
}

void SimScsiTarget::ChangeMedium(bool writeProtect) {
  std::lock_guard<std::mutex> hold(lock_);
  setup_.writeProtect = writeProtect;
  // A disk is present only if its image could be opened at construction; the image is not opened
  // again here.
  present_ = setup_.kind == SIM_SCSI_TAPE || image_ != nullptr;
  loaded_ = true;
  unitAttention_ = true;
  if (setup_.kind == SIM_SCSI_TAPE) {
    // Reads the file again, so a tape file replaced in the meantime takes effect; the old position
    // means nothing on the new entries.
    LoadTape();
    position_ = 0;
  }
}

// Only the flags change: a disk's image stays open and a tape's entries stay in memory until
// ChangeMedium.
void SimScsiTarget::RemoveMedium() {
  std::lock_guard<std::mutex> hold(lock_);
  present_ = false;
  loaded_ = false;
}

std::vector<SimScsiLogEntry> SimScsiTarget::Log() {
  std::lock_guard<std::mutex> hold(lock_);
  return std::vector<SimScsiLogEntry>(log_.begin(), log_.end());
}

void SimScsiTarget::ClearLog() {
  std::lock_guard<std::mutex> hold(lock_);
  log_.clear();
}

// Counts the commands that reached Execute, including those dropped from the log; ClearLog does
// not reset it.
uint32_t SimScsiTarget::CommandCount() {
  std::lock_guard<std::mutex> hold(lock_);
  return commands_;
}

std::vector<SimTapeEntry> SimScsiTarget::TapeEntries() {
  std::lock_guard<std::mutex> hold(lock_);
  return entries_;
}

uint32_t SimScsiTarget::TapePosition() {
  std::lock_guard<std::mutex> hold(lock_);
  return position_;
}

uint32_t SimScsiTarget::TapeBlockSize() {
  std::lock_guard<std::mutex> hold(lock_);
  return tapeBlockSize_;
}

SimScsiResult SimScsiTarget::Execute(const uint8_t* cdb, uint8_t cdbLength, uint8_t* data, uint32_t dataLength,
                                     bool dataIn, uint8_t* sense, uint32_t senseLength) {
  // Held for the whole command, so commands from several threads run one after another. The mutex
  // is not recursive: nothing called from here may use the public methods that lock.
  std::lock_guard<std::mutex> hold(lock_);
  SimScsiResult result;
  Outcome o;
  commands_++;
  // An empty CDB gets the value of SIM_ANY_OPCODE, so only a fault for any opcode can hit it;
  // without one it is refused below as too short.
  const uint8_t opcode = cdbLength ? cdb[0] : 0xFF;
  // The decoders read fixed offsets up to byte 8 and CarryShort copies 16 bytes, so a short CDB is
  // filled up with zeros.
  uint8_t padded[16] = {};
  memcpy(padded, cdb, cdbLength > 16 ? 16 : cdbLength);
  // A command that moves data the other way than its CDB says is refused as a
  // bad field; so a wrong direction flag shows in the tests.
  const bool writes = opcode == 0x0A || opcode == 0x2A || opcode == 0x15;
  const bool reads = opcode == 0x08 || opcode == 0x28 || opcode == 0x03 || opcode == 0x12 || opcode == 0x1A ||
                     opcode == 0x25;
  // FAIL_CALL is left out because TakeCallFailure has already counted it for this command; a
  // second TakeHit would use up its counters twice.
  if (fault_.kind != SimScsiFault::FAIL_CALL && TakeHit(opcode)) {
    const SimScsiFault hit = fault_;
    uint32_t cut = 0;
    // The command runs before the fault overwrites its outcome, so the medium and the data buffer
    // really change although the host is told of a failure.
    if (hit.done && (hit.kind == SimScsiFault::SENSE || hit.kind == SimScsiFault::TIMEOUT)) {
      cut = CarryShort(padded, data, dataLength, &o);
    }
    switch (hit.kind) {
      case SimScsiFault::SENSE: {
        // A command that stopped on its own (a filemark, the end of the
        // data) reports its own residue, and what the fault cut besides.
        const bool own = hit.done && o.infoValid;
        // Replaces key and code but keeps flags, byte count and information from the command that
        // ran.
        o.Check(hit.senseKey, 0);
        if (own) {
          // Read of 10 blocks, residue 1: 9 are tried, a filemark after 4 leaves 9 - 4 = 5, and
          // adding the 1 cut gives 6, which is 10 - 4 as the host counts it.
          o.Info(o.information + static_cast<int32_t>(cut));
        } else if (hit.residue) {
          // Without a residue of its own, a command carried out reports the fault's residue; one
          // not carried out reports the whole count from CDB bytes 2-4.
          o.Info(static_cast<int32_t>(hit.done ? hit.residue : GetBigEndian(&padded[4], 3)));
        }
        break;
      }
      case SimScsiFault::BUSY:
        o.status = SIM_STATUS_BUSY;
        break;
      case SimScsiFault::NO_DATA:
        // The outcome stays at its defaults: GOOD with 0 bytes transferred.
        break;
      default:
        // Drops what the command reported, so a timed-out request gives away neither sense nor
        // byte count, even if it moved the medium.
        o = Outcome{};
        result.timedOut = true;
        break;
    }
  } else if (cdbLength < 6 || (dataLength && ((writes && dataIn) || (reads && !dataIn)))) {
    o.Check(5, ASC_BAD_FIELD);
  } else {
    Carry(padded, data, dataLength, &o);
  }
  // The sense data of this command (also kept for REQUEST SENSE).
  std::vector<uint8_t> bytes(SENSE_LENGTH, 0);
  // Fixed-format sense; the top bit says that the information field in bytes 3-6 is valid.
  bytes[0] = static_cast<uint8_t>(0x70 | (o.infoValid ? 0x80 : 0));
  bytes[2] = static_cast<uint8_t>((o.filemark ? 0x80 : 0) | (o.endOfMedium ? 0x40 : 0) | (o.illegalLength ? 0x20 : 0) |
                                  (o.key & 0x0F));
  PutBigEndian(&bytes[6], static_cast<uint32_t>(o.information), 4);
  // The additional length counts the bytes after byte 7: 18 - 8 = 10.
  bytes[7] = SENSE_LENGTH - 8;
  if (setup_.kind == SIM_SCSI_TAPE && setup_.mode == SIM_TAPE_TZ30) {
    // The position goes out low byte first and takes byte 12, where the other modes put the
    // additional sense code.
    bytes[11] = static_cast<uint8_t>(position_);
    bytes[12] = static_cast<uint8_t>(position_ >> 8);
    bytes[13] = static_cast<uint8_t>(position_ >> 16);
  } else {
    bytes[12] = o.asc;
  }
  // REQUEST SENSE has just cleared the stored sense, and saving its own would bring it back. A
  // timed-out command leaves the earlier sense in place; every other command replaces it, even one
  // that ended GOOD.
  if (opcode != 0x03 && !result.callFailed && !result.timedOut) lastSense_ = bytes;
  if (o.status == SIM_STATUS_CHECK && sense) {
    memcpy(sense, bytes.data(), senseLength < SENSE_LENGTH ? senseLength : SENSE_LENGTH);
  }
  result.status = o.status;
  result.transferred = o.transferred;
  log_.push_back({std::vector<uint8_t>(padded, padded + (cdbLength > 16 ? 16 : cdbLength)), o.status,
                  o.status == SIM_STATUS_CHECK ? o.key : uint8_t{0}});
  if (log_.size() > SIM_SCSI_LOG_MAX) log_.pop_front();
  return result;
}

// The command as the drive carries it out.
void SimScsiTarget::Carry(const uint8_t* cdb, uint8_t* data, uint32_t dataLength, Outcome* o) {
  const uint8_t opcode = cdb[0];
  if (opcode == 0x03) {
    std::vector<uint8_t> reported = lastSense_;
    // Nothing stored, as at start or after an earlier REQUEST SENSE, reads as all zeros.
    if (reported.empty()) reported.assign(SENSE_LENGTH, 0);
    if (setup_.kind == SIM_SCSI_TAPE && setup_.mode == SIM_TAPE_TZ30) {
      // The position is taken afresh, since the stored bytes may date from before the tape moved.
      reported[11] = static_cast<uint8_t>(position_);
      reported[12] = static_cast<uint8_t>(position_ >> 8);
      reported[13] = static_cast<uint8_t>(position_ >> 16);
    }
    const uint32_t n = dataLength < reported.size() ? dataLength : static_cast<uint32_t>(reported.size());
    if (n) memcpy(data, reported.data(), n);
    o->transferred = n;
    // Sense is handed out once; asking again gives zeros.
    lastSense_.clear();
  } else if (setup_.kind == SIM_SCSI_DISK) {
    Disk(cdb, data, dataLength, o);
  } else {
    Tape(cdb, data, dataLength, o);
  }
}

// The command carried out short of the fault's residue: a counted tape
// command with its count cut (and, for a fixed-block write, its data), any
// other command whole. Returns the units cut.
uint32_t SimScsiTarget::CarryShort(const uint8_t* cdb, uint8_t* data, uint32_t dataLength, Outcome* o) {
  const uint8_t opcode = cdb[0];
  // Reads and writes count only with the fixed bit set; a variable-length one moves a single
  // record, which cannot stop a unit short.
  const bool counted = setup_.kind == SIM_SCSI_TAPE &&
                       (((opcode == 0x08 || opcode == 0x0A) && (cdb[1] & 1)) || opcode == 0x10 || opcode == 0x11);
  if (!counted || fault_.residue == 0) {
    Carry(cdb, data, dataLength, o);
    return 0;
  }
  uint8_t shortened[16];
  memcpy(shortened, cdb, sizeof shortened);
  // Only SPACE has a signed count; for the others bit 23 is part of the size.
  const int32_t count = opcode == 0x11 ? Signed24(GetBigEndian(&cdb[4], 3)) : static_cast<int32_t>(GetBigEndian(&cdb[4], 3));
  const int32_t magnitude = count < 0 ? -count : count;
  // Never more than the command's count, so the shortened count stops at 0 and does not change
  // direction.
  const int32_t cut = static_cast<int32_t>(fault_.residue) < magnitude ? static_cast<int32_t>(fault_.residue) : magnitude;
  // Cuts towards zero: -5 with a residue of 2 leaves -3, stored below as 0xFFFFFD.
  const int32_t left = count < 0 ? count + cut : count - cut;
  PutBigEndian(&shortened[4], static_cast<uint32_t>(left) & 0xFFFFFF, 3);
  uint32_t length = dataLength;
  // TapeWrite wants the data length to match the count exactly, so it shrinks too. TapeRead
  // accepts a larger buffer and keeps the full length.
  if (opcode == 0x0A) length = static_cast<uint32_t>(left) * tapeBlockSize_;
  Carry(shortened, data, length, o);
  return static_cast<uint32_t>(cut);
}

// Builds a 4-byte header and a block descriptor with the block count in bytes 5-7 and the block
// length in bytes 9-11, then cuts the answer to the caller's buffer.
void SimScsiTarget::ModeSense(uint8_t* data, uint32_t dataLength, uint32_t blocks, uint32_t blockLength,
                              Outcome* o) {
  uint8_t page[14] = {};
  page[0] = 11;
  // The top bit tells the host that the medium is write-protected.
  page[2] = static_cast<uint8_t>((setup_.writeProtect ? 0x80 : 0) | (setup_.kind == SIM_SCSI_TAPE ? 0x10 : 0));
  page[3] = 8;
  PutBigEndian(&page[7], blocks, 3);
  PutBigEndian(&page[11], blockLength, 3);
  const uint32_t n = dataLength < sizeof page ? dataLength : sizeof page;
  memcpy(data, page, n);
  o->transferred = n;
}

void SimScsiTarget::Disk(const uint8_t* cdb, uint8_t* data, uint32_t dataLength, Outcome* o) {
  const uint8_t opcode = cdb[0];
  // INQUIRY describes the drive, so it is answered before the medium is looked at.
  if (opcode == 0x12) {
    uint8_t inquiry[36] = {0x00, 0, 2, 2, 31};
    memcpy(inquiry + 8, "CORVAN  SIMDISK         0001", 28);
    const uint32_t n = dataLength < sizeof inquiry ? dataLength : sizeof inquiry;
    memcpy(data, inquiry, n);
    o->transferred = n;
    return;
  }
  if (!present_) return o->Check(2, ASC_NO_MEDIUM);
  if (opcode == 0x00) {
    // On a disk only TEST UNIT READY reports the changed medium; reads and writes go through
    // meanwhile and leave the attention pending.
    if (unitAttention_) {
      unitAttention_ = false;
      o->Check(6, ASC_MEDIUM_CHANGED);
    }
    return;
  }
  switch (opcode) {
    case 0x1B:
      return;
    case 0x25: {
      if (dataLength < 8) return o->Check(5, ASC_BAD_FIELD);
      // READ CAPACITY gives the address of the last block, not the number: 2048 blocks give 2047.
      // An empty image also gives 0.
      PutBigEndian(&data[3], blocks_ ? blocks_ - 1 : 0, 4);
      PutBigEndian(&data[7], setup_.blockSize, 4);
      o->transferred = 8;
      return;
    }
    case 0x1A:
      return ModeSense(data, dataLength, blocks_, setup_.blockSize, o);
    case 0x08:
    case 0x0A:
    case 0x28:
    case 0x2A: {
      const bool ten = opcode >= 0x28, write = opcode == 0x0A || opcode == 0x2A;
      // The six-byte form has a 21-bit block address; the mask removes the upper three bits of
      // byte 1.. that share its field.
      const uint32_t lba = ten ? GetBigEndian(&cdb[5], 4) : GetBigEndian(&cdb[3], 3) & 0x1FFFFF;
      // A count of 0 means 256 blocks in the six-byte form, but no blocks in the ten-byte form.
      uint32_t count = ten ? GetBigEndian(&cdb[8], 2) : (cdb[4] ? cdb[4] : 256u);
      // Added in 64 bits, so an address near the top cannot wrap. With 100 blocks, address 96
      // takes a count of 4 but not 5.
      if (static_cast<uint64_t>(lba) + count > blocks_) return o->Check(5, ASC_BAD_LBA);
      if (static_cast<uint64_t>(count) * setup_.blockSize != dataLength) return o->Check(5, ASC_BAD_FIELD);
      if (write && setup_.writeProtect) return o->Check(7, ASC_WRITE_PROTECTED);
      FILE* f = File(image_);
      if (fseek(f, static_cast<long>(static_cast<uint64_t>(lba) * setup_.blockSize), SEEK_SET) != 0) {
        return o->Check(3, 0x11);
      }
      size_t moved = write ? fwrite(data, 1, dataLength, f) : fread(data, 1, dataLength, f);
      // Pushes the data out of the stdio buffer, so the file holds the write when the command
      // ends.
      if (write) fflush(f);
      if (moved != dataLength) return o->Check(3, 0x11);
      o->transferred = dataLength;
      return;
    }
    default:
      return o->Check(5, ASC_BAD_OPCODE);
  }
}

void SimScsiTarget::Tape(const uint8_t* cdb, uint8_t* data, uint32_t dataLength, Outcome* o) {
  const uint8_t opcode = cdb[0];
  if (opcode == 0x12) {
    uint8_t inquiry[36] = {0x01, 0x80, 2, 2, 31};
    memcpy(inquiry + 8, "CORVAN  SIMTAPE         0001", 28);
    const uint32_t n = dataLength < sizeof inquiry ? dataLength : sizeof inquiry;
    memcpy(data, inquiry, n);
    o->transferred = n;
    return;
  }
  // Load and unload come before the medium check because a load is what ends the unloaded state;
  // both rewind, and a pending unit attention stays pending.
  if (opcode == 0x1B) {
    if (cdb[4] & 1) {
      if (!present_) return o->Check(2, ASC_NO_MEDIUM);
      loaded_ = true;
      position_ = 0;
    } else {
      position_ = 0;
      loaded_ = false;
    }
    return;
  }
  if (!present_ || !loaded_) return o->Check(2, ASC_NO_MEDIUM);
  // Unlike on a disk, any command that gets this far takes the attention, and it is not carried
  // out: the host has to send it again.
  if (unitAttention_) {
    unitAttention_ = false;
    return o->Check(6, ASC_MEDIUM_CHANGED);
  }
  switch (opcode) {
    case 0x00:
      return;
    case 0x01:
      position_ = 0;
      return;
    case 0x08:
      return TapeRead(cdb, data, dataLength, o);
    case 0x0A:
      return TapeWrite(cdb, data, dataLength, o);
    case 0x10:
      return TapeWriteMarks(GetBigEndian(&cdb[4], 3), o);
    case 0x11:
      return TapeSpace(cdb, o);
    case 0x1A:
      return ModeSense(data, dataLength, 0, tapeBlockSize_, o);
    case 0x15: {
      // A 4-byte header and an 8-byte block descriptor; the block length is in the last three of
      // these 12 bytes.
      if (dataLength < 12) return o->Check(5, ASC_BAD_FIELD);
      const uint32_t size = GetBigEndian(&data[11], 3);
      bool accepted = size == 512 || (size == 0 && setup_.mode != SIM_TAPE_QIC) ||
                      (size == 1024 && setup_.mode == SIM_TAPE_GENERIC);
      if (!accepted) return o->Check(5, ASC_BAD_FIELD);
      tapeBlockSize_ = size;
      return;
    }
    default:
      return o->Check(5, ASC_BAD_OPCODE);
  }
}

void SimScsiTarget::TapeRead(const uint8_t* cdb, uint8_t* data, uint32_t dataLength, Outcome* o) {
  const bool fixed = cdb[1] & 1;
  const uint32_t count = GetBigEndian(&cdb[4], 3);
  // The fixed bit must agree with the block size set by MODE SELECT: fixed needs a size other than
  // 0, variable needs 0.
  if (fixed != (tapeBlockSize_ != 0)) return o->Check(5, ASC_BAD_FIELD);
  const uint32_t unitSize = fixed ? tapeBlockSize_ : 1;
  if (static_cast<uint64_t>(count) * unitSize > dataLength) return o->Check(5, ASC_BAD_FIELD);
  // In variable mode the count is a length in bytes, so at most one record is read, and a count of
  // 0 does not move the tape.
  const uint32_t records = fixed ? count : (count ? 1 : 0);
  for (uint32_t i = 0; i < records; i++) {
    const int32_t residue = static_cast<int32_t>(fixed ? count - i : count);
    if (position_ >= entries_.size()) {
      o->Info(residue);
      return o->Check(8, ASC_END_OF_DATA);
    }
    // Moves past the entry before looking at it, so after a filemark the next read starts behind
    // it.
    const SimTapeEntry& e = entries_[position_++];
    if (e.mark) {
      o->filemark = true;
      o->Info(residue);
      return o->Check(0, 0);
    }
    const uint32_t want = fixed ? tapeBlockSize_ : count;
    const uint32_t length = static_cast<uint32_t>(e.data.size());
    const uint32_t n = length < want ? length : want;
    memcpy(data + o->transferred, e.data.data(), n);
    o->transferred += n;
    if (length != want) {
      o->illegalLength = true;
      // The record has been passed and its fitting part copied. Fixed: a wrong length in the
      // second of 4 blocks leaves 4 - 1 - 1 = 2. Variable: asking 1000 of a 600-byte record gives
      // 400, of a 1500-byte record -500.
      o->Info(fixed ? static_cast<int32_t>(count - i - 1) : static_cast<int32_t>(want) - static_cast<int32_t>(length));
      return o->Check(0, 0);
    }
  }
}

bool SimScsiTarget::TapeAppend(SimTapeEntry entry, Outcome* o) {
  // TapeUsed counts the entries behind the position too, so callers must cut those off first or
  // they would count against the new entry.
  if (TapeUsed() + entry.data.size() > setup_.capacity) {
    o->endOfMedium = true;
    o->Check(0xD, 0);
    return false;
  }
  entries_.resize(position_);
  entries_.push_back(std::move(entry));
  position_++;
  return true;
}

void SimScsiTarget::TapeWrite(const uint8_t* cdb, const uint8_t* data, uint32_t dataLength, Outcome* o) {
  const bool fixed = cdb[1] & 1;
  const uint32_t count = GetBigEndian(&cdb[4], 3);
  if (fixed != (tapeBlockSize_ != 0)) return o->Check(5, ASC_BAD_FIELD);
  const uint32_t unitSize = fixed ? tapeBlockSize_ : 1;
  if (static_cast<uint64_t>(count) * unitSize != dataLength) return o->Check(5, ASC_BAD_FIELD);
  if (setup_.writeProtect) return o->Check(7, ASC_WRITE_PROTECTED);
  // Writing cuts off what followed the position, even when nothing is written.
  entries_.resize(position_);
  const uint32_t records = fixed ? count : (count ? 1 : 0);
  for (uint32_t i = 0; i < records; i++) {
    const uint32_t length = fixed ? tapeBlockSize_ : count;
    if (!TapeAppend({false, std::string(reinterpret_cast<const char*>(data) + o->transferred, length)}, o)) {
      // The blocks before this one stay written; the information field gives those that did not
      // fit.
      o->Info(static_cast<int32_t>(fixed ? count - i : count));
      break;
    }
    o->transferred += length;
  }
  // Also after an overflow, because the tail was cut and some blocks may have been added.
  SaveTape();
  // Only after a full success, so the warning does not replace the overflow's key 0xD. The data is
  // all on the tape: the host sees key 0 with the end-of-medium flag.
  if (o->status == SIM_STATUS_GOOD && TapeUsed() >= setup_.earlyWarning) {
    o->endOfMedium = true;
    o->Check(0, 0);
  }
}

void SimScsiTarget::TapeWriteMarks(uint32_t count, Outcome* o) {
  if (setup_.writeProtect) return o->Check(7, ASC_WRITE_PROTECTED);
  entries_.resize(position_);
  // A filemark holds no data, so it needs no room of its own. A count of 0 adds none but still
  // cuts off the tail above.
  for (uint32_t i = 0; i < count; i++) TapeAppend({true, std::string()}, o);
  SaveTape();
  if (TapeUsed() >= setup_.earlyWarning) {
    o->endOfMedium = true;
    o->Check(0, 0);
  }
}

void SimScsiTarget::TapeSpace(const uint8_t* cdb, Outcome* o) {
  const uint8_t code = cdb[1] & 7;
  const int32_t count = Signed24(GetBigEndian(&cdb[4], 3));
  // Code 0 spaces over records, code 1 over filemarks; other codes are refused.
  if (code > 1 || (count < 0 && setup_.mode == SIM_TAPE_QIC)) return o->Check(5, ASC_BAD_FIELD);
  const uint32_t n = static_cast<uint32_t>(count < 0 ? -count : count);
  for (uint32_t i = 0; i < n; i++) {
    // Units not yet done, including this one. Spacing 3 records over record, filemark, record
    // passes the first, then stops behind the filemark with a residue of 2.
    const int32_t residue = static_cast<int32_t>(n - i);
    if (count > 0) {
      // Forward: blocks stop after a filemark, filemarks pass records.
      for (;;) {
        if (position_ >= entries_.size()) {
          o->Info(residue);
          return o->Check(8, ASC_END_OF_DATA);
        }
        const bool mark = entries_[position_++].mark;
        if (code == 0 && mark) {
          o->filemark = true;
          o->Info(residue);
          return o->Check(0, 0);
        }
        // One entry is one unit for records; for filemarks the loop goes on until it has passed a
        // mark.
        if (code == 0 || mark) break;
      }
    } else {
      // Reverse: the position ends on the beginning's side of a filemark.
      for (;;) {
        if (position_ == 0) {
          o->endOfMedium = true;
          o->Info(residue);
          return o->Check(0, 0);
        }
        // Steps back first, then looks. Going back one filemark from position 3 over record,
        // filemark, record ends at 1, so the next read meets the filemark again.
        const bool mark = entries_[--position_].mark;
        if (code == 0 && mark) {
          o->filemark = true;
          o->Info(residue);
          return o->Check(0, 0);
        }
        if (code == 0 || mark) break;
      }
    }
  }
}
