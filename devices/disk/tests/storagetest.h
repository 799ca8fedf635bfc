// Fixtures of the disk and tape tests: a plain board memory behind
// StorageBoardOps, and an image file table that fails on request.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "devices/disk/imagefile.h"
#include "devices/disk/storageboard.h"

// x86 memory (space 0) and J11 memory (space 1) of a small board; J11 memory
// may be "mapped" as on the PCI kinds, so that the direct path is taken.
class FakeBoard {
 public:
  static constexpr uint32_t X86_SIZE = 0x10000;
  static constexpr uint32_t J11_SIZE = 0x80000;
  static constexpr uint32_t J11 = 0x400000;  // BoardAddress of J11 byte 0

  FakeBoard() : x86(X86_SIZE, 0xEE), j11(J11_SIZE, 0xEE) { current = this; }
  ~FakeBoard() { current = nullptr; }

  std::vector<uint8_t> x86, j11;
  bool mapped = false;
  int pointerCalls = 0;

  const StorageBoardOps* ops() const { return &kOps; }

  // Host bytes of [address, address + count), or null outside the memory.
  uint8_t* At(uint32_t address, uint32_t count) {
    uint32_t space = address >> 22, offset = address & 0x3FFFFF;
    std::vector<uint8_t>* memory = space == 0 ? &x86 : space == 1 ? &j11 : nullptr;
    if (!memory || static_cast<uint64_t>(offset) + count > memory->size()) return nullptr;
    return memory->data() + offset;
  }
  void Put(uint32_t address, const std::string& bytes) { memcpy(At(address, bytes.size()), bytes.data(), bytes.size()); }
  std::string Get(uint32_t address, uint32_t count) {
    return std::string(reinterpret_cast<char*>(At(address, count)), count);
  }

 private:
  static inline FakeBoard* current = nullptr;
  static bool Read(uint32_t a, void* b, uint32_t n) {
    uint8_t* p = current->At(a, n);
    if (p) memcpy(b, p, n);
    return p != nullptr;
  }
  static bool Write(uint32_t a, const void* d, uint32_t n) {
    uint8_t* p = current->At(a, n);
    if (p) memcpy(p, d, n);
    return p != nullptr;
  }
  static int32_t Compare(uint32_t a, const uint8_t* d, uint32_t n) {
    uint8_t* p = current->At(a, n);
    if (!p) return -1;
    for (uint32_t i = 0; i < n; i++) {
      if (p[i] != d[i]) return static_cast<int32_t>(0x10000 + i);
    }
    return 0;
  }
  static bool Pointer(uint32_t a, void** out) {
    current->pointerCalls++;
    if (!current->mapped || (a >> 22) != 1 || (a & 0x3FFFFF) >= J11_SIZE) return false;
    *out = current->j11.data() + (a & 0x3FFFFF);
    return true;
  }
  static constexpr StorageBoardOps kOps = {Read, Write, Compare, Pointer};
};

// The real image files, except that the next transfers fail as armed: a
// host error, a short count without one, or a volume that fills up.
class FaultyFiles {
 public:
  FaultyFiles() : table_(kImageFiles), saved_(gImageFiles) {
    current = this;
    table_.ReadAt = ReadAt;
    table_.WriteAt = WriteAt;
    table_.SetLength = SetLength;
    gImageFiles = &table_;
  }
  ~FaultyFiles() {
    gImageFiles = saved_;
    current = nullptr;
  }
  uint32_t readError = 0, writeError = 0, setLengthError = 0;  // 0: none
  bool shortWrite = false;
  int writesBeforeFault = 0;  // transfers that still succeed first
  // A volume with this many bytes free (-1: no limit): a write that would
  // grow a file past them writes what fits and fails as a full disk does,
  // with error 112 (as the native build's files report it) or, with
  // fullShortCount, with a short count and no error (as Wine's do).
  // Writes within a file's length need no room.
  int64_t volumeFree = -1;
  bool fullShortCount = false;
  // Under volumeFree a length grown by SetLength takes its room at once (as
  // NTFS allocates it); where it does not fit, the file grows by what fits
  // and the call fails with 112 (a volume that fills part way). With
  // sparseGrowth the length grows without room (as Wine's files on a Linux
  // volume do), and the bytes later written into the new part need it.
  bool sparseGrowth = false;

