// A character pipe's client bytes through the receive decoder, into an
// input ring of a few characters that the PDP-11 empties at each wait for
// room. The decoder must read only inside the chunk it is handed and put in
// no more characters than the chunk has bytes. While every wait ends in
// room it must put in the same characters, statuses and modem reports
// however the bytes were cut into chunks (whole, byte by byte, in random
// pieces) and as into a ring that never fills. When waits may time out,
// input is dropped, but every chunk must still end within a bounded number
// of waits.
//
// Input: byte 0 flags (bit 0 escape records on, bit 1 waits may time out),
// byte 1 the escape byte, byte 2 the ring's size (1-16) in its low bits and
// the cutting's seed, then the client's bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "devices/serial/pipestream.h"

namespace {

struct Ring {
  uint32_t size;
  uint32_t held = 0;
  uint8_t escape;
  bool stingy;        // waits may time out
  uint32_t pattern;   // which waits time out
  const uint8_t* chunk;
  uint32_t chunkSize;
  uint32_t waits = 0;
  uint32_t chars = 0;  // put in
  std::string out;     // 'c' character status, 'm' modem status

  static Ring* Of(void* context) { return static_cast<Ring*>(context); }
};

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

const PipeInput kOps = {
    nullptr,
    [](void*) {},
    [](void* c, const uint8_t* data, uint32_t count) {
      Ring* r = Ring::Of(c);
      // Data is read from the chunk, or is the escape byte of a literal.
      uintptr_t at = reinterpret_cast<uintptr_t>(data), start = reinterpret_cast<uintptr_t>(r->chunk);
      bool inChunk = at >= start && count <= r->chunkSize && at - start <= r->chunkSize - count;
      Check(inChunk || (count == 1 && data[0] == r->escape));
      uint32_t n = r->size - r->held < count ? r->size - r->held : count;
      for (uint32_t i = 0; i < n; i++) r->out += {'c', static_cast<char>(data[i]), 0};
      r->held += n;
      r->chars += n;
      return n;
    },
    [](void* c, uint8_t character, uint8_t status) {
      Ring* r = Ring::Of(c);
      if (r->held == r->size) return 0u;
      r->out += {'c', static_cast<char>(character), static_cast<char>(status)};
      r->held++;
      r->chars++;
      return 1u;
    },
    [](void* c, uint16_t status) {
      Ring::Of(c)->out += {'m', static_cast<char>(status), static_cast<char>(status >> 8)};
    },
    [](void* c) {
      Ring* r = Ring::Of(c);
      // Each wait follows an offer that was not taken whole; a chunk
      // needs at most two waits per byte (one that times out, one that
      // makes room).
      r->waits++;
      Check(r->waits <= 2 * r->chunkSize + 2);
      if (r->stingy) {
        r->pattern = r->pattern * 1103515245u + 12345u;
        if (r->pattern & 0x10000) return false;
      }
      r->held = 0;
      return true;
    },
};

// Hands the bytes to a fresh decoder in pieces whose lengths come from
// pieceOf, and returns what went in.
template <typename F>
std::string Run(const uint8_t* data, uint32_t size, uint8_t flags, uint8_t escape, uint32_t ringSize,
                F pieceOf) {
  Ring ring;
  ring.size = ringSize;
  ring.escape = escape;
  ring.stingy = flags & 2;
  ring.pattern = ringSize;
  PipeInput ops = kOps;
  ops.context = &ring;
  PipeDecoder decoder{};
  decoder.escaped = flags & 1;
  decoder.escape = escape;
  PipeDecoderReset(&decoder);
  for (uint32_t at = 0; at < size;) {
    uint32_t n = pieceOf(size - at);
    ring.chunk = data + at;
    ring.chunkSize = n;
    ring.waits = 0;
    ring.chars = 0;
    PipeReceive(&decoder, &ops, data + at, n);
    // Each character takes at least one byte of the chunk.
    Check(ring.chars <= n);
    at += n;
  }
  return ring.out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > 4096) return 0;
  uint8_t flags = data[0], escape = data[1];
  uint32_t ringSize = 1 + (data[2] & 15);
  uint32_t seed = data[2];
  const uint8_t* bytes = data + 3;
  uint32_t n = static_cast<uint32_t>(size - 3);

  std::string whole = Run(bytes, n, flags, escape, ringSize, [](uint32_t left) { return left; });
  std::string single = Run(bytes, n, flags, escape, ringSize, [](uint32_t) { return 1u; });
  std::string pieces = Run(bytes, n, flags, escape, ringSize, [&](uint32_t left) {
    seed = seed * 69069u + 1u;
    uint32_t piece = 1 + (seed >> 16) % 9;
    return piece < left ? piece : left;
  });
  if (flags & 2) return 0;  // dropped input depends on where a chunk ends
  // A ring that never fills: the decoder's waits must not change a thing.
  std::string roomy = Run(bytes, n, flags, escape, UINT32_MAX, [](uint32_t left) { return left; });
  if (whole != roomy || single != roomy || pieces != roomy) abort();
  return 0;
}
