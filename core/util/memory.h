// Heap helpers whose exhaustion ends in the program's OutOfMemory hook.
#pragma once
#include <cstddef>
#include <type_traits>

void* Allocate(size_t size);  // zero-filled
// Zero-filled, or null when memory is out (large buffers whose failure the
// caller reports itself); freed by FreeMemory.
void* TryAllocate(size_t size);
void FreeMemory(void* pointer);
char* DuplicateString(const char* text);  // null for null

// A zero-filled plain record.
template <typename T>
T* AllocateRecord() {
  static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>,
                "AllocateRecord is for plain records");
  return static_cast<T*>(Allocate(sizeof(T)));
}
