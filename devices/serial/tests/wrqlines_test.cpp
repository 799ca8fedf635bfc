// WRQ lines' portable logic: the connection name, the binding rule, the
// break character, input that waits for room in order, and output handed
// over in buffers of the application's size.
#include "devices/serial/wrqlines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The longer and shorter names catch a comparison that stops at the end of either string.
TEST(WrqLines, TheFilterNameInAnyCaseAndNothingElse) {
  EXPECT_TRUE(WrqFilterNameAccepted("FILTER"));
  EXPECT_TRUE(WrqFilterNameAccepted("filter"));
  EXPECT_FALSE(WrqFilterNameAccepted("FILTER2"));
  EXPECT_FALSE(WrqFilterNameAccepted("FILTE"));
  EXPECT_FALSE(WrqFilterNameAccepted(""));
}

// Codes 0 and 8 lie just below 1 and just above 7, and both must give the fallback text.
TEST(WrqLines, RegistrationErrorTexts) {
  EXPECT_STREQ(WrqRegisterErrorText(1), "Can't load library");
  EXPECT_STREQ(WrqRegisterErrorText(4), "Out of resources");
  EXPECT_STREQ(WrqRegisterErrorText(7), "Invalid option");
  EXPECT_STREQ(WrqRegisterErrorText(0), "Unkown error code");
  EXPECT_STREQ(WrqRegisterErrorText(8), "Unkown error code");
}

TEST(WrqLines, AConnectionBindsToItsOwnApplicationsLineElseTheEarliestLineThatStartedNone) {
  constexpr int32_t FREE = WRQ_NO_CONNECTION, NONE = WRQ_NO_PROCESS;
  struct Case {
    const char* what;
    std::vector<WrqBinding> lines;
    int32_t owner;
    int expected;
  } cases[] = {
      {"its own started application", {{FREE, 10}, {FREE, 20}, {FREE, NONE}}, 20, 1},
      {"own line taken: the earliest that started none", {{FREE, NONE}, {5, 20}, {FREE, NONE}}, 20, 0},
      {"an application started elsewhere", {{FREE, 10}, {FREE, NONE}, {FREE, NONE}}, 99, 1},
      {"lines that started none, the first taken", {{3, NONE}, {FREE, NONE}}, 99, 1},
      {"only lines of other applications: refused", {{FREE, 10}, {FREE, 20}}, 99, -1},
      {"every line taken: refused", {{1, NONE}, {2, 20}}, 20, -1},
      {"no lines", {}, 20, -1},
  };
  for (const Case& c : cases) {
    // The last case passes a count of 0, so the pointer must not be read there.
    EXPECT_EQ(WrqChooseLine(c.lines.data(), c.lines.size(), c.owner), c.expected) << c.what;
  }
}

// An input channel of a given room, recording characters and statuses.
struct Channel {
  // Limits the total held, not one write; tests change it between calls to make the channel accept
  // more or less.
  size_t room;
  std::string bytes, statuses, logged;

  // Adds to *taken and returns true once the channel is full, even if everything fitted. With room
  // 4 and 3 bytes held, a write of 2 takes one and returns true; a write of 1 takes it and returns
  // true too.
  static bool Write(void* c, const uint8_t* data, uint32_t count, uint32_t* taken) {
    Channel* ch = static_cast<Channel*>(c);
    uint32_t n = 0;
    while (n < count && ch->bytes.size() < ch->room) {
      ch->bytes += static_cast<char>(data[n++]);
      ch->statuses += '\0';
    }
    *taken += n;
    return n < count || ch->bytes.size() == ch->room;
  }
  // True alone does not say whether the character went in: a channel already full leaves *taken as
  // it was, while filling the last place adds 1.
  static bool PutChar(void* c, uint8_t character, uint8_t status, uint32_t* taken) {
    Channel* ch = static_cast<Channel*>(c);
    if (ch->bytes.size() >= ch->room) return true;
    ch->bytes += static_cast<char>(character);
    ch->statuses += static_cast<char>(status);
    *taken += 1;
    return ch->bytes.size() == ch->room;
  }
  // Kept apart from bytes, and not cleared by Take, so a test can compare what was received with
  // what was delivered.
  static void Taken(void* c, const uint8_t* data, uint32_t count) {
    static_cast<Channel*>(c)->logged.append(reinterpret_cast<const char*>(data), count);
  }
  // The sink carries a pointer to this channel, so the channel must stay in place while the sink
  // is used.
  WrqInputSink Sink() { return {this, Write, PutChar, Taken}; }
  // The PDP-11 reads everything.
  std::string Take() {
    std::string all = bytes;
    bytes.clear();
    statuses.clear();
    return all;
  }
};

