// The optional bus log: raw records and texts of the device modules' traffic
// with the board, wrapping to the file start at a size limit.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/hooks.h"

constexpr size_t BUS_LOG_RECORD_SIZE = 30;
constexpr size_t BUS_LOG_PACKET_SIZE = 28;  // BlockPacket and the 2 bytes after it

// Replaces a log already open; false when the file cannot be created.
bool BusLogOpen(const char* name);
// Marks where the newest data ends when the log wrapped, then closes it.
void BusLogClose();
bool BusLogIsOpen();
// The LogLimit setting in bytes; 0: no limit.
void BusLogSetLimit(uint32_t limit);

void BusLogWrite(const void* bytes, size_t count);
void BusLogPrintf(const char* format, ...) CORVAN_PRINTF(1, 2);
void BusLogHex32(const char* label, uint32_t value);
void BusLogHex16(const char* label, uint16_t value);
void BusLogHex8(const char* label, uint8_t value);
// The 30-byte block record: tag 0 (received) or 2 (completed), the unit
// number's low byte, the 28-byte packet.
void BusLogBlockRequest(const uint8_t* packet, unsigned unitNumber);
void BusLogBlockResult(const uint8_t* packet, unsigned unitNumber);
