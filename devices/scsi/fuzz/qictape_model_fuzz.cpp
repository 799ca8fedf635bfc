// QICTAPE's drive logic on an honest drive, held to the plain model of the
// tape (devices/scsi/tests/qicchecker.h) over the input's requests: longer
// and more varied sequences than the sweep of qicsweep_test.cpp covers.
// After every write a reader from the beginning must find the model's
// tape: a write answered 1 that lands anywhere but at the position traps.
//
// The input, per request: a byte whose low 2 bits give the kind: 0 a read
// (a u16 count; 0 reads 1 byte), 1 a write (a u16 length, cut to
// LENGTH_MAX; 0 writes a tape mark), 2 a space (a flags byte, of which
// reverse, marks as records, double marks and rewind first are taken; a
// byte of records, a byte of files), 3 a rewind.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "devices/scsi/tests/qicchecker.h"
#include "testsupport/fuzz/fuzzinput.h"

namespace {

// Requests of one input, and the longest record: longer than the ring, and
// short enough that reading the tape back after every write stays quick.
constexpr uint32_t REQUESTS_MAX = 64;
constexpr uint32_t LENGTH_MAX = 24576;
constexpr uint16_t SPACE_FLAGS = TAPE_FLAG_REVERSE | TAPE_FLAG_PAD | TAPE_FLAG_DOUBLE_MARK | TAPE_FLAG_SWAP;

QicModelRequest NextRequest(FuzzInput& in) {
  const uint8_t kind = in.Byte() & 3;
  switch (kind) {
    case QIC_MODEL_READ: {
      const uint16_t count = in.Word();
      return {QIC_MODEL_READ, count ? count : 1u, 0, 0, 0};
    }
    case QIC_MODEL_WRITE:
      return {QIC_MODEL_WRITE, in.Word() % (LENGTH_MAX + 1), 0, 0, 0};
    case QIC_MODEL_SPACE: {
      const uint16_t flags = in.Byte() & SPACE_FLAGS;
      const uint8_t records = in.Byte();
      return {QIC_MODEL_SPACE, 0, flags, records, in.Byte()};
    }
    default:
      return {QIC_MODEL_REWIND, 0, 0, 0, 0};
  }
}

[[noreturn]] void Disagree(const QicChecker& checker, uint32_t request) {
  fprintf(stderr, "request %u: %s\n", request, checker.failure().c_str());
  __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QicChecker checker;
  FuzzInput in{data, size};
  if (!checker.Start({})) Disagree(checker, 0);
  for (uint32_t n = 1; n <= REQUESTS_MAX && in.More(); n++) {
    const QicModelRequest r = NextRequest(in);
    if (!checker.Do(r, "the request")) Disagree(checker, n);
    if (r.kind == QIC_MODEL_WRITE && !checker.ReadBack()) Disagree(checker, n);
  }
  return 0;
}
