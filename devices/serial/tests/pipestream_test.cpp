// The character pipe's stream: escaped output cut to the pipe's write size,
// the host's records, and the client's bytes decoded into the line's input
// with its back-pressure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/serial/lineparams.h"
#include "devices/serial/pipestream.h"
#include "testsupport/testing.h"

namespace {

TEST(PipeOutput, EscapesAreDoubledAndPiecesFitThePipe) {
  struct Case {
    std::string data;
    uint32_t pieceSize;
    std::vector<std::string> pieces;
  } cases[] = {
      {"plain", 64, {"plain"}},
      {Bytes({'A', 0xFF, 'B'}), 64, {Bytes({'A', 0xFF, 0, 'B'})}},
      // A full ring's worth of escapes: each piece at most the size, a pair never cut.
      {Bytes({'A', 0xFF, 'B', 0xFF, 0xFF}), 4, {Bytes({'A', 0xFF, 0, 'B'}), Bytes({0xFF, 0, 0xFF, 0})}},
      {Bytes({'A', 0xFF}), 2, {"A", Bytes({0xFF, 0})}},
      {std::string(5, '\xFF'), 3, {Bytes({0xFF, 0}), Bytes({0xFF, 0}), Bytes({0xFF, 0}), Bytes({0xFF, 0}),
                                   Bytes({0xFF, 0})}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> pieces;
    std::string buffer(c.pieceSize, '\0');
    PipeEscapeOutput(
        0xFF, reinterpret_cast<const uint8_t*>(c.data.data()), static_cast<uint32_t>(c.data.size()),
        reinterpret_cast<uint8_t*>(buffer.data()), c.pieceSize,
        [](void* context, const uint8_t* piece, uint32_t count) {
          static_cast<std::vector<std::string>*>(context)->emplace_back(reinterpret_cast<const char*>(piece), count);
        },
        &pieces);
    EXPECT_EQ(pieces, c.pieces) << "piece size " << c.pieceSize;
  }
}

TEST(PipeOutput, TheRecordsOfALineSetting) {
  // 9600 baud, 7 data bits, even parity, one stop bit.
  uint8_t record[PIPE_RECORD_MAX];
  uint32_t n = PipeControlRecord(0xFF, PIPE_RECORD_DIVISOR, BaudDivisor(9600), record);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(record), n), Bytes({0xFF, 5, 0x0C, 0x00}));
  n = PipeControlRecord(0xFF, PIPE_RECORD_LCR, LineControlRegister(DecodeLineParameters(0x0127), 0), record);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(record), n), Bytes({0xFF, 2, 0x1A}));
  n = PipeControlRecord(0x1B, PIPE_RECORD_MCR, ModemControlRegister(MODEM_DTR | MODEM_RTS), record);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(record), n), Bytes({0x1B, 3, 3}));
  EXPECT_EQ(ModemControlRegister(MODEM_RTS), 2);
  EXPECT_EQ(ModemControlRegister(MODEM_DTR), 1);
}

// The line's input as the decoder sees it: a ring with room for `room`
// characters; a wait for room lets the PDP-11 take `takenPerWait` of them,
// and times out when it takes none.
struct FakeInput {
  std::string chars, statuses;  // what went in
  std::vector<uint16_t> modem;
  uint32_t room = 1000;
  uint32_t takenPerWait = 0;
  uint32_t staleNotices = 0;  // waits that end at once on an earlier notice, with no new room
  uint32_t waits = 0;

  static FakeInput* Of(void* context) { return static_cast<FakeInput*>(context); }
  static const PipeInput* Ops() {
    static const PipeInput ops = {
        nullptr,
        [](void*) {},
        [](void* c, const uint8_t* data, uint32_t count) {
          FakeInput* f = Of(c);
          uint32_t n = count < f->room ? count : f->room;
          f->chars.append(reinterpret_cast<const char*>(data), n);
          f->statuses.append(n, '\0');
          f->room -= n;
          return n;
        },
        [](void* c, uint8_t character, uint8_t status) {
          FakeInput* f = Of(c);
          if (f->room == 0) return 0u;
          f->chars += static_cast<char>(character);
          f->statuses += static_cast<char>(status);
          f->room--;
          return 1u;
        },
        [](void* c, uint16_t status) { Of(c)->modem.push_back(status); },
        [](void* c) {
          FakeInput* f = Of(c);
          f->waits++;
          if (f->staleNotices) {
            f->staleNotices--;
            return true;
          }
          f->room += f->takenPerWait;
          return f->takenPerWait != 0;
        },
    };
    return &ops;
  }
};

struct Receiver {
  FakeInput input;
  PipeInput ops = *FakeInput::Ops();
  PipeDecoder decoder{};
  explicit Receiver(bool escaped, uint8_t escape = 0xFF) {
    ops.context = &input;
    decoder.escaped = escaped;
    decoder.escape = escape;
    PipeDecoderReset(&decoder);
  }
  void Receive(const std::string& chunk) {
    PipeReceive(&decoder, &ops, reinterpret_cast<const uint8_t*>(chunk.data()), static_cast<uint32_t>(chunk.size()));
  }
};

