// A serial port's reads through the COM line's receive decoder (the status
// records of escape 254), into an input ring of a few characters. When the
// ring is full the reception waits for the PDP-11, which then empties it.
// The decoder must read only inside the read's buffer, put in and log no
// more than it was given, hold each read within a bounded number of waits,
// and, with overrun handling, write no more than the ring has room for,
// keeping room for the flagged byte. Without overrun handling nothing is
// lost: the characters, statuses, modem reports and logged bytes must be
// the same however the port's bytes were cut into reads (whole, byte by
// byte, in random pieces) and as into a ring that never fills, where
// overrun handling changes nothing either.
//
// Input: byte 0 flags (bit 0 status records on, bit 1 overrun handling,
// bit 2 modem polling), byte 1 the ring's size (1-16) in its low bits and
// the cutting's seed, then the port's bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "devices/serial/comreceive.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

struct Ring {
  uint32_t size;
  uint32_t held = 0;
  bool overrun;
  bool statuses;
  const uint8_t* read;
  uint32_t readSize;
  uint32_t chars = 0;  // put in
  std::string out;     // 'c' character status, 'm' modem status
  std::string logged;  // the bytes of the bus log's records

  static Ring* Of(void* context) { return static_cast<Ring*>(context); }

  // Bytes from the read's buffer, or the single escape of a literal (the
  // decoder's own copy of the escape byte).
  bool FromRead(const uint8_t* data, uint32_t count) const {
    uintptr_t at = reinterpret_cast<uintptr_t>(data), start = reinterpret_cast<uintptr_t>(read);
    bool inRead = at >= start && count <= readSize && at - start <= readSize - count;
    return inRead || (count <= 1 && data[0] == COM_ESCAPE);
  }
};

const ComInput kOps = {
    nullptr,
    [](void* c) { return Ring::Of(c)->size - Ring::Of(c)->held; },
    [](void* c, const uint8_t* data, uint32_t count, uint32_t* taken) {
      Ring* r = Ring::Of(c);
      Check(r->FromRead(data, count));
      uint32_t free = r->size - r->held;
      // Overrun handling counts the bytes as gone: they must fit.
      if (r->overrun) Check(count <= free);
      uint32_t n = count < free ? count : free;
      for (uint32_t i = 0; i < n; i++) r->out += {'c', static_cast<char>(data[i]), 0};
      r->held += n;
      r->chars += n;
      *taken = n;
      return n < count;
    },
    [](void* c, uint8_t character, uint8_t status, uint32_t* taken) {
      Ring* r = Ring::Of(c);
      *taken = r->held < r->size ? 1 : 0;
      // Without status records only a byte kept by overrun handling comes
      // one by one, and room was left for it.
      if (r->overrun && !r->statuses) Check(*taken);
      if (!*taken) return true;
      r->out += {'c', static_cast<char>(character), static_cast<char>(status)};
      r->held++;
      r->chars++;
      return false;
    },
    [](void* c, uint16_t status) {
      Ring::Of(c)->out += {'m', static_cast<char>(status), static_cast<char>(status >> 8)};
    },
    [](void* c, const uint8_t* data, uint32_t count, bool escapeLiteral) {
      Ring* r = Ring::Of(c);
      Check(r->FromRead(data, count));
      if (escapeLiteral) Check(count == 1 && data[0] == COM_ESCAPE);
      r->logged.append(reinterpret_cast<const char*>(data), count);
    },
};

// Reads the bytes in pieces whose lengths come from pieceOf; with overrun
// handling the PDP-11 takes input between some reads (takeAfter), without
// it whenever reception waits. Returns what went in and what was logged.
template <typename F>
std::string Run(const uint8_t* data, uint32_t size, uint8_t flags, uint32_t ringSize, uint32_t takeAfter,
                F pieceOf) {
  Ring ring;
  ring.size = ringSize;
  ring.overrun = flags & 2;
  ring.statuses = flags & 1;
  ComInput ops = kOps;
  ops.context = &ring;
  ComReceiver receiver{};
  receiver.statuses = ring.statuses;
  receiver.overrun = ring.overrun;
  receiver.modemPolling = (flags >> 2) & 1;
  for (uint32_t at = 0, reads = 0; at < size; reads++) {
    uint32_t n = pieceOf(size - at);
    ring.read = data + at;
    ring.readSize = n;
    receiver.buffer = data + at;
    receiver.bytesRead = n;
    receiver.processed = 0;
    // Each wait lets the PDP-11 empty the ring, after which at least one
    // byte of the read goes in.
    for (uint32_t waits = 0; !ComReceiveProcess(&receiver, &ops); waits++) {
      Check(waits <= n);
      ring.held = 0;
      ComReceiveRelease(&receiver, &ops);
    }
    if (ring.overrun && (takeAfter >> (reads % 32)) & 1) {
      ring.held = 0;
      ComReceiveRelease(&receiver, &ops);
    }
    at += n;
  }
  ring.held = 0;
  ComReceiveRelease(&receiver, &ops);
  // Each character, and each logged byte, stands for a byte of the port's.
  Check(ring.chars <= size && ring.logged.size() <= size);
  return ring.out + '|' + ring.logged;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 4096) return 0;
  uint8_t flags = data[0];
  uint32_t ringSize = 1 + (data[1] & 15);
  uint32_t seed = data[1] * 2654435761u;
  const uint8_t* bytes = data + 2;
  uint32_t n = static_cast<uint32_t>(size - 2);

  std::string whole = Run(bytes, n, flags, ringSize, seed, [](uint32_t left) { return left; });
  std::string single = Run(bytes, n, flags, ringSize, seed, [](uint32_t) { return 1u; });
  std::string pieces = Run(bytes, n, flags, ringSize, seed, [&](uint32_t left) {
    seed = seed * 69069u + 1u;
    uint32_t piece = 1 + (seed >> 16) % 9;
    return piece < left ? piece : left;
  });
  // A ring that never fills, with or without overrun handling: nothing is
  // lost, and the waits must not change a thing.
  std::string roomy = Run(bytes, n, static_cast<uint8_t>(flags & ~2), UINT32_MAX, 0, [](uint32_t left) { return left; });
  if (Run(bytes, n, static_cast<uint8_t>(flags | 2), UINT32_MAX, 0, [](uint32_t left) { return left; }) != roomy) abort();
  // With overrun handling what is lost depends on where the reads end.
  if (flags & 2) return 0;
  if (whole != roomy || single != roomy || pieces != roomy) abort();
  return 0;
}