 private:
  static inline FaultyFiles* current = nullptr;
  static bool ReadAt(ImageFile* f, uint64_t o, void* b, uint32_t n, uint32_t* moved, uint32_t* error) {
    if (current->readError) {
      *moved = 0;
      *error = current->readError;
      return false;
    }
    return kImageFiles.ReadAt(f, o, b, n, moved, error);
  }
  static bool WriteAt(ImageFile* f, uint64_t o, const void* d, uint32_t n, uint32_t* moved, uint32_t* error) {
    if (current->volumeFree >= 0) return FullVolumeWrite(f, o, d, n, moved, error);
    if ((current->writeError || current->shortWrite) && current->writesBeforeFault-- <= 0) {
      if (current->shortWrite) {  // half of it reaches the file
        kImageFiles.WriteAt(f, o, d, n / 2, moved, error);
        return true;
      }
      *moved = 0;
      *error = current->writeError;
      return false;
    }
    return kImageFiles.WriteAt(f, o, d, n, moved, error);
  }
  // Where the bytes of a file that hold room end: its length, or where a
  // sparse growth began.
  static uint64_t Allocated(ImageFile* f, uint64_t length) {
    auto hole = current->holes_.find(f);
    return hole != current->holes_.end() && hole->second < length ? hole->second : length;
  }
  static void SetAllocated(ImageFile* f, uint64_t end, uint64_t length) {
    if (end < length) {
      current->holes_[f] = end;
    } else {
      current->holes_.erase(f);
    }
  }
  // Bytes written past the allocated end take room, counted from there.
  static bool FullVolumeWrite(ImageFile* f, uint64_t o, const void* d, uint32_t n, uint32_t* moved,
                              uint32_t* error) {
    uint64_t length = 0;
    if (!kImageFiles.Length(f, &length, error)) return false;
    const uint64_t allocated = Allocated(f, length);
    const uint64_t reach = allocated + static_cast<uint64_t>(current->volumeFree);  // furthest end that fits
    const uint32_t fits = o + n <= reach ? n : reach > o ? static_cast<uint32_t>(reach - o) : 0;
    bool ok = kImageFiles.WriteAt(f, o, d, fits, moved, error);
    if (o + *moved > allocated) {
      current->volumeFree -= static_cast<int64_t>(o + *moved - allocated);
      SetAllocated(f, o + *moved, length > o + *moved ? length : o + *moved);
    }
    if (!ok || fits == n) return ok;
    if (current->fullShortCount) return true;
    *error = 112;  // the disk is full
    return false;
  }
  static bool SetLength(ImageFile* f, uint64_t n, uint32_t* error) {
    if (current->setLengthError) {
      *error = current->setLengthError;
      return false;
    }
    if (current->volumeFree < 0) return kImageFiles.SetLength(f, n, error);
    uint64_t length = 0;
    if (!kImageFiles.Length(f, &length, error)) return false;
    const uint64_t allocated = Allocated(f, length);
    if (n <= length || current->sparseGrowth) {
      if (!kImageFiles.SetLength(f, n, error)) return false;
      SetAllocated(f, n < allocated ? n : allocated, n);
      return true;
    }
    const uint64_t room = static_cast<uint64_t>(current->volumeFree);
    const uint64_t reach = n - allocated <= room ? n : allocated + room;
    if (!kImageFiles.SetLength(f, reach, error)) return false;
    current->volumeFree -= static_cast<int64_t>(reach - allocated);
    SetAllocated(f, reach, reach);
    if (reach == n) return true;
    *error = 112;  // grown part way, then the disk is full
    return false;
  }
  std::map<ImageFile*, uint64_t> holes_;  // where the sparse part of a file begins
  ImageFileOps table_;
  const ImageFileOps* saved_;
};

// Bytes with a recognisable pattern: byte i of a block tagged t.
inline std::string Pattern(size_t n, uint8_t seed) {
  std::string s(n, 0);
  for (size_t i = 0; i < n; i++) s[i] = static_cast<char>((i * 7 + seed) & 0xFF);
  return s;
}