// Built from numbers so that NUL and 0xFF can stand in the middle; a plain literal turned into a
// string would end at the first NUL.
std::string S(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

// The length comes from the string object, so embedded NULs count and an empty text passes 0
// bytes.
void Queue(WrqInputQueue* q, Channel* ch, uint16_t breakChar, const std::string& text) {
  WrqInputSink sink = ch->Sink();
  WrqQueueInput(q, &sink, breakChar, reinterpret_cast<const uint8_t*>(text.data()),
                static_cast<uint32_t>(text.size()));
}

// Character 3 is the break here. It must reach the channel as 0 with WRQ_BREAK_STATUS, while the
// log keeps the 3.
TEST(WrqLines, TheBreakCharacterArrivesAsANulWithTheBreakFlag) {
  Channel ch{100};
  WrqInputQueue q = {};
  Queue(&q, &ch, 3, S({'a', 'b', 3, 'c', 3}));
  EXPECT_EQ(ch.bytes, S({'a', 'b', 0, 'c', 0}));
  EXPECT_EQ(ch.statuses, S({0, 0, WRQ_BREAK_STATUS, 0, WRQ_BREAK_STATUS}));
  EXPECT_EQ(ch.logged, S({'a', 'b', 3, 'c', 3})) << "logged as received";
  EXPECT_FALSE(WrqInputWaiting(&q));

  Channel plain{100};
  Queue(&q, &plain, WRQ_NO_BREAK_CHAR, S({'a', 3, 0xFF}));
  EXPECT_EQ(plain.bytes, S({'a', 3, 0xFF})) << "without BREAKCHAR every byte is data";
  EXPECT_EQ(plain.statuses, S({0, 0, 0}));
}

// Room 4 takes a, b, c and the break, leaving d and e waiting, and f and g join behind them. After
// the channel is emptied, room 3 lets d, e and f through, so g stays queued ahead of the new h.
TEST(WrqLines, InputThatFindsTheChannelFullWaitsAndGoesFirstInOrder) {
  Channel ch{4};
  WrqInputQueue q = {};
  Queue(&q, &ch, 3, S({'a', 'b', 'c', 3, 'd', 'e'}));  // the break fills the room
  EXPECT_EQ(ch.bytes, S({'a', 'b', 'c', 0}));
  EXPECT_TRUE(WrqInputWaiting(&q));
  Queue(&q, &ch, 3, "fg");  // still full: queued behind
  EXPECT_EQ(ch.Take(), S({'a', 'b', 'c', 0}));

  ch.room = 3;
  Queue(&q, &ch, 3, "h");  // the next input moves the queue on, part of it
  EXPECT_EQ(ch.Take(), "def");
  EXPECT_TRUE(WrqInputWaiting(&q));
  ch.room = 10;
  Queue(&q, &ch, 3, "");  // nothing new: only what waits
  EXPECT_EQ(ch.Take(), "gh");
  EXPECT_FALSE(WrqInputWaiting(&q));
  Queue(&q, &ch, 3, "ij");
  EXPECT_EQ(ch.Take(), "ij");
  WrqInputQueueFree(&q);
}

// The 128-byte buffer yields 128, 128 and 44 bytes from 300. The result stays true while the
// buffer was filled and turns false once the source ran dry.
TEST(WrqLines, WantDataFillsTheApplicationsBufferAndSaysWhenMoreMayWait) {
  // 300 bytes waiting in a ring that hands out at most 255 at a time.
  std::string output(300, 'x');
  for (size_t i = 0; i < output.size(); i++) output[i] = static_cast<char>('a' + i % 26);
  struct Ring {
    std::string data;
    size_t next = 0;
  } ring{output};
  WrqOutputSource source = {&ring, [](void* c, uint8_t* buffer, uint32_t max) {
                              Ring* r = static_cast<Ring*>(c);
                              // The smallest of the caller's limit, the 255 cap and what is left;
                              // an empty ring therefore returns 0. The explicit size_t is needed
                              // because the three values differ in type.
                              uint32_t n = static_cast<uint32_t>(std::min<size_t>({max, 255, r->data.size() - r->next}));
                              memcpy(buffer, r->data.data() + r->next, n);
                              r->next += n;
                              return n;
                            }};
  std::string got;
  uint8_t buffer[128];
  uint32_t count = 0;
  EXPECT_TRUE(WrqTakeOutput(&source, buffer, sizeof buffer, &count));
  EXPECT_EQ(count, 128u);
  got.append(reinterpret_cast<char*>(buffer), count);
  EXPECT_TRUE(WrqTakeOutput(&source, buffer, sizeof buffer, &count));
  EXPECT_EQ(count, 128u);
  got.append(reinterpret_cast<char*>(buffer), count);
  EXPECT_FALSE(WrqTakeOutput(&source, buffer, sizeof buffer, &count)) << "the channel ran empty";
  EXPECT_EQ(count, 44u);
  got.append(reinterpret_cast<char*>(buffer), count);
  EXPECT_EQ(got, output);
  // Asking again after the end must set count to 0 rather than leave the earlier 44.
  EXPECT_FALSE(WrqTakeOutput(&source, buffer, sizeof buffer, &count));
  EXPECT_EQ(count, 0u);

  // A buffer larger than one read: filled from several.
  ring = Ring{output};
  // One call has to read repeatedly here: 255 bytes, then 45, which still leaves the 512-byte
  // buffer short and so gives false.
  uint8_t large[512];
  EXPECT_FALSE(WrqTakeOutput(&source, large, sizeof large, &count));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(large), count), output);
}

}  // namespace
