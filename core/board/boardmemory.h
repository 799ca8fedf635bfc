// Board memory by linear BoardAddress and by the x86's far pointers. Any
// thread may call these; nothing here takes a lock except the indirect
// space, whose single x86 service block carries one word at a time.
//
// Paths: x86 memory through window B and J11 memory through window A when
// they are mapped; the indirect space through the x86's IndirectAccessBlock
// once bring-up found it; otherwise the driver's memory calls. Space 3 fails
// at once. A transfer that would run past the end of its 4 MB space fails
// with error 87 and moves nothing.
#pragma once
#include <cstdint>

#include "core/board/boardaddress.h"

// Move count bytes; 0 on failure with the reason in the last error (the
// driver's error, 6 without a board handle, 0xC0000000 OR the driver's status,
// 87 past the end of the space), or with the last error untouched when the
// address is in space 3 or the x86 did not serve an indirect word in time.
bool BoardReadMemory(BoardAddress address, void* buffer, uint32_t count);
bool BoardWriteMemory(BoardAddress address, const void* data, uint32_t count);

// 0 when board memory equals data (also for count 0), -1 when a read fails,
// else 0x10000 plus the index of the first differing byte.
int32_t BoardCompareMemory(BoardAddress address, const uint8_t* data, uint32_t count);

// With window A mapped and a J11-memory address, stores the host address of
// that byte and returns 1 (so files can be read straight into PDP-11
// memory; the window ends at J11 address 0x7FFFFF); otherwise 0.
bool BoardMemoryPointer(BoardAddress address, void** out);

// Bring-up found the x86's IndirectAccessBlock (0: none) and the time the
// x86 may take per word (the FatalX86Timeout setting, in ms).
void SetIndirectAccessBlock(FarPointer block, uint32_t timeoutMs);

// Segment:offset accessors of x86 memory: through window B, else through
// BoardReadMemory and BoardWriteMemory. They report no failure; a failed
// read yields 0.
uint8_t BoardReadByte(FarPointer pointer);
uint16_t BoardReadWord(FarPointer pointer);
uint32_t BoardReadLong(FarPointer pointer);
// The far pointer stored at the pointer, as a linear address.
BoardAddress BoardReadFarPointer(FarPointer pointer);
void BoardWriteByte(FarPointer pointer, uint8_t value);
void BoardWriteWord(FarPointer pointer, uint16_t value);
void BoardWriteLong(FarPointer pointer, uint32_t value);
