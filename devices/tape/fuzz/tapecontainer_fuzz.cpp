// A tape container opened from the input's TAP and TIX contents and driven
// by the input's tape operations, with host file failures armed by the
// input too. Checked beyond the sanitizers:
// - every record read back is one that the container held or that was
//   written, and so is every record of the container mounted afresh at the
//   end;
// - no operation runs past the files: reads stay within the bytes the index
//   describes and the TAP file holds, record data never goes over indexed
//   bytes (the index is cut first), the TAP file never grows but by record
//   data written where the last record ends, the index grows one whole
//   entry at a time, and after every operation the index, the TAP file,
//   the position and the file offset agree;
// - a container whose TAP file lacks bytes its index lists (cut short
//   outside the program): no read, compare or space answers as if a record
//   were there whose bytes are not, and a write or tape mark whose place
//   lies past the TAP file's end fails and changes neither file;
// - reads write board memory only inside the request's buffer;
// - each operation makes a bounded number of file calls.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/log/syserror.h"
#include "devices/tape/tapecontainer.h"
#include "devices/tape/tapeprotocol.h"
#include "testsupport/fuzz/fuzzinput.h"

namespace {

#define CHECK(condition)                                          \
  do {                                                            \
    if (!(condition)) {                                           \
      fprintf(stderr, "check failed: %s (line %d)\n", #condition, __LINE__); \
      __builtin_trap();                                           \
    }                                                             \
  } while (0)

constexpr uint32_t J11 = 0x400000;
constexpr uint32_t BOARD_SIZE = 0x40000;
constexpr uint64_t VOLUME_LIMIT = 4u << 20;  // no file grows past this
constexpr uint64_t EXTENT_LIMIT = 1u << 20;  // the records the input may describe
constexpr size_t OP_SIZE = 8;
constexpr size_t OP_LIMIT = 200;

// ---- the two files, in memory ----

struct MemoryFile {
  std::string bytes;
  bool isIndex;
};

MemoryFile gTap{{}, false}, gTix{{}, true};
bool gCutShort = false;  // the TAP file was made shorter than its index
uint32_t gClusterBytes = 512;
uint64_t gFreeClusters = 0;

// A host failure armed by the operation: the call after `callsBeforeFault`
// more fails (kind 0-2 with an error, 3 by moving half).
struct Fault {
  int callsBeforeFault = -1;  // -1: none
  int kind = 0;
};
Fault gFault;
int gCallsThisOp = 0;

MemoryFile* File(ImageFile* file) { return reinterpret_cast<MemoryFile*>(file); }

// The length of the records the index lists: the TAP bytes it describes.
uint64_t IndexedBytes(uint32_t entries) {
  uint64_t total = 0;
  for (uint32_t e = 0; e < entries && 2 * e + 1 < gTix.bytes.size(); e++) {
    total += static_cast<uint8_t>(gTix.bytes[2 * e]) | static_cast<uint8_t>(gTix.bytes[2 * e + 1]) << 8;
  }
  return total;
}
uint32_t IndexEntries() { return static_cast<uint32_t>(gTix.bytes.size() / 2); }

// Counts the call; true when it is the one to fail, with *error set (0 for
// a short transfer).
bool Faulted(uint32_t* error) {
  gCallsThisOp++;
  if (gFault.callsBeforeFault < 0 || gFault.callsBeforeFault-- > 0) return false;
  static const uint32_t ERRORS[] = {21, 19, 29};
  *error = gFault.kind < 3 ? ERRORS[gFault.kind] : 0;
  return true;
}

uint32_t Attributes(const char*) { return 0; }

ImageFile* Open(const char* path, ImageAccess, ImageShare, ImageDisposition, ImageHint, uint32_t* error) {
  size_t n = strlen(path);
  if (n >= 4 && strcmp(path + n - 4, ".TAP") == 0) return reinterpret_cast<ImageFile*>(&gTap);
  if (n >= 4 && strcmp(path + n - 4, ".TIX") == 0) return reinterpret_cast<ImageFile*>(&gTix);
  *error = 2;
  return nullptr;
}

void Close(ImageFile*) {}
bool IsDiskFile(ImageFile*) { return true; }

bool Length(ImageFile* file, uint64_t* length, uint32_t*) {
  *length = File(file)->bytes.size();
  return true;
}

bool SetLength(ImageFile* file, uint64_t length, uint32_t* error) {
  MemoryFile* f = File(file);
  if (f->isIndex) {
    CHECK(length % 2 == 0 && length <= f->bytes.size());  // the index is only ever cut, between entries
  } else {
    CHECK(length >= IndexedBytes(IndexEntries()));  // indexed records keep their bytes
    CHECK(length <= f->bytes.size());               // cut only: never zeros at its end
  }
  if (Faulted(error)) {
    if (*error == 0) *error = 29;
    return false;
  }
  if (length > VOLUME_LIMIT) {
    *error = 112;
    return false;
  }
  f->bytes.resize(length);
  return true;
}

bool ReadAt(ImageFile* file, uint64_t offset, void* buffer, uint32_t count, uint32_t* moved, uint32_t* error) {
  MemoryFile* f = File(file);
  *moved = 0;
  if (f->isIndex) {
    CHECK(offset + count <= f->bytes.size());
  } else {
    CHECK(offset + count <= IndexedBytes(IndexEntries()));  // reads stay within the indexed records
    CHECK(offset + count <= f->bytes.size());               // and within the file
  }
  bool fault = Faulted(error);
  if (fault && *error) return false;
  uint64_t available = offset < f->bytes.size() ? f->bytes.size() - offset : 0;
  uint32_t n = count < available ? count : static_cast<uint32_t>(available);
  if (fault) n /= 2;
  memcpy(buffer, f->bytes.data() + offset, n);
  *moved = n;
  return true;
}

bool WriteAt(ImageFile* file, uint64_t offset, const void* data, uint32_t count, uint32_t* moved,
             uint32_t* error) {
  MemoryFile* f = File(file);
  *moved = 0;
  if (f->isIndex) {
    // One whole entry, at its place: no hole, nothing after the entries.
    CHECK(count == 2 && offset % 2 == 0 && offset <= f->bytes.size());
  } else {
    // Record data goes after the indexed records, never over them.
    CHECK(offset >= IndexedBytes(IndexEntries()) && offset <= f->bytes.size());
  }
  bool fault = Faulted(error);
  if (fault && *error) return false;
  uint32_t n = fault ? count / 2 : count;
  if (offset + n > VOLUME_LIMIT) {
    *error = 112;
    return false;
  }
  if (f->bytes.size() < offset + n) f->bytes.resize(offset + n);
  memcpy(f->bytes.data() + offset, data, n);
  *moved = n;
  return true;
}

bool Flush(ImageFile*, uint32_t*) { return true; }

bool NoDrive(ImageFile*, DriveGeometry*, uint32_t*) {
  CHECK(!"a tape asked for a drive's geometry");
  return false;
}

bool VolumeSpace(const char*, uint32_t* clusterBytes, uint64_t* freeClusters, uint32_t*) {
  *clusterBytes = gClusterBytes;
  *freeClusters = gFreeClusters;
  return true;
}

ImageFile* NoTemp(const char*, char*, uint32_t*) {
  CHECK(!"a tape made a temporary file");
  return nullptr;
}
bool NoReplace(const char*, const char*, uint32_t*) {
  CHECK(!"a tape replaced a file");
  return false;
}
void NoDelete(const char*) { CHECK(!"a tape deleted a file"); }
char* LocalText(const char* text) { return strdup(text); }

const ImageFileOps kMemoryFiles = {Attributes, Open,     Close,       IsDiskFile, Length,  SetLength,
                                   ReadAt,     WriteAt,  Flush,       NoDrive,    VolumeSpace, NoTemp,
                                   NoReplace,  NoDelete, LocalText};

// ---- board memory ----

std::vector<uint8_t> gBoard(BOARD_SIZE);
uint32_t gWriteFrom = 0, gWriteTo = 0;  // where this operation may write

uint8_t* BoardAt(uint32_t address, uint32_t count) {
  if (address < J11 || static_cast<uint64_t>(address - J11) + count > BOARD_SIZE) return nullptr;
  return gBoard.data() + (address - J11);
}
bool BoardRead(uint32_t address, void* buffer, uint32_t count) {
  uint8_t* at = BoardAt(address, count);
  if (at) memcpy(buffer, at, count);
  return at != nullptr;
}
bool BoardWrite(uint32_t address, const void* data, uint32_t count) {
  CHECK(address >= gWriteFrom && static_cast<uint64_t>(address) + count <= gWriteTo);
  uint8_t* at = BoardAt(address, count);
  if (at) memcpy(at, data, count);
  return at != nullptr;
}
int32_t BoardCompare(uint32_t address, const uint8_t* data, uint32_t count) {
  uint8_t* at = BoardAt(address, count);
  if (!at) return -1;
  for (uint32_t i = 0; i < count; i++) {
    if (at[i] != data[i]) return static_cast<int32_t>(0x10000 + i);
  }
  return 0;
}
bool NoPointer(uint32_t, void**) { return false; }
const StorageBoardOps kBoard = {BoardRead, BoardWrite, BoardCompare, NoPointer};

// ---- what the tape may hold ----

std::set<std::string> gKnown;  // stored bytes of every record the tape held or was given

// The most board bytes a read of count stored bytes hands over.
uint32_t BoardBytesOfRead(uint32_t count, uint16_t flags) {
  uint32_t n = flags & TAPE_FLAG_NIBBLES ? (count + 1) / 2 : count;
  if ((flags & TAPE_FLAG_SWAP) && n % 2) n++;
  return n;
}

// The record a write of count stored bytes from the board makes: packed
// piece by piece as the unit packs it, then padded.
std::string StoredForm(uint32_t address, uint32_t count, uint16_t flags, uint32_t padLength) {
  std::string stored;
  if ((flags & TAPE_FLAG_NIBBLES) && count % 2) return stored;  // half a byte: refused
  std::vector<uint8_t> buffer(TAPE_BUFFER_SIZE);
  uint32_t from = address;
  while (stored.size() < count) {
    uint32_t k = count - stored.size() < TAPE_BUFFER_SIZE ? count - static_cast<uint32_t>(stored.size())
                                                          : TAPE_BUFFER_SIZE;
    if (flags & TAPE_FLAG_NIBBLES) k /= 2;
    if (!BoardRead(from, buffer.data(), k)) return std::string();
    from += k;
    uint32_t packed = PackTapeData(buffer.data(), k, TAPE_BUFFER_SIZE, flags);
    stored.append(reinterpret_cast<char*>(buffer.data()), packed);
  }
  if ((flags & TAPE_FLAG_PAD) && padLength > stored.size()) stored.append(padLength - stored.size(), '\0');
  return stored;
}

// The index, the TAP file and the unit's place in them agree.
void CheckInStep(const FileTapeMedium* m) {
  if (m->state == -1) return;
  CHECK(m->recordCount == IndexEntries());
  CHECK(m->position <= m->recordCount);
  CHECK(m->tapOffset == IndexedBytes(m->position));
  if (!gCutShort) CHECK(gTap.bytes.size() >= IndexedBytes(m->recordCount));
}

// Entry e is a record of data whose bytes the TAP file lacks.
bool Missing(uint32_t e) {
  return e < IndexEntries() && IndexedBytes(e + 1) > IndexedBytes(e) && IndexedBytes(e + 1) > gTap.bytes.size();
}

// Mounts the files afresh and reads every record: each reads whole and is
// known.
void CheckEveryRecord() {
  gFault = Fault{};
  FileTapeMedium* m = NewFileTapeMedium();
  SetTapeNames(m, "T");
  m->maxSizeKB = 1024;
  if (OpenFileTape(m)) {
    while (m->position < m->recordCount) {
      uint32_t field10 = J11, field14 = TAPE_MAX_RECORD, done = 0;
      bool flagsChanged, rewound;
      gWriteFrom = J11;
      gWriteTo = J11 + TAPE_MAX_RECORD;
      const bool missing = Missing(m->position);
      uint16_t status = FileTapePerform(m, &kBoard, TAPE_FN_READ, 0, &field10, &field14, &done, &flagsChanged,
                                        &rewound);
      if (missing) {
        CHECK(status == BLOCK_STATUS_ERROR);
        continue;
      }
      CHECK(status == BLOCK_STATUS_OK || status == BLOCK_STATUS_TAPEMARK);
      CHECK(gKnown.count(status == BLOCK_STATUS_TAPEMARK ? std::string()
                                                         : std::string(reinterpret_cast<char*>(gBoard.data()), done)));
    }
  }
  FreeFileTapeMedium(m);
}

// ---- the input ----

// The container: a capacity, index entries, an odd index byte perhaps, and
// TAP bytes: the indexed records' bytes and leftovers after them, or the
// records' bytes cut short.
void SetUpContainer(FuzzInput& in, FileTapeMedium* m) {
  uint8_t capacity = in.Byte(), volume = in.Byte();
  m->maxSizeKB = capacity ? capacity * 8u : 0;
  gClusterBytes = 512u << (volume & 3);
  gFreeClusters = volume >> 2;
  uint8_t entries = in.Byte(), extras = in.Byte();
  gTix.bytes.clear();
  uint64_t extent = 0;
  for (uint8_t e = 0; e < entries; e++) {
    uint16_t length = in.Word();
    if (extent + length > EXTENT_LIMIT) break;
    extent += length;
    gTix.bytes += static_cast<char>(length & 0xFF);
    gTix.bytes += static_cast<char>(length >> 8);
  }
  if (extras & 1) gTix.bytes += static_cast<char>(extras);
  const uint32_t leftover = ((extras >> 1) & 0x3F) * 16u;
  gCutShort = (extras & 0x80) && leftover > 0;
  gTap.bytes.assign(gCutShort ? extent - (leftover < extent ? leftover : extent) : extent + leftover, '\0');
  for (size_t i = 0; i < gTap.bytes.size(); i++) {
    gTap.bytes[i] = static_cast<char>(in.More() ? in.Byte() : (i * 7 + entries) & 0xFF);
  }
  gKnown.clear();
  gKnown.insert(std::string());  // tape marks
  uint64_t at = 0;
  for (uint32_t e = 0; e < IndexEntries() && !Missing(e); e++) {
    uint64_t length = IndexedBytes(e + 1) - IndexedBytes(e);
    gKnown.insert(gTap.bytes.substr(at, length));
    at += length;
  }
}

void RunOperation(FileTapeMedium* m, const uint8_t* op, uint32_t index) {
  gFault = Fault{};
  if (op[7]) {
    gFault.callsBeforeFault = op[7] & 0x0F;
    gFault.kind = (op[7] >> 4) & 3;
  }
  gCallsThisOp = 0;
  const int callLimit = 64 + static_cast<int>(IndexEntries());
  if (op[0] >> 5 == 7) {  // the unit dialog dismounts and mounts again
    int32_t state = -1;
    bool flagsChanged;
    char* error = FileTapeChangeMedium(m, &state, "T", 0, m->maxSizeKB, 0, &flagsChanged);
    FreeSystemErrorText(error);
    state = 1;
    error = FileTapeChangeMedium(m, &state, "T", 0, m->maxSizeKB, 0, &flagsChanged);
    FreeSystemErrorText(error);
    CHECK(gCallsThisOp <= callLimit);
    CheckInStep(m);
    return;
  }
  const uint16_t function = op[0] & 0x0F;
  const uint16_t flags = op[1];
  const uint32_t count = static_cast<uint32_t>(op[2] | op[3] << 8);
  const uint32_t address = op[4] == 0xFF ? J11 + BOARD_SIZE - 100 : J11 + op[4] * 512u;
  const uint32_t padLength = static_cast<uint32_t>(op[5] | op[6] << 8);
  uint32_t field10 = address, field14 = count, done = padLength;
  if (function == TAPE_FN_SPACE) {
    field10 = count;
    field14 = op[4];
  }
  gWriteFrom = gWriteTo = 0;
  if (function == TAPE_FN_READ || function == TAPE_FN_READ_2) {
    gWriteFrom = address;
    gWriteTo = address + BoardBytesOfRead(count, flags);
  }
  std::string written;
  if (function == TAPE_FN_WRITE || function == TAPE_FN_WRITE_2) {
    // Board bytes of their own for each write, so that records differ.
    for (uint32_t i = 0; i < count && address - J11 + i < BOARD_SIZE; i++) {
      gBoard[address - J11 + i] = static_cast<uint8_t>(i * 13 + index * 101 + (i >> 8));
    }
    written = StoredForm(address, count, flags, padLength);
  }
  // What the operation may not do over a TAP file that lacks bytes.
  const uint32_t before = m->position;
  const bool missing = m->state == 1 && Missing(before);
  const bool pastEnd = m->state == 1 && m->tapOffset > gTap.bytes.size();
  const std::string tapBefore = pastEnd ? gTap.bytes : std::string(), tixBefore = pastEnd ? gTix.bytes : std::string();
  bool flagsChanged, rewound;
  uint16_t status = FileTapePerform(m, &kBoard, function, flags, &field10, &field14, &done, &flagsChanged, &rewound);
  CHECK(gCallsThisOp <= callLimit);
  const bool answered = status == BLOCK_STATUS_OK || status == BLOCK_STATUS_COMPARE ||
                        status == BLOCK_STATUS_LONG_RECORD || status == BLOCK_STATUS_EOT;
  if (function >= TAPE_FN_READ && function <= TAPE_FN_CHECK && missing) CHECK(!answered);
  if (function == TAPE_FN_SPACE && status != BLOCK_STATUS_ERROR && status != BLOCK_STATUS_NOT_READY &&
      status != BLOCK_STATUS_WRITE_PROTECTED) {
    // Every record passed is there whole.
    const uint32_t from = flags & TAPE_FLAG_SWAP ? 0 : before;
    for (uint32_t e = from < m->position ? from : m->position; e < (from < m->position ? m->position : from); e++) {
      CHECK(!Missing(e));
    }
  }
  if ((function == TAPE_FN_WRITE || function == TAPE_FN_WRITE_2 || function == TAPE_FN_WRITE_MARK) && pastEnd) {
    CHECK(!answered);
    CHECK(gTap.bytes == tapBefore && gTix.bytes == tixBefore);
  }
  if ((function == TAPE_FN_WRITE || function == TAPE_FN_WRITE_2) &&
      (status == BLOCK_STATUS_OK || status == BLOCK_STATUS_EOT)) {
    CHECK(done == written.size());
    gKnown.insert(written);
  }
  if ((function == TAPE_FN_READ || function == TAPE_FN_READ_2) && !(flags & (TAPE_FLAG_NIBBLES | TAPE_FLAG_SWAP))) {
    const std::string got(reinterpret_cast<char*>(gBoard.data()) + (address - J11),
                          status == BLOCK_STATUS_OK ? done : status == BLOCK_STATUS_LONG_RECORD ? count : 0);
    if (status == BLOCK_STATUS_OK) CHECK(gKnown.count(got));
    if (status == BLOCK_STATUS_LONG_RECORD) {
      bool prefix = false;
      for (const std::string& record : gKnown) prefix |= record.size() == done && record.compare(0, count, got) == 0;
      CHECK(prefix);
    }
  }
  CheckInStep(m);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  gImageFiles = &kMemoryFiles;
  FileTapeMedium* m = NewFileTapeMedium();
  SetUpContainer(in, m);
  SetTapeNames(m, "T");
  gFault = Fault{};
  if (OpenFileTape(m)) {
    CheckInStep(m);
    for (uint32_t i = 0; i < OP_LIMIT && in.size - in.at >= OP_SIZE; i++, in.at += OP_SIZE) {
      RunOperation(m, in.data + in.at, i);
    }
  }
  gFault = Fault{};
  FreeSystemErrorText(CloseFileTape(m));
  FreeFileTapeMedium(m);
  CheckEveryRecord();
  return 0;
}
