// Receive status word 1 bits of the card families' slot statuses.
#include "devices/ethernet/deqnaunit.h"

int32_t Deqna90xReceiveStatus(uint16_t status) {
  status &= 0x0FBF;
  if (status & 0x0020) return -1;  // length error
  int32_t s1 = 0;
  if (status & 0x0001) s1 |= 0x0001;
  if (status & 0x0002) s1 |= 0x0800;
  if (status & 0x0018) s1 |= 0x0002;
  if (status & 0x0004) s1 |= 0x0006;
  return s1;
}

int32_t Deqna509ReceiveStatus(uint16_t status) {
  if (!(status & 0x4000)) return 0;
  switch (status & 0x3800) {
    case 0x0000: return 0x0001;  // overrun
    case 0x0800: return 0x0002;  // oversize
    case 0x1800: return 0x0800;  // runt
    case 0x2000: return 0x0006;  // alignment
    case 0x2800: return 0x0002;  // CRC
    default: return 0;
  }
}
