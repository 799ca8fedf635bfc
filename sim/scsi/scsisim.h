// The SCSI target simulator: disks and tapes whose media are files, answering
// CDBs as a SCSI device does, with fault switches and a command log for the
// tests. Portable; sim/scsi/simscsiport.h puts it behind the SCSI port seam.
//
// A disk image is a plain file of blocks. A tape medium is a file of
// entries: a u32 little-endian length and that many bytes per record, a
// length of 0 for a filemark; the end of the file is the end of the data.
// The tape file is written again after every command that changes it, so a
// tape survives a restart.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

enum SimScsiKind : uint8_t { SIM_SCSI_DISK, SIM_SCSI_TAPE };
// GENERIC accepts block sizes 0, 512 and 1024; TZ30 0 and 512 and reports
// its position in sense bytes 11-13; QIC only 512 and cannot space back.
enum SimTapeMode : uint8_t { SIM_TAPE_GENERIC, SIM_TAPE_TZ30, SIM_TAPE_QIC };

constexpr uint8_t SIM_STATUS_GOOD = 0;
constexpr uint8_t SIM_STATUS_CHECK = 2;
constexpr uint8_t SIM_STATUS_BUSY = 8;
constexpr uint8_t SIM_ANY_OPCODE = 0xFF;

struct SimScsiFault {
  // NO_DATA: GOOD without moving any data, as a drive or adapter that lies.
  enum Kind : uint8_t { NONE, SENSE, BUSY, FAIL_CALL, TIMEOUT, NO_DATA } kind = NONE;
  uint8_t opcode = SIM_ANY_OPCODE;  // the command it hits
  uint8_t senseKey = 0;
  uint32_t count = 1;               // commands still to hit
  uint32_t skip = 0;                // commands it matches that pass before the first hit
  // SENSE and TIMEOUT: the drive carries the command out before it fails
  // it (a recovered error, or a failure after the medium moved). A counted
  // command (a fixed-block read or write, a space, filemarks) stops
  // `residue` units short, and a CHECK CONDITION says so in its
  // information field (with what the command left of its own count, when
  // it stopped on its own). Without `done` nothing moves; a SENSE fault
  // with a `residue` then reports the whole count in the information field.
  bool done = false;
  uint32_t residue = 0;
};

// Every CHECK CONDITION a fault can give: each sense key, carried out or
// not, whole or one unit short; on any command.
std::vector<SimScsiFault> SimSenseFaults();

// The command log keeps the newest SIM_SCSI_LOG_MAX commands: a target of
// the simulator program serves its units' media polls and transfers for as
// long as the program runs, and nothing there reads the log.
constexpr size_t SIM_SCSI_LOG_MAX = 4096;

struct SimScsiLogEntry {
  std::vector<uint8_t> cdb;
  uint8_t status;
  uint8_t senseKey;  // after CHECK CONDITION
};

struct SimScsiResult {
  uint8_t status = SIM_STATUS_GOOD;
  bool callFailed = false;   // the port refused the request at once
  bool timedOut = false;     // the request completed with a time-out
  uint32_t transferred = 0;
};

struct SimTapeEntry {
  bool mark;
  std::string data;
};

struct SimScsiSetup {
  SimScsiKind kind = SIM_SCSI_DISK;
  SimTapeMode mode = SIM_TAPE_GENERIC;
  std::string file;
  uint32_t blockSize = 512;         // disks
  uint32_t blocks = 0;              // disks: a shorter or missing image is made this long
  bool writeProtect = false;
  uint64_t capacity = 64u << 20;    // tapes: bytes of record data the medium holds
  uint64_t earlyWarning = 63u << 20;  // tapes: writes past it report end of medium
};

class SimScsiTarget {
 public:
  explicit SimScsiTarget(const SimScsiSetup& setup);
  ~SimScsiTarget();
  SimScsiTarget(const SimScsiTarget&) = delete;
  SimScsiTarget& operator=(const SimScsiTarget&) = delete;

  // One command: data holds dataLength bytes (read or written as dataIn
  // says); the sense data of a CHECK CONDITION go to sense (senseLength
  // bytes at most). Never touches data or sense past their lengths.
  SimScsiResult Execute(const uint8_t* cdb, uint8_t cdbLength, uint8_t* data, uint32_t dataLength, bool dataIn,
                        uint8_t* sense, uint32_t senseLength);

  void SetFault(const SimScsiFault& fault);
  // Takes a FAIL_CALL fault that hits this opcode: the port refuses the
  // request before it starts.
  bool TakeCallFailure(uint8_t opcode);
  // A new medium (or the same one again): unit attention once, as after a change.
  void ChangeMedium(bool writeProtect);
  void RemoveMedium();
  std::vector<SimScsiLogEntry> Log();
  void ClearLog();
  uint32_t CommandCount();
  // Tapes: the entries on the medium and the position (an entry index).
  std::vector<SimTapeEntry> TapeEntries();
  uint32_t TapePosition();
  uint32_t TapeBlockSize();

 private:
  struct Outcome;
  void Disk(const uint8_t* cdb, uint8_t* data, uint32_t dataLength, Outcome* o);
  void Tape(const uint8_t* cdb, uint8_t* data, uint32_t dataLength, Outcome* o);
  bool TakeHit(uint8_t opcode);
  void Carry(const uint8_t* cdb, uint8_t* data, uint32_t dataLength, Outcome* o);
  uint32_t CarryShort(const uint8_t* cdb, uint8_t* data, uint32_t dataLength, Outcome* o);
  void TapeRead(const uint8_t* cdb, uint8_t* data, uint32_t dataLength, Outcome* o);
  void TapeWrite(const uint8_t* cdb, const uint8_t* data, uint32_t dataLength, Outcome* o);
  void TapeWriteMarks(uint32_t count, Outcome* o);
  void TapeSpace(const uint8_t* cdb, Outcome* o);
  bool TapeAppend(SimTapeEntry entry, Outcome* o);
  void ModeSense(uint8_t* data, uint32_t dataLength, uint32_t blocks, uint32_t blockLength, Outcome* o);
  void LoadTape();
  void SaveTape();
  uint64_t TapeUsed() const;

  std::mutex lock_;
  SimScsiSetup setup_;
  bool present_ = true;
  bool loaded_ = true;
  bool unitAttention_ = false;
  std::vector<uint8_t> lastSense_;
  SimScsiFault fault_;
  std::deque<SimScsiLogEntry> log_;
  uint32_t commands_ = 0;
  // Disks.
  void* image_ = nullptr;  // FILE*
  uint32_t blocks_ = 0;
  // Tapes.
  std::vector<SimTapeEntry> entries_;
  uint32_t position_ = 0;
  uint32_t tapeBlockSize_ = 0;
};

// The tape file's bytes of a list of entries, and back (false when malformed).
std::string SimTapeFileBytes(const std::vector<SimTapeEntry>& entries);
bool SimTapeFromBytes(const std::string& bytes, std::vector<SimTapeEntry>* entries);
