/*
 * Plays a SCSI drive and the board memory of a driver under test, both steered by one stream of
 * input bytes, and traps when the driver breaks a rule. Open the drive first, then for each packet
 * call FuzzBegin, run the request and call FuzzEnd. The commands sent meanwhile are answered from
 * the same stream, so packets and answers interleave in it. All state sits in gRun, so only one
 * run can be open at a time.
 */
#include "devices/scsi/fuzz/fuzzdrive.h"

#include <cstring>

#include "devices/disk/blockstatus.h"
#include "devices/scsi/scsitapeformat.h"
#include "devices/tape/tapeprotocol.h"
#include "sim/scsi/simscsidrive.h"
#include "testsupport/fuzz/fuzzinput.h"

namespace {

constexpr uint32_t J11_BASE = 0x400000;
constexpr uint32_t MEMORY_SIZE = 0x20000;
// Commands a request may send once the drive only fails: enough for the
// longest fixed sequence (bringing a unit online), far fewer than a loop.
constexpr uint32_t FAILING_COMMANDS_MAX = 32;
// The longest record a drive can report (24-bit counts).
constexpr uint32_t RECORD_MAX = 0xFFFFFF;

// The REFUSED bit wins over the rest. Otherwise the low two bits pick the status and WITH_DATA
// fills the data first: 0x05 delivers data and then a check condition.
enum AnswerMode : uint8_t { REFUSED = 0x80, STATUS_BITS = 0x03, WITH_DATA = 0x04 };
enum AnswerStatus : uint8_t { ANSWER_GOOD, ANSWER_CHECK, ANSWER_BUSY, ANSWER_FAILED };
enum DataKind : uint8_t { DATA_RAW, DATA_QIC_HEADER, DATA_TAPE_HEADER, DATA_MODE };

struct Run {
  FuzzInput input;
  ScsiTarget* target;
  uint8_t memory[MEMORY_SIZE];
  // The request under way.
  bool writable;
  uint32_t buffer, allowance;
  // Counts only commands sent after the input ran out; failures the input itself chose are not
  // included.
  uint32_t failingCommands;
};

Run gRun;

void Fill(const ScsiCommand& command, uint8_t* data) {
  const uint32_t length = command.dataLength;
  switch (gRun.input.Byte() & 3) {
    case DATA_RAW: {
      uint32_t n = gRun.input.Word();
      for (uint32_t i = 0; i < n && i < length; i++) data[i] = gRun.input.Byte();
      break;
    }
    case DATA_QIC_HEADER: {
      const uint32_t recordLength = gRun.input.Word();
      const uint8_t discard = gRun.input.Byte();
      const uint32_t low = gRun.input.Word();
      // The low word is read in its own statement because the operands of | have no fixed order,
      // and swapped reads would change what an input means.
      const uint32_t number = low | (gRun.input.Byte() << 16);
      if (length >= QIC_HEADER_LENGTH) QicBuildHeader(data, recordLength, number, discard);
      break;
    }
    case DATA_TAPE_HEADER: {
      const uint32_t recordLength = gRun.input.Long();
      const uint32_t previous = gRun.input.Long();
      // A header block holds its text after byte 20.
      if (length >= 64) TapeBuildHeader(data, length, recordLength, previous, 0);
      break;
    }
    default:
      if (length > 2) data[2] = gRun.input.Byte();
      break;
  }
}

void Answer(void*, const ScsiCommand& command, uint8_t* data, SimDriveAnswer* answer) {
  // Cleared first, so bytes that Fill leaves alone are zero, not leftovers of an earlier command.
  if (command.dataIn && data) memset(data, 0, command.dataLength);
  if (!gRun.input.More()) {
    gRun.failingCommands++;
    answer->failed = true;
    return;
  }
  const uint8_t mode = gRun.input.Byte();
  if (mode & REFUSED) {
    answer->refused = true;
    return;
  }
  if ((mode & WITH_DATA) && command.dataIn && data) Fill(command, data);
  switch (mode & STATUS_BITS) {
    case ANSWER_GOOD:
      answer->status = 0;
      break;
    case ANSWER_CHECK:
      answer->status = 2;
      answer->sense[0] = 0xF0;  // information valid
      answer->sense[2] = gRun.input.Byte();
      // In fixed-format sense these four bytes are the information field, high byte first.
      for (int i = 3; i < 7; i++) answer->sense[i] = gRun.input.Byte();
      break;
    case ANSWER_BUSY:
      answer->status = 8;
      break;
    default:
      answer->failed = true;
      break;
  }
}

uint8_t* At(uint32_t address, uint32_t count) {
  const uint64_t offset = static_cast<uint64_t>(address) - J11_BASE;
  // The first test is needed: below the base the offset wraps, and adding count could wrap it back
  // into range. At 0x41FC00 a count of 0x400 just fits and 0x401 gives null.
  if (address < J11_BASE || offset + count > MEMORY_SIZE) return nullptr;
  return gRun.memory + offset;
}

bool ReadMemory(uint32_t address, void* buffer, uint32_t count) {
  uint8_t* p = At(address, count);
  if (p) memcpy(buffer, p, count);
  return p != nullptr;
}

bool WriteMemory(uint32_t address, const void* data, uint32_t count) {
  const uint64_t end = static_cast<uint64_t>(address) + count;
  // Checked before the lookup, so a stray write traps even where no memory exists; the 64-bit sums
  // keep a buffer near the top of the address space from wrapping.
  if (!gRun.writable || address < gRun.buffer || end > static_cast<uint64_t>(gRun.buffer) + gRun.allowance) {
    __builtin_trap();  // written outside the packet's buffer
  }
  uint8_t* p = At(address, count);
  if (p) memcpy(p, data, count);
  return p != nullptr;
}

// Returns -1 outside memory, 0 when equal, else 0x10000 plus the first differing offset: a
// mismatch at byte 5 gives 0x10005.
int32_t CompareMemory(uint32_t address, const uint8_t* data, uint32_t count) {
  const uint8_t* p = At(address, count);
  if (!p) return -1;
  for (uint32_t i = 0; i < count; i++) {
    if (p[i] != data[i]) return static_cast<int32_t>(0x10000 + i);
  }
  return 0;
}

bool MemoryPointer(uint32_t, void**) { return false; }

const StorageBoardOps kBoard = {ReadMemory, WriteMemory, CompareMemory, MemoryPointer};

bool IsRead(uint16_t function) { return function >= TAPE_FN_READ && function <= TAPE_FN_CHECK; }

}  // namespace

