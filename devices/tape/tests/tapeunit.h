// Tape containers for the tests: real TAP/TIX pairs in a temporary folder.
#pragma once
#include <string>
#include <vector>

#include "devices/disk/tests/storagetest.h"
#include "devices/tape/tapecontainer.h"
#include "devices/tape/tapeprotocol.h"
#include "testsupport/testing.h"

// Wraps one tape container for a test: the constructor opens it, each request goes to
// FileTapePerform through Do, and the destructor frees it. Write, Mark and Rewind are short forms
// of Do that keep just the status. Written data passes through board memory at TAPE_BUF, so
// successive writes share that area. Index builds index bytes to compare with.
constexpr uint32_t TAPE_BUF = FakeBoard::J11 + 0x1000;

class TestTape {
 public:
  explicit TestTape(const std::string& name, uint32_t maxSizeKB = 0, uint32_t writeProtect = 0)
      : m(NewFileTapeMedium()) {
    SetTapeNames(m, name.c_str());
    m->maxSizeKB = maxSizeKB;
    m->writeProtect = writeProtect;
    // The limit and the write protection are set before the open, so it already sees them. A
    // failed open is kept in opened for the test to check.
    opened = OpenFileTape(m);
  }
  ~TestTape() { FreeFileTapeMedium(m); }
  // The destructor frees m, so a copy would free the same medium twice.
  TestTape(const TestTape&) = delete;
  TestTape& operator=(const TestTape&) = delete;

  struct Result {
    uint16_t status;
    uint32_t field10, field14, done;
    bool flagsChanged, rewound;
  };
  Result Do(FakeBoard& board, uint16_t function, uint16_t flags = 0, uint32_t field10 = 0, uint32_t field14 = 0,
            uint32_t done = 0) {
    // The three counters go in and come back through the same fields, so the result holds what the
    // call left there.
    Result r{};
    r.field10 = field10;
    r.field14 = field14;
    r.done = done;
    r.status = FileTapePerform(m, board.ops(), function, flags, &r.field10, &r.field14, &r.done, &r.flagsChanged,
                               &r.rewound);
    return r;
  }
  // Writes a record of the bytes given (placed in board memory first).
  uint16_t Write(FakeBoard& board, const std::string& bytes, uint16_t flags = 0) {
    board.Put(TAPE_BUF, bytes);
    return Do(board, TAPE_FN_WRITE, flags, TAPE_BUF, static_cast<uint32_t>(bytes.size())).status;
  }
  uint16_t Mark(FakeBoard& board) { return Do(board, TAPE_FN_WRITE_MARK).status; }
  uint16_t Rewind(FakeBoard& board) { return Do(board, TAPE_FN_REWIND).status; }
  std::string Error() const { return m->errorText ? m->errorText : ""; }

  FileTapeMedium* m;
  bool opened;
};

// The TIX bytes of these record lengths.
inline std::string Index(const std::vector<uint16_t>& lengths) {
  // Low byte first: 80 becomes 50 00 and 512 becomes 00 02 in hex.
  std::string out;
  for (uint16_t n : lengths) {
    out += static_cast<char>(n & 0xFF);
    out += static_cast<char>(n >> 8);
  }
  return out;
}
