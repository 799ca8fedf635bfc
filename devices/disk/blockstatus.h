// Statuses of the block requests of disks and tapes (BlockPacket offset 24),
// and the one request code they serve.
#pragma once
#include <cstdint>

constexpr uint16_t BLOCK_STATUS_OK = 1;
constexpr uint16_t BLOCK_STATUS_COMPARE = 2;
constexpr uint16_t BLOCK_STATUS_EOT = 3;
constexpr uint16_t BLOCK_STATUS_TAPEMARK = 4;
constexpr uint16_t BLOCK_STATUS_BOT = 5;
constexpr uint16_t BLOCK_STATUS_WRITE_PROTECTED = 6;
constexpr uint16_t BLOCK_STATUS_ERROR = 7;
constexpr uint16_t BLOCK_STATUS_NOT_READY = 8;
constexpr uint16_t BLOCK_STATUS_LONG_RECORD = 9;
constexpr uint16_t BLOCK_STATUS_DOUBLE_MARK = 10;
constexpr uint16_t BLOCK_STATUS_BAD_REQUEST = 11;

// A host error code (Win32 numbering) as a block status: 19 write-protected,
// 21 not ready, anything else an error.
uint16_t HostErrorStatus(uint32_t error);
