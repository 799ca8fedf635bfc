// Whether a record went back to the C run-time's heap: freed memory is
// handed out again by the next allocations of its size. For the tests of
// records that must outlive their unit (a late request still reads them).
#pragma once
#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

// The block's size as the heap gave it; asked while it is allocated.
inline size_t HeapBlockSize(const void* block) { return _msize(const_cast<void*>(block)); }

// True when allocations of the block's size are given any of its bytes.
inline bool HeapHandsOutAgain(const void* block, size_t size) {
  const uintptr_t first = reinterpret_cast<uintptr_t>(block), end = first + size;
  std::vector<void*> taken;
  bool reused = false;
  for (int i = 0; i < 256 && !reused; i++) {
    void* p = malloc(size);
    taken.push_back(p);
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    reused = p && at < end && at + size > first;
  }
  for (void* p : taken) free(p);
  return reused;
}

// True when release gave the block back to the heap (a record deleted with
// its unit, where it must stay for a late request).
template <typename Release>
bool ReleaseFreesBlock(const void* block, Release release) {
  const size_t size = HeapBlockSize(block);
  release();
  return HeapHandsOutAgain(block, size);
}
