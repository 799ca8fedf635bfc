// The reader loop of a pipe console on a fake pipe, the messages of a broken
// pipe and the paste filter.
#include "termlink/pipereader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A pipe whose looks are scripted: each look finds what waits then ("":
// nothing); once they are used up the pipe fails (at Peek, or at Read). The
// console marks one change per byte.
struct FakePipe {
  std::vector<std::string> looks;
  size_t next = 0;
  bool failPeek = true;
  std::string put;
  uint32_t marked = 0;
  bool windowless = false;  // a flush hands nothing over
  std::vector<std::string> events;  // "flush N" (N marked), "idle", "read N"

  static FakePipe* Of(void* c) { return static_cast<FakePipe*>(c); }
  static bool Peek(void* c, uint32_t* waiting) {
    FakePipe* p = Of(c);
    if (p->next == p->looks.size()) {
      *waiting = 1;
      return !p->failPeek;
    }
    *waiting = static_cast<uint32_t>(p->looks[p->next].size());
    if (*waiting == 0) p->next++;
    return true;
  }
  static bool Read(void* c, uint8_t* buffer, uint32_t size, uint32_t* got) {
    FakePipe* p = Of(c);
    if (p->next == p->looks.size()) return false;
    std::string& look = p->looks[p->next];
    uint32_t n = static_cast<uint32_t>(look.size() < size ? look.size() : size);
    look.copy(reinterpret_cast<char*>(buffer), n);
    p->events.push_back("read " + std::to_string(n));
    look.erase(0, n);
    if (look.empty()) p->next++;
    *got = n;
    return true;
  }
  static void Put(void* c, uint8_t byte) {
    Of(c)->put += static_cast<char>(byte);
    Of(c)->marked++;
  }
  static uint32_t Marked(void* c) { return Of(c)->marked; }
  static void Flush(void* c) {
    Of(c)->events.push_back("flush " + std::to_string(Of(c)->marked));
    if (!Of(c)->windowless) Of(c)->marked = 0;
  }
  static void Idle(void* c) { Of(c)->events.push_back("idle"); }

  void Run(bool eightBit) {
    PipeReaderOps ops{this, Peek, Read, Put, Marked, Flush, Idle};
    RunPipeReader(ops, eightBit);
  }
};

TEST(PipeReader, BytesReachTheTerminalMaskedToSevenBitsUnlessEightBit) {
  FakePipe seven;
  seven.looks = {"\xC1\x7F\x80z"};
  seven.Run(false);
  EXPECT_EQ(seven.put, std::string("\x41\x7F\x00z", 4));
  FakePipe eight;
  eight.looks = {"\xC1\x80"};
  eight.Run(true);
  EXPECT_EQ(eight.put, "\xC1\x80");
}

TEST(PipeReader, ChangesAreFlushedPer400AndWhenThePipeRunsDry) {
  FakePipe pipe;
  pipe.looks = {"", std::string(900, 'a'), "", "b", ""};
  pipe.Run(false);
  EXPECT_EQ(pipe.put.size(), 901u);
  std::vector<std::string> expected = {"idle",      "read 900", "flush 400", "flush 400", "flush 100",
                                       "read 1",    "flush 1"};
  EXPECT_EQ(pipe.events, expected) << "at first nothing waits and nothing is marked: a pause";

  FakePipe early;  // before the console's window exists
  early.windowless = true;
  early.looks = {"ab", "", ""};
  early.Run(false);
  expected = {"read 2", "flush 2", "idle", "flush 2", "idle"};
  EXPECT_EQ(early.events, expected) << "changes no window took wait with the pause, not in a busy loop";
}

TEST(PipeReader, ReadsAreBoundedAndEitherFailureEndsTheLoop) {
  FakePipe big;
  big.looks = {std::string(PIPE_READ_SIZE + 10, 'x')};
  big.failPeek = false;  // the end comes from Read
  big.Run(false);
  ASSERT_GE(big.events.size(), 1u);
  EXPECT_EQ(big.events[0], "read 4096");
  EXPECT_EQ(big.put.size(), PIPE_READ_SIZE + 10u);
}

TEST(PipeReader, ABrokenPipeEndsWithTheServersShutdownOrTheError) {
  struct Case {
    uint32_t error;
    bool write;
    const char* format;
  } cases[] = {
      {233, false, "The server for pipe %s has shut down"},
      {233, true, "The server for pipe %s has shut down"},
      {109, false, "The server for pipe %s has shut down"},  // died without disconnecting
      {232, true, "The server for pipe %s has shut down"},
      {5, false, "Pipe %s read error %d: %s"},
      {5, true, "Pipe %s write error %d: %s"},
  };
  for (const Case& c : cases) EXPECT_STREQ(PipeFailureFormat(c.error, c.write), c.format) << c.error;
}

TEST(PipePaste, PrintableBytesAndReturnsGoWithTheirDelays) {
  std::string sent;
  const uint32_t delays[2] = {10, 100};
  uint32_t total = 0;
  for (char c : std::string("a\tb\r\n~\x7F\x1b")) {
    uint8_t byte = static_cast<uint8_t>(c);
    if (!PastedPipeByte(byte)) continue;
    sent += c;
    total += PasteDelayAfter(byte, delays);
  }
  EXPECT_EQ(sent, "ab\r~");
  EXPECT_EQ(total, 10u + 10u + 100u + 10u);
}

}  // namespace