TEST(PipeInputDecoding, RecordsFromTheClient) {
  struct Case {
    const char* what;
    std::vector<std::string> chunks;
    std::string chars, statuses;
    std::vector<uint16_t> modem;
  } cases[] = {
      {"a doubled escape is one data byte", {Bytes({'A', 0xFF, 0, 'B'})}, Bytes({'A', 0xFF, 'B'}), Bytes({0, 0, 0}), {}},
      {"modem status", {Bytes({0xFF, 3, 0x30})}, "", "", {MODEM_CTS | MODEM_DSR}},
      {"a character with line status", {Bytes({0xFF, 1, 0x0E, 'A'})}, "A", Bytes({0x70}), {}},
      {"line status alone", {Bytes({0xFF, 2, 0x10})}, Bytes({0}), Bytes({0x08}), {}},
      {"an unknown record: the escape is dropped", {Bytes({0xFF, 7, 'x'})}, Bytes({7, 'x'}), Bytes({0, 0}), {}},
      {"records cut across reads",
       {Bytes({'a', 0xFF}), Bytes({1}), Bytes({0x02}), Bytes({'b', 0xFF}), Bytes({0}), Bytes({0xFF, 3}), Bytes({0x90})},
       Bytes({'a', 'b', 0xFF}), Bytes({0, 0x40, 0}), {MODEM_CTS | MODEM_DCD}},
      {"a new stream starts with plain data", {Bytes({3, 0x30})}, Bytes({3, 0x30}), Bytes({0, 0}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Receiver r(true);
    for (const std::string& chunk : c.chunks) r.Receive(chunk);
    EXPECT_EQ(r.input.chars, c.chars);
    EXPECT_EQ(r.input.statuses, c.statuses);
    EXPECT_EQ(r.input.modem, c.modem);
    EXPECT_EQ(r.input.waits, 0u);
  }
}

TEST(PipeInputDecoding, WithoutTheOptionEveryBytePassesUnchanged) {
  Receiver r(false);
  std::string all;
  for (int b = 0; b < 256; b++) all += static_cast<char>(b);
  r.Receive(all);
  EXPECT_EQ(r.input.chars, all);
  EXPECT_EQ(r.input.statuses, std::string(256, '\0'));
  EXPECT_TRUE(r.input.modem.empty());
}

TEST(PipeInputDecoding, EachClientStartsInPlainData) {
  Receiver r(true);
  r.Receive(Bytes({'x', 0xFF, 1}));  // the client leaves within a record
  PipeDecoderReset(&r.decoder);
  r.Receive(Bytes({0x41, 0x42}));
  EXPECT_EQ(r.input.chars, "xAB") << "the next client's bytes are not the rest of the record";
}

TEST(PipeInputDecoding, InputWaitsForRoomThenDrops) {
  // The PDP-11 takes two characters per wait: everything arrives, in order.
  Receiver slow(true);
  slow.input.room = 1;
  slow.input.takenPerWait = 2;
  slow.Receive(Bytes({'a', 'b', 'c', 0xFF, 1, 0x04, 'd', 0xFF, 0, 'e'}));
  EXPECT_EQ(slow.input.chars, Bytes({'a', 'b', 'c', 'd', 0xFF, 'e'}));
  EXPECT_EQ(slow.input.statuses, Bytes({0, 0, 0, 0x10, 0, 0}));
  EXPECT_EQ(slow.input.waits, 3u);

  // The PDP-11 takes nothing: after one wait that timed out the chunk goes,
  // and so do the next chunks, at once, until it takes input again.
  Receiver stuck(true);
  stuck.input.room = 2;
  stuck.Receive("abcd");
  EXPECT_EQ(stuck.input.chars, "ab");
  EXPECT_EQ(stuck.input.waits, 1u);
  stuck.Receive(Bytes({0xFF, 1, 0x02, 'e', 'f'}));
  EXPECT_EQ(stuck.input.waits, 1u) << "no further wait while the PDP-11 takes nothing";
  stuck.input.room = 3;
  stuck.Receive(Bytes({0xFF, 2, 0x08}));
  stuck.Receive("gh");
  EXPECT_EQ(stuck.input.chars, Bytes({'a', 'b', 0, 'g', 'h'}));
  EXPECT_EQ(stuck.input.statuses, Bytes({0, 0, 0x20, 0, 0}));
  EXPECT_EQ(stuck.input.waits, 1u);

  // After a wait that timed out, a later wait that ends in a notice of room
  // is not a time-out: an offer that then takes nothing waits again, and
  // nothing is dropped.
  Receiver woken(true);
  woken.input.room = 2;
  woken.Receive("abcd");
  EXPECT_EQ(woken.input.chars, "ab");
  woken.input.room = 1;
  woken.input.takenPerWait = 1;
  woken.input.staleNotices = 1;
  woken.Receive("xyz");
  EXPECT_EQ(woken.input.chars, "abxyz");
}

}  // namespace
