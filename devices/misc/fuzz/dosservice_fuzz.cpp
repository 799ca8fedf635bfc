// The DOS-device service serving request blocks from the input, with names
// and data placed in PDP-11 memory as the input says, against a scratch
// folder. The host's file calls pass through a layer that resolves every
// name inside the scratch folder (and refuses one that would leave it), so
// the fuzzer never touches other files. Checked beyond the sanitizers:
// - the service names a file to the host only for the function that takes
//   a name, and then exactly the name the request gave;
// - it uses only descriptors and searches the host gave it and that are
//   still open;
// - the scratch folder changes only as the request allows: a file created
//   or deleted by name, or written through its handle; nothing beside the
//   scratch folder changes;
// - PDP-11 memory is read and written only within the sized memory, and
//   written only inside the request's buffer: what a read asked for, a
//   found name with its zero, a file information record of the count.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/board/boardaddress.h"
#include "core/board/boardmemory.h"
#include "devices/misc/doshost.h"
#include "devices/misc/dosrequest.h"
#include "devices/misc/dosservice.h"
#include "testsupport/fuzz/fuzzinput.h"

namespace {

[[noreturn]] void Fail(const char* condition, int line);
#define CHECK(condition)                               \
  do {                                                 \
    if (!(condition)) Fail(#condition, __LINE__);      \
  } while (0)

// The scratch folder stays small, so that looking at it after every
// request stays quick: few files, none larger than a few pieces.
constexpr long FILE_LIMIT = 48 * 1024;
constexpr size_t FILE_COUNT_LIMIT = 8;
constexpr size_t BLOCK_LIMIT = 256;   // requests per input

std::string gRoot, gScratch;  // the scratch folder lies in a folder of its own

// ---- the host's file calls, confined to the scratch folder and watched ----

enum NameCall { CALL_NONE, CALL_OPEN, CALL_CREATE, CALL_DELETE, CALL_FIND };
struct Watch {
  NameCall call = CALL_NONE;
  int calls = 0;  // calls that named a file
  std::string name;
  bool patternFolder = false;
};
Watch gWatch;
std::map<int, std::string> gOpen;  // descriptors the host gave and did not close, with their names
std::set<intptr_t> gSearches;

// The path of a name inside the scratch folder, or false for a name that
// would leave it.
bool Inside(const char* name, std::string* path) {
  if (!name[0] || strchr(name, '/') || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) {
    errno = EACCES;
    return false;
  }
  *path = gScratch + "/" + name;
  return true;
}

void Named(NameCall call, const char* name) {
  gWatch.call = call;
  gWatch.calls++;
  gWatch.name = name;
}

int Opened(int fd, const char* name) {
  if (fd >= 0) {
    CHECK(!gOpen.count(fd));
    gOpen[fd] = name;
  }
  return fd;
}

void Known(int fd) { CHECK(gOpen.count(fd)); }

int SandboxOpen(const char* name, DosAccess access, DosSharing sharing) {
  Named(CALL_OPEN, name);
  std::string path;
  if (!Inside(name, &path)) return -1;
  return Opened(kDosHostCalls.Open(path.c_str(), access, sharing), name);
}

size_t ScratchFiles();

int SandboxCreate(const char* name) {
  Named(CALL_CREATE, name);
  std::string path;
  if (!Inside(name, &path)) return -1;
  if (ScratchFiles() >= FILE_COUNT_LIMIT) {
    errno = ENOSPC;
    return -1;
  }
  return Opened(kDosHostCalls.Create(path.c_str()), name);
}

int SandboxClose(int fd) {
  Known(fd);
  gOpen.erase(fd);
  return kDosHostCalls.Close(fd);
}

int SandboxDelete(const char* name) {
  Named(CALL_DELETE, name);
  std::string path;
  if (!Inside(name, &path)) return -1;
  return kDosHostCalls.Delete(path.c_str());
}

// Seeks past the limit are refused, so that no file grows huge.
long SandboxSeek(int fd, int32_t offset, int origin) {
  Known(fd);
  const off_t here = lseek(fd, 0, SEEK_CUR), end = lseek(fd, 0, SEEK_END);
  lseek(fd, here, SEEK_SET);
  const int64_t base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? here : end;
  if (origin >= SEEK_SET && origin <= SEEK_END && base + offset > FILE_LIMIT) {
    errno = EINVAL;
    return -1;
  }
  return kDosHostCalls.Seek(fd, offset, origin);
}

int SandboxStatus(int fd, DosFileStatus* status) {
  Known(fd);
  return kDosHostCalls.Status(fd, status);
}

intptr_t SandboxFindFirst(const char* pattern, DosFoundEntry* entry) {
  Named(CALL_FIND, pattern);
  std::string path;
  if (!Inside(pattern, &path)) return -1;
  intptr_t search = kDosHostCalls.FindFirst(path.c_str(), entry);
  if (search != -1) gSearches.insert(search);
  return search;
}

int SandboxFindNext(intptr_t search, DosFoundEntry* entry) {
  CHECK(gSearches.count(search));
  return kDosHostCalls.FindNext(search, entry);
}

void SandboxFindClose(intptr_t search) {
  CHECK(gSearches.count(search));
  gSearches.erase(search);
  kDosHostCalls.FindClose(search);
}

void SandboxPatternFolder(const char* pattern, char* out, size_t size) {
  gWatch.patternFolder = true;
  kDosHostCalls.PatternFolder(pattern, out, size);
}

const DosHostOps kSandbox = {SandboxOpen,   SandboxCreate,    SandboxClose,    SandboxDelete,
                             SandboxSeek,   SandboxStatus,    SandboxFindFirst, SandboxFindNext,
                             SandboxFindClose, SandboxPatternFolder};

int SandboxRead(int fd, void* buffer, unsigned count) {
  Known(fd);
  return kDosRuntimeTransfers.Read(fd, buffer, count);
}

// A write that would take the file past the limit writes what fits, as on
// a full disk.
int SandboxWrite(int fd, const void* data, unsigned count) {
  Known(fd);
  const off_t here = lseek(fd, 0, SEEK_CUR);
  if (here >= FILE_LIMIT) return 0;
  if (here + static_cast<off_t>(count) > FILE_LIMIT) count = static_cast<unsigned>(FILE_LIMIT - here);
  return kDosRuntimeTransfers.Write(fd, data, count);
}

const DosTransferOps kSandboxTransfers = {SandboxRead, SandboxWrite};

// ---- the folders ----

std::map<std::string, std::string> Contents(const std::string& folder) {
  std::map<std::string, std::string> out;
  DIR* d = opendir(folder.c_str());
  CHECK(d);
  while (dirent* e = readdir(d)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    std::string path = folder + "/" + e->d_name, bytes;
    if (FILE* f = fopen(path.c_str(), "rb")) {
      char piece[4096];
      size_t n;
      while ((n = fread(piece, 1, sizeof piece, f)) > 0) bytes.append(piece, n);
      fclose(f);
    }
    out[e->d_name] = bytes;
  }
  closedir(d);
  return out;
}

size_t ScratchFiles() {
  size_t n = 0;
  DIR* d = opendir(gScratch.c_str());
  CHECK(d);
  while (dirent* e = readdir(d)) n += strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0;
  closedir(d);
  return n;
}

void EmptyScratch() {
  for (const auto& file : Contents(gScratch)) unlink((gScratch + "/" + file.first).c_str());
}

void MakeFolders() {
  char pattern[] = "/tmp/dosfuzz-XXXXXX";
  CHECK(mkdtemp(pattern));
  gRoot = pattern;
  gScratch = gRoot + "/scratch";
  CHECK(mkdir(gScratch.c_str(), 0700) == 0);
  FILE* f = fopen((gRoot + "/outside").c_str(), "wb");
  CHECK(f);
  fputs("outside", f);
  fclose(f);
}

// Removes the folders when the fuzzer ends, also after a failed check.
void RemoveFolders() {
  EmptyScratch();
  rmdir(gScratch.c_str());
  unlink((gRoot + "/outside").c_str());
  rmdir(gRoot.c_str());
}

void Fail(const char* condition, int line) {
  fprintf(stderr, "check failed: %s (line %d)\n", condition, line);
  static bool failing = false;
  if (!failing) {
    failing = true;
    RemoveFolders();
  }
  __builtin_trap();
}

// ---- PDP-11 memory ----

std::vector<uint8_t> gMemory;
uint32_t gWriteFrom = 0, gWriteTo = 0;  // J11 offsets the request may write
bool gFoundName = false;                // the write is a found name with its zero

uint8_t* J11At(BoardAddress address, uint32_t count) {
  CHECK(BoardSpaceOf(address) == BOARD_SPACE_J11);
  const uint32_t offset = address & BOARD_OFFSET_MASK;
  if (count == 0) return gMemory.data();  // moves nothing, wherever it points
  CHECK(static_cast<uint64_t>(offset) + count <= gMemory.size());  // within the sized memory
  return gMemory.data() + offset;
}

}  // namespace

bool BoardReadMemory(BoardAddress address, void* buffer, uint32_t count) {
  memcpy(buffer, J11At(address, count), count);
  return true;
}

bool BoardWriteMemory(BoardAddress address, const void* data, uint32_t count) {
  const uint32_t offset = address & BOARD_OFFSET_MASK;
  CHECK(offset >= gWriteFrom && static_cast<uint64_t>(offset) + count <= gWriteTo);
  if (gFoundName) {
    const char* text = static_cast<const char*>(data);
    CHECK(count > 0 && memchr(text, 0, count) == text + count - 1);
  }
  memcpy(J11At(address, count), data, count);
  return true;
}

int32_t BoardCompareMemory(BoardAddress address, const uint8_t* data, uint32_t count) {
  const uint8_t* at = J11At(address, count);
  for (uint32_t i = 0; i < count; i++) {
    if (at[i] != data[i]) return static_cast<int32_t>(0x10000 + i);
  }
  return 0;
}

namespace {

// ---- the input ----

const uint16_t FUNCTIONS[] = {DOS_OPEN, DOS_CREATE,   DOS_DELETE, DOS_READ,    DOS_WRITE, DOS_SEEK,
                              DOS_FINDFIRST, DOS_FINDNEXT, DOS_CLOSE, DOS_VERIFY, DOS_FILEINFO};
constexpr size_t FUNCTION_COUNT = sizeof FUNCTIONS / sizeof FUNCTIONS[0];

// The name a block gives, as the PDP-11's software placed it.
std::string NameOf(const DosRequest& block) {
  const uint32_t count = block.count & 0xFF;
  if (count == 0 || block.address + static_cast<uint64_t>(count) > gMemory.size()) return std::string();
  const char* at = reinterpret_cast<const char*>(gMemory.data() + block.address);
  return std::string(at, strnlen(at, count < 255 ? count : 255));
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return text;
}

void Serve(DosService* dos, FuzzInput& in) {
  const uint8_t selector = in.Byte();
  DosRequest block{};
  block.function = selector % (FUNCTION_COUNT + 1) < FUNCTION_COUNT ? FUNCTIONS[selector % (FUNCTION_COUNT + 1)]
                                                                     : selector;
  block.result = 0xEEEE;
  block.handle = in.Byte();
  block.mode = in.Word();
  block.count = in.Word();
  block.address = in.Long();
  if (block.function != DOS_SEEK) block.address &= DOS_ADDRESS_MASK;
  // Bytes the PDP-11's software places at the address first (a name, data).
  const uint8_t placed = in.Byte();
  for (uint32_t i = 0; i < placed; i++) {
    const uint8_t byte = in.Byte();
    const uint64_t at = static_cast<uint64_t>(block.address & DOS_ADDRESS_MASK) + i;
    if (at < gMemory.size()) gMemory[at] = byte;
  }

  const DosRequest asked = block;
  const std::string name = NameOf(block);
  const int handleFd = block.handle >= 1 && block.handle <= DOS_HANDLE_COUNT ? dos->files[block.handle - 1] : -1;
  const std::string written = handleFd >= 0 && gOpen.count(handleFd) ? gOpen[handleFd] : std::string();
  gWatch = Watch{};
  gFoundName = false;
  gWriteFrom = gWriteTo = 0;
  switch (block.function) {
    case DOS_READ:
      gWriteFrom = block.address;
      gWriteTo = block.address + block.count;
      break;
    case DOS_FINDFIRST:
    case DOS_FINDNEXT:
      gWriteFrom = block.address;
      gWriteTo = block.address + DOS_FOLDER_SIZE + DOS_FOUND_NAME_SIZE;
      gFoundName = true;
      break;
    case DOS_FILEINFO:
      gWriteFrom = block.address;
      gWriteTo = block.address + (block.count < DOS_FILEINFO_SIZE ? block.count : DOS_FILEINFO_SIZE);
      break;
  }
  const auto before = Contents(gScratch);

  DosServe(dos, &block);

  // Names reach the host only from the function that takes one, as given.
  static const std::map<uint16_t, NameCall> NAMING = {
      {DOS_OPEN, CALL_OPEN}, {DOS_CREATE, CALL_CREATE}, {DOS_DELETE, CALL_DELETE}, {DOS_FINDFIRST, CALL_FIND}};
  CHECK(gWatch.calls <= 1);
  if (gWatch.calls) {
    CHECK(NAMING.count(asked.function) && NAMING.at(asked.function) == gWatch.call);
    CHECK(gWatch.name == (gWatch.call == CALL_FIND ? Upper(name) : name));
  }
  CHECK(!gWatch.patternFolder || asked.function == DOS_FINDFIRST);

  // The scratch folder changes only as the request allows.
  const auto after = Contents(gScratch);
  for (const auto& file : after) {
    auto was = before.find(file.first);
    if (was == before.end()) {
      CHECK(asked.function == DOS_CREATE && block.result == DOS_OK && file.first == name && file.second.empty());
    } else if (was->second != file.second) {
      CHECK(asked.function == DOS_WRITE && file.first == written);
    }
  }
  for (const auto& file : before) {
    if (!after.count(file.first)) CHECK(asked.function == DOS_DELETE && block.result == DOS_OK && file.first == name);
  }

  // What the block reports stays within what was asked.
  if (asked.function == DOS_READ || asked.function == DOS_WRITE || asked.function == DOS_VERIFY) {
    CHECK(block.count <= asked.count);
    CHECK((block.result == DOS_OK) == (block.count == asked.count));
  }
}

void CheckOutside() {
  const auto root = Contents(gRoot);
  CHECK(root.size() == 2 && root.count("scratch") && root.count("outside") && root.at("outside") == "outside");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MakeFolders();
  atexit(RemoveFolders);
  gDosHost = &kSandbox;
  gDosTransfers = &kSandboxTransfers;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  gMemory.assign((1 + in.Byte() % 64) * 4096u, 0);
  for (size_t i = 0; i < gMemory.size(); i++) gMemory[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
  static DosService dos;
  DosServiceInit(&dos, static_cast<uint32_t>(gMemory.size()));
  for (size_t n = 0; n < BLOCK_LIMIT && in.at < in.size; n++) Serve(&dos, in);
  DosCloseAll(&dos);
  CHECK(gOpen.empty() && gSearches.empty());
  CheckOutside();
  EmptyScratch();
  return 0;
}
