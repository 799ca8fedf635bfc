// What the DOS-device service takes from a request block before it touches
// a host file or PDP-11 memory. Every field of the block comes from the
// PDP-11's software: a name need not end within its count, and an address
// and count may run past the end of J11 memory.
#pragma once
#include <cstddef>
#include <cstdint>

// A name is read from the low byte of count bytes: at most 255 and its zero.
constexpr size_t DOS_NAME_SIZE = 256;

// True when [address, address + count) lies inside the first memoryBytes of
// J11 memory; count 0 always fits. (Above its size J11 memory repeats, so a
// transfer past the end would land at its start.)
bool DosRangeFits(uint32_t address, uint32_t count, uint32_t memoryBytes);

// The name in the count bytes read for it (count < DOS_NAME_SIZE): up to its
// zero byte, or all count bytes when it has none; always terminated.
void DosNameFrom(const uint8_t* bytes, uint32_t count, char name[DOS_NAME_SIZE]);

// Mode bits 0-1 of an open.
enum DosAccess { DOS_ACCESS_READ_WRITE, DOS_ACCESS_READ, DOS_ACCESS_WRITE };
// Mode bits 2-4: what other openers of the file are denied.
enum DosSharing { DOS_DENY_BOTH, DOS_DENY_NONE, DOS_DENY_READ, DOS_DENY_WRITE };

// The access and sharing of an open's mode; false for sharing values 5-7.
bool DosOpenModeOf(uint16_t mode, DosAccess* access, DosSharing* sharing);
