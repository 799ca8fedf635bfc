// The DEQNA's buffer-descriptor lists in PDP-11 memory: the transmit walk,
// the receive walk and the status words written back to the descriptors.
// Portable: PDP-11 memory is reached through a table of two operations,
// which the device types fill with the board-memory calls and tests with a
// plain array.
#pragma once
#include <cstdint>

// Descriptors and buffers at or above the I/O page are non-existent memory.
constexpr uint32_t DEQNA_NXM_LIMIT = 0x3FE000;
constexpr uint32_t DEQNA_DESCRIPTOR_SIZE = 12;

// Address-descriptor bits (word 1).
constexpr uint16_t DEQNA_VALID = 0x8000;
constexpr uint16_t DEQNA_CHAIN = 0x4000;
constexpr uint16_t DEQNA_END_OF_MESSAGE = 0x2000;
constexpr uint16_t DEQNA_SETUP = 0x1000;
constexpr uint16_t DEQNA_ENDS_LOW_BYTE = 0x0080;
constexpr uint16_t DEQNA_STARTS_HIGH_BYTE = 0x0040;

// Walk results of TransmitFromList, ReceiveIntoList and NextReceiveBuffer.
constexpr int32_t WALK_BUFFER = 1;           // a buffer taken; not the end of a frame
constexpr int32_t WALK_END_OF_MESSAGE = 2;
constexpr int32_t WALK_END_OF_SETUP = 3;     // end of message on a setup descriptor
constexpr int32_t WALK_LIST_ENDED = -1;      // next is now 0
constexpr int32_t WALK_NO_SPACE = -2;        // the frame does not fit the space given
constexpr int32_t WALK_NXM = -3;             // next is now the offending address

// A list that leads round in a loop, through chains alone or through
// buffers that never end the frame, would hold the unit's thread and lock
// for ever. One frame's walk (for a receive frame with its look-ahead)
// reads at most this many descriptors and then ends the list. The most a
// real frame uses is one buffer per data word of the 4096-byte boot ROM
// image, each behind a chain: 4096.
constexpr uint32_t DEQNA_FRAME_DESCRIPTOR_LIMIT = 8192;

// 22-bit PDP-11 addresses; the operations add the board's J11 space.
struct DeqnaMemoryOps {
  bool (*ReadMemory)(uint32_t address, void* buffer, uint32_t count);
  bool (*WriteMemory)(uint32_t address, const void* data, uint32_t count);
};

struct DescriptorList {
  uint32_t current;   // descriptor whose buffer is in use; final status at current + 8
  uint32_t next;      // next descriptor to examine; 0: no list; >= NXM limit: the NXM address
  uint32_t buffer;    // PDP-11 address of the current buffer
  int32_t count;      // bytes of the current buffer
  uint32_t aborted;   // set by NETRESET when the list was valid, and by non-existent memory
  uint16_t copy[6];   // the descriptor as last read
  uint32_t isTransmit;
  uint16_t logFlags;  // the unit's LOGTX or LOGRX option
  uint32_t visit;     // log character counting descriptors read
  uint32_t base;      // log numbering origin; 0 until first set
  uint32_t spacing;   // byte distance between descriptors in the log numbering
  const DeqnaMemoryOps* memory;
  // The transmit frame being walked did not fit the space given: its
  // buffers up to its end of message are taken without copying, in this
  // list or, should it end first, in the next one.
  uint32_t dropping;
};

// The class of a frame handed to the receive list; the first four are
// 1 << the CSR's loopback field.
enum ReceiveKind : uint8_t {
  RX_KIND_INTERNAL_LOOPBACK = 1,
  RX_KIND_NORMAL = 2,
  RX_KIND_EXTENDED_LOOPBACK = 4,
  RX_KIND_EXTERNAL_LOOPBACK = 8,
  RX_KIND_SETUP = 16,
  RX_KIND_BOOT_ROM = 32,
};

// Clears current, next, buffer and count, and drops the frame in progress.
void ResetDescriptorList(DescriptorList* list);

// Marks the descriptor at the address taken (0xFFFF in its flag word);
// false, writing nothing, where the word is not wholly below the I/O page,
// or when the board refuses it.
bool MarkDescriptorTaken(DescriptorList* list, uint32_t address);

// Copies the next transmit frame, or the part of it up to a problem, into
// destination (space bytes); *total gets the bytes copied. A frame that
// does not fit is walked to its end of message, where the result is
// WALK_NO_SPACE with current naming its last descriptor.
int32_t TransmitFromList(DescriptorList* list, uint8_t* destination, uint32_t* total,
                         int32_t space, uint32_t loopbackActive);

// Takes the next receive buffer: WALK_BUFFER, WALK_LIST_ENDED or WALK_NXM.
int32_t NextReceiveBuffer(DescriptorList* list);
// Walks to the next receive buffer as NextReceiveBuffer does, marking and
// ending the list alike, but leaves a buffer found untaken.
int32_t FindReceiveBuffer(DescriptorList* list);

// Writes one frame into the receive list with its status words; status holds
// the caller's status word 1 (low half) and status word 2 (high half).
int32_t ReceiveIntoList(DescriptorList* list, const uint8_t* data, uint32_t length,
                        ReceiveKind kind, uint32_t status);
