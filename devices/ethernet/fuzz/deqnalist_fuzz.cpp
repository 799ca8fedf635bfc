// Transmit and receive walks over PDP-11 memory the input fills: every read
// and write a walk makes lies below the I/O page, a walk ends within a
// bound on its accesses (a loop the lists describe traps instead of
// hanging), a transmit walk copies no more than the space it is given, and
// each result leaves the list as the walk results promise.
//
// Input: a 19-byte header, then the memory image.
//   0      walks (bits 2-0, plus 1), loopback (bit 3), log records (bit 4)
//   1      list of each walk: bit i set, walk i transmits; clear, it receives
//   2-4    transmit list start (22 bits)    5-7  receive list start
//   8-9    transmit space (mod 1601)        10-11 receive frame length (mod 4097)
//   12     receive kind                     13-16 receive status words
//   17-18  log flags of both lists
// The memory is 8 KB, seen at every 8 KB of the 22-bit space below the I/O
// page, so that any address a descriptor names holds the input's words.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "devices/ethernet/deqnalist.h"

namespace {

constexpr uint32_t MEMORY_SIZE = 0x2000;
constexpr uint32_t HEADER_SIZE = 19;
constexpr uint32_t MAX_SPACE = 1600;
constexpr uint32_t MAX_FRAME = 4096;
// Per descriptor a walk reads it, marks it or its target, moves its
// buffer, writes its status words, marks the next one and re-reads it for
// the log; the look-ahead reads and marks once more.
constexpr uint32_t ACCESS_BOUND = 8 * DEQNA_FRAME_DESCRIPTOR_LIMIT + 16;

uint8_t gMemory[MEMORY_SIZE];
uint32_t gAccessesLeft;

void CheckAccess(uint32_t address, uint32_t count) {
  if (address >= DEQNA_NXM_LIMIT || count > DEQNA_NXM_LIMIT - address) __builtin_trap();
  if (gAccessesLeft == 0) __builtin_trap();
  gAccessesLeft--;
}

bool FuzzRead(uint32_t address, void* buffer, uint32_t count) {
  CheckAccess(address, count);
  uint8_t* out = static_cast<uint8_t*>(buffer);
  for (uint32_t i = 0; i < count; i++) out[i] = gMemory[(address + i) % MEMORY_SIZE];
  return true;
}

bool FuzzWrite(uint32_t address, const void* data, uint32_t count) {
  CheckAccess(address, count);
  const uint8_t* in = static_cast<const uint8_t*>(data);
  for (uint32_t i = 0; i < count; i++) gMemory[(address + i) % MEMORY_SIZE] = in[i];
  return true;
}

const DeqnaMemoryOps FUZZ_MEMORY = {FuzzRead, FuzzWrite};

uint32_t Bytes(const uint8_t* data, int count) {
  uint32_t value = 0;
  for (int i = count - 1; i >= 0; i--) value = value << 8 | data[i];
  return value;
}

DescriptorList MakeList(uint32_t start, uint32_t isTransmit, uint16_t logFlags) {
  DescriptorList list = {};
  list.next = start & 0x3FFFFF;
  list.isTransmit = isTransmit;
  list.logFlags = logFlags;
  list.visit = '/';
  list.spacing = 26;
  list.memory = &FUZZ_MEMORY;
  return list;
}

// What every walk result promises of next.
void CheckEnd(const DescriptorList& list, int32_t result) {
  if (result == WALK_LIST_ENDED && list.next != 0) __builtin_trap();
  if (result == WALK_NXM && list.next < DEQNA_NXM_LIMIT) __builtin_trap();
}

// One frame from the transmit list into exactly space bytes; false when
// the list can give no further frame.
bool TransmitWalk(DescriptorList* list, uint32_t space, uint32_t loopback) {
  std::vector<uint8_t> destination(space);
  uint32_t total = 0;
  gAccessesLeft = ACCESS_BOUND;
  int32_t result = TransmitFromList(list, destination.data(), &total, static_cast<int32_t>(space), loopback);
  if (total > space) __builtin_trap();
  if (result != WALK_END_OF_MESSAGE && result != WALK_END_OF_SETUP && result != WALK_NO_SPACE &&
      result != WALK_LIST_ENDED && result != WALK_NXM)
    __builtin_trap();
  CheckEnd(*list, result);
  return result > 0 || result == WALK_NO_SPACE;
}

bool ReceiveWalk(DescriptorList* list, uint32_t length, ReceiveKind kind, uint32_t status) {
  static const std::vector<uint8_t> frame = [] {
    std::vector<uint8_t> bytes(MAX_FRAME);
    for (uint32_t i = 0; i < MAX_FRAME; i++) bytes[i] = static_cast<uint8_t>(i * 7);
    return bytes;
  }();
  gAccessesLeft = ACCESS_BOUND;
  int32_t result = ReceiveIntoList(list, frame.data(), length, kind, status);
  if (result != WALK_BUFFER && result != WALK_LIST_ENDED && result != WALK_NXM) __builtin_trap();
  CheckEnd(*list, result);
  return result == WALK_BUFFER;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < HEADER_SIZE) return 0;
  memset(gMemory, 0, sizeof gMemory);
  memcpy(gMemory, data + HEADER_SIZE, std::min<size_t>(size - HEADER_SIZE, MEMORY_SIZE));
  uint32_t walks = (data[0] & 7) + 1;
  uint32_t loopback = (data[0] >> 3) & 1;
  uint16_t logFlags = (data[0] & 0x10) ? static_cast<uint16_t>(Bytes(data + 17, 2)) : 0;
  uint32_t space = Bytes(data + 8, 2) % (MAX_SPACE + 1);
  uint32_t length = Bytes(data + 10, 2) % (MAX_FRAME + 1);
  auto kind = static_cast<ReceiveKind>(data[12]);
  uint32_t status = Bytes(data + 13, 4);
  DescriptorList tx = MakeList(Bytes(data + 2, 3), 1, logFlags);
  DescriptorList rx = MakeList(Bytes(data + 5, 3), 0, logFlags);
  bool txGoesOn = true, rxGoesOn = true;
  for (uint32_t i = 0; i < walks; i++) {
    if (data[1] >> i & 1) {
      if (txGoesOn) txGoesOn = TransmitWalk(&tx, space, loopback);
    } else if (rxGoesOn) {
      rxGoesOn = ReceiveWalk(&rx, length, kind, status);
    }
  }
  return 0;
}
