// A fuzz target's input, read front to back: numbers little-endian, each
// byte taken in its turn; past the end every byte reads 0.
#pragma once
#include <cstddef>
#include <cstdint>

struct FuzzInput {
  const uint8_t* data;
  size_t size;
  size_t at = 0;

  bool More() const { return at < size; }
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  uint16_t Word() {
    const uint8_t low = Byte();
    return static_cast<uint16_t>(low | Byte() << 8);
  }
  uint32_t Long() {
    const uint16_t low = Word();
    return low | static_cast<uint32_t>(Word()) << 16;
  }
};