ScsiTarget* FuzzDriveOpen(const uint8_t* data, size_t size) {
  gRun.input = FuzzInput{data, size};
  memset(gRun.memory, 0, sizeof gRun.memory);
  gRun.target = SimDriveOpen(Answer, nullptr);
  return gRun.target;
}

void FuzzDriveClose() { SimDriveClose(gRun.target); }

uint8_t FuzzTake8() { return gRun.input.Byte(); }

const StorageBoardOps* FuzzBoard() { return &kBoard; }

bool FuzzNextPacket(BlockPacket* p) {
  if (!gRun.input.More()) return false;
  *p = {};
  p->function = gRun.input.Byte();
  p->functionWord = gRun.input.Word();
  p->count = gRun.input.Long();
  p->done = gRun.input.Long();
  const uint8_t buffer = gRun.input.Byte();
  // A byte of 0x05 gives 0x401400, inside memory; with the high bit set, a full address follows
  // that may lie anywhere.
  p->buffer = (buffer & 0x80) ? gRun.input.Long() : J11_BASE + buffer * 0x400u;
  return true;
}

void FuzzBegin(const BlockPacket& p, uint32_t allowance) {
  gRun.writable = p.function == TAPE_FN_READ || p.function == TAPE_FN_READ_2;
  gRun.buffer = p.buffer;
  gRun.allowance = allowance;
  gRun.failingCommands = 0;
}

void FuzzEnd(const BlockPacket& asked, const BlockPacket& answered) {
  if (SimDriveMisuses(gRun.target) != 0) __builtin_trap();  // a command over one outstanding
  if (gRun.failingCommands > FAILING_COMMANDS_MAX) __builtin_trap();  // a loop on a failing drive
  const uint16_t status = answered.status;
  const uint32_t done = answered.done;
  // A request refused before its function ran gives done back as it came.
  const bool doneSet = done != asked.done;
  if (IsRead(asked.function) && doneSet) {
    // Only a record longer than the count is told by its length.
    if (status == BLOCK_STATUS_LONG_RECORD) {
      if (done <= asked.count || done > RECORD_MAX) __builtin_trap();
    } else if (status == BLOCK_STATUS_COMPARE) {
      if (done > RECORD_MAX) __builtin_trap();
    } else if (done > asked.count) {
      __builtin_trap();
    }
  }
  const bool write = asked.function == TAPE_FN_WRITE || asked.function == TAPE_FN_WRITE_2;
  if (write && doneSet && done > asked.count) __builtin_trap();
  // The fields are unsigned, so a remainder taken below zero is caught too: 3 less 4 becomes
  // 0xFFFFFFFF, more than asked.
  if (asked.function == TAPE_FN_SPACE && (answered.buffer > asked.buffer || answered.count > asked.count)) {
    __builtin_trap();  // spaced more than asked
  }
}
