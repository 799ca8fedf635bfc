// A unit record for the board library's tests: only what the library reads.
#pragma once
#include <cstdint>

struct Unit {
  uint16_t x86DeviceId;
};
