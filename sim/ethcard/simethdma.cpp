// The simulated bus: 32-bit addresses mapped onto host memory.
#include "sim/ethcard/simethcard.h"

namespace {
constexpr uint32_t BUS_FIRST = 0x01000000;
constexpr uint32_t BUS_LAST = 0xF0000000;

// Finds the mapping that holds the whole range; one that runs across two regions fails even if
// their bus addresses adjoin. The bounds are compared by subtraction, so a large bus or length
// can't wrap past the check.
SimEthDmaRegion* Find(SimEthDma* dma, uint32_t bus, uint32_t length) {
  for (SimEthDmaRegion& region : dma->regions) {
    if (region.used && bus >= region.bus && bus - region.bus <= region.length &&
        length <= region.length - (bus - region.bus)) {
      return &region;
    }
  }
  return nullptr;
}
}  // namespace

// Must run before the first mapping: it frees the slots and sets where bus addresses start.
void SimEthDmaInit(SimEthDma* dma) {
  for (SimEthDmaRegion& region : dma->regions) {
    region = {};
  }
  dma->nextBus = BUS_FIRST;
  dma->mapped = 0;
}

uint32_t SimEthDmaMap(SimEthDma* dma, uint8_t* host, uint32_t length) {
  uint32_t pageOffset = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(host) & 0xFFF);
  // Whole pages touched: offset 0xFF0 with length 0x20 gives 0x2000, two pages. nextBus thus stays
  // page-aligned, and a bus address keeps the host address's low 12 bits.
  uint32_t span = (pageOffset + length + 0xFFF) & ~0xFFFu;
  if (dma->nextBus + span >= BUS_LAST) {
    // Start again above the highest region still mapped.
    uint32_t top = BUS_FIRST;
    for (const SimEthDmaRegion& region : dma->regions) {
      if (region.used && region.bus + region.length > top) {
        top = (region.bus + region.length + 0xFFF) & ~0xFFFu;
      }
    }
    dma->nextBus = top;
    if (dma->nextBus + span >= BUS_LAST) {
      return 0;
    }
  }
  for (SimEthDmaRegion& region : dma->regions) {
    // Slots are reused at once but bus addresses not until the range runs out, so a stale address
    // fails in Find instead of reaching a newer mapping.
    if (!region.used) {
      region.used = true;
      region.bus = dma->nextBus + pageOffset;
      region.host = host;
      region.length = length;
      dma->nextBus += span;
      ++dma->mapped;
      return region.bus;
    }
  }
  // No free slot; 0 lies below BUS_FIRST and so can't be a mapped address.
  return 0;
}

void SimEthDmaUnmap(SimEthDma* dma, uint32_t bus) {
  for (SimEthDmaRegion& region : dma->regions) {
    // Takes the exact address SimEthDmaMap returned; one inside a region is ignored.
    if (region.used && region.bus == bus) {
      region.used = false;
      --dma->mapped;
      return;
    }
  }
}

bool SimEthDmaRead(SimEthDma* dma, uint32_t bus, void* to, uint32_t length) {
  SimEthDmaRegion* region = Find(dma, bus, length);
  if (region == nullptr) {
    return false;
  }
  __builtin_memcpy(to, region->host + (bus - region->bus), length);
  return true;
}

bool SimEthDmaWrite(SimEthDma* dma, uint32_t bus, const void* from, uint32_t length) {
  SimEthDmaRegion* region = Find(dma, bus, length);
  if (region == nullptr) {
    return false;
  }
  __builtin_memcpy(region->host + (bus - region->bus), from, length);
  return true;
}
