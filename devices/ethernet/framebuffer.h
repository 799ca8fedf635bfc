// The host's frame record: a ring slot of a card layer, a unit's transmit
// buffer and the boot ROM image. The 3C509 driver fills a ring slot in this
// very layout, so the header is part of its contract.
#pragma once
#include <cstddef>
#include <cstdint>

struct FrameBuffer {
  uint16_t status;  // the NIC's receive status; 0 when good
  uint16_t length;  // bytes of data
  uint32_t lost;    // 1 when the NIC lost frames before this one
  uint8_t data[];
};

static_assert(sizeof(FrameBuffer) == 8 && offsetof(FrameBuffer, length) == 2 && offsetof(FrameBuffer, lost) == 4 &&
                  offsetof(FrameBuffer, data) == 8,
              "the 3C509 driver writes this layout");

constexpr uint32_t FRAME_HEADER_SIZE = 8;
constexpr uint32_t FRAME_WIRE_MAX = 1514;    // longest frame on the wire, without its CRC
constexpr uint32_t FRAME_WIRE_MIN = 60;
constexpr uint32_t FRAME_SLOT_SIZE = 1524;   // a NIC ring slot: 1514 data bytes and 2 spare
constexpr uint32_t FRAME_TX_DATA = 1600;     // a unit's transmit buffer
constexpr uint32_t FRAME_TX_SIZE = FRAME_HEADER_SIZE + FRAME_TX_DATA;
constexpr uint32_t FRAME_ROM_DATA = 4096;    // the boot ROM image
constexpr uint32_t FRAME_ROM_SIZE = FRAME_HEADER_SIZE + FRAME_ROM_DATA;

// A zeroed record of size bytes in all (header included); running out of
// memory ends the program.
FrameBuffer* FrameBufferAllocate(uint32_t size);
void FrameBufferFree(FrameBuffer* frame);
