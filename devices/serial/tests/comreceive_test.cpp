// A serial port's bytes on their way into the line's input: status records
// (escape 254), a full input channel without and with overrun handling, and
// a bus reset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/serial/comreceive.h"
#include "devices/serial/lineparams.h"
#include "testsupport/testing.h"

namespace {

// The input channel: room for `room` characters.
struct FakeChannel {
  std::string chars, statuses;
  std::vector<uint16_t> modem;
  std::string logged;  // what the bus log would show: "<bytes>" per count record, "!" per literal
  uint32_t room = 1000;

  static FakeChannel* Of(void* context) { return static_cast<FakeChannel*>(context); }
  static ComInput Ops(FakeChannel* channel) {
    return {
        channel,
        [](void* c) { return Of(c)->room; },
        [](void* c, const uint8_t* data, uint32_t count, uint32_t* taken) {
          FakeChannel* f = Of(c);
          uint32_t n = count < f->room ? count : f->room;
          f->chars.append(reinterpret_cast<const char*>(data), n);
          f->statuses.append(n, '\0');
          f->room -= n;
          *taken = n;
          return n < count;
        },
        [](void* c, uint8_t character, uint8_t status, uint32_t* taken) {
          FakeChannel* f = Of(c);
          *taken = f->room ? 1 : 0;
          if (!*taken) return true;
          f->chars += static_cast<char>(character);
          f->statuses += static_cast<char>(status);
          f->room--;
          return false;
        },
        [](void* c, uint16_t status) { Of(c)->modem.push_back(status); },
        [](void* c, const uint8_t* data, uint32_t count, bool literal) {
          Of(c)->logged += literal ? std::string("!") : "<" + std::string(reinterpret_cast<const char*>(data), count) + ">";
        },
    };
  }
};

struct Line {
  FakeChannel channel;
  ComInput ops = FakeChannel::Ops(&channel);
  ComReceiver receiver{};
  std::string read;  // the port's last read

  Line(bool statuses, bool overrun, bool polling = false) {
    receiver.statuses = statuses;
    receiver.overrun = overrun;
    receiver.modemPolling = polling;
  }
  // A read of these bytes completed; true when the next read may start.
  bool Read(const std::string& bytes) {
    read = bytes;
    receiver.buffer = reinterpret_cast<const uint8_t*>(read.data());
    receiver.bytesRead = static_cast<uint32_t>(read.size());
    receiver.processed = 0;
    return ComReceiveProcess(&receiver, &ops);
  }
  // The PDP-11 took input: a held byte goes in, then the rest of the read.
  bool Taken(uint32_t room) {
    channel.room += room;
    ComReceiveRelease(&receiver, &ops);
    return ComReceiveProcess(&receiver, &ops);
  }
};

TEST(ComReceive, StatusRecords) {
  struct Case {
    const char* what;
    std::vector<std::string> reads;
    std::string chars, statuses;
    std::vector<uint16_t> modem;
  } cases[] = {
      {"a doubled escape is one data byte", {Bytes({'A', 254, 0, 'B'})}, Bytes({'A', 254, 'B'}), Bytes({0, 0, 0}), {}},
      {"a character with a parity error", {Bytes({254, 1, 0x04, 'x'})}, "x", Bytes({0x10}), {}},
      {"a break", {Bytes({254, 2, 0x10})}, Bytes({0}), Bytes({0x08}), {}},
      {"modem status", {Bytes({254, 3, 0xB0})}, "", "", {MODEM_CTS | MODEM_DSR | MODEM_DCD}},
      {"an unknown record is dropped whole", {Bytes({254, 7, 'z'})}, "z", Bytes({0}), {}},
      {"a record split across reads", {Bytes({'a', 254}), Bytes({1, 0x04, 'x'})}, "ax", Bytes({0, 0x10}), {}},
      {"a record split after its status", {Bytes({254, 1, 0x0A}), Bytes({'y'})}, "y", Bytes({0x60}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Line line(true, false);
    for (const std::string& read : c.reads) EXPECT_TRUE(line.Read(read));
    EXPECT_EQ(line.channel.chars, c.chars);
    EXPECT_EQ(line.channel.statuses, c.statuses);
    EXPECT_EQ(line.channel.modem, c.modem);
  }
}

TEST(ComReceive, WithoutStatusesTheEscapeIsData) {
  Line line(false, false);
  EXPECT_TRUE(line.Read(Bytes({254, 3, 0xB0})));
  EXPECT_EQ(line.channel.chars, Bytes({254, 3, 0xB0}));
  EXPECT_TRUE(line.channel.modem.empty());
}

// Every offer to the input is logged with what it took, an offer that the
// full channel refused as an empty record.
TEST(ComReceive, TheBusLogShowsWhatWentIn) {
  struct Case {
    uint32_t room;
    const char *whileFull, *afterwards;
  } cases[] = {
      {3, "<ab>!<>", "<ab>!<><cd>"},  // the data after the escaped byte waits
      {2, "<ab><>", "<ab><>!<cd>"},   // the escaped byte waits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.room);
    Line line(true, false);
    line.channel.room = c.room;
    EXPECT_FALSE(line.Read(Bytes({'a', 'b', 254, 0, 'c', 'd'})));
    EXPECT_EQ(line.channel.logged, c.whileFull);
    EXPECT_TRUE(line.Taken(4));
    EXPECT_EQ(line.channel.logged, c.afterwards);
    EXPECT_EQ(line.channel.chars, Bytes({'a', 'b', 254, 'c', 'd'}));
  }
}

TEST(ComReceive, PolledModemStatusKeepsItsRingIndicator) {
  Line line(true, false, true);
  line.receiver.lastModem = MODEM_RI;
  // The record's RI is ignored, its other lines count; an unchanged status is not reported again.
  EXPECT_TRUE(line.Read(Bytes({254, 3, 0x50, 254, 3, 0x10, 254, 3, 0x00})));
  EXPECT_EQ(line.channel.modem, (std::vector<uint16_t>{MODEM_CTS | MODEM_RI, MODEM_RI}));
}

TEST(ComReceive, AFullChannelHoldsReceptionWithoutOverrun) {
  Line line(true, false);
  line.channel.room = 2;
  EXPECT_FALSE(line.Read(Bytes({'a', 'b', 'c', 254, 1, 0x08, 'd', 'e'}))) << "no new read while bytes wait";
  EXPECT_EQ(line.channel.chars, "ab");
  EXPECT_FALSE(line.Taken(1));
  EXPECT_EQ(line.channel.chars, "abc") << "the waiting bytes go first";
  EXPECT_TRUE(line.Taken(10));
  EXPECT_EQ(line.channel.chars, "abcde");
  EXPECT_EQ(line.channel.statuses, Bytes({0, 0, 0, 0x20, 0}));
}

TEST(ComReceive, OverrunLosesBytesAndFlagsTheLastKept) {
  // 10 bytes, 4 free: 3 go in, then the tenth with the overrun flag.
  Line line(false, true);
  line.channel.room = 4;
  EXPECT_TRUE(line.Read("0123456789")) << "reception goes on";
  EXPECT_EQ(line.channel.chars, "0129");
  EXPECT_EQ(line.channel.statuses, Bytes({0, 0, 0, RECEIVE_STATUS_OVERRUN}));

  // Full: the last byte is held, and goes in with the flag once there is room.
  EXPECT_TRUE(line.Read("xyz"));
  EXPECT_EQ(line.channel.chars, "0129");
  EXPECT_TRUE(line.Taken(5));
  EXPECT_EQ(line.channel.chars, "0129z");
  EXPECT_EQ(line.channel.statuses.back(), RECEIVE_STATUS_OVERRUN);

  // A byte held while more comes: the newest is kept, flagged.
  line.channel.room = 0;
  EXPECT_TRUE(line.Read("p"));
  line.channel.room = 10;
  EXPECT_TRUE(line.Read("qr"));
  EXPECT_EQ(line.channel.chars, "0129zqr");
  EXPECT_EQ(line.channel.statuses.substr(5), Bytes({0, RECEIVE_STATUS_OVERRUN}));
  EXPECT_TRUE(line.Read("st"));
  EXPECT_EQ(line.channel.chars, "0129zqrst") << "with room and nothing held, bytes go in plain";
  EXPECT_EQ(line.channel.statuses.substr(7), Bytes({0, 0}));
}

TEST(ComReceive, ABusResetDropsWhatWaits) {
  Line line(false, false);
  line.channel.room = 1;
  EXPECT_FALSE(line.Read("abc"));
  ComReceiveReset(&line.receiver);
  EXPECT_TRUE(line.Taken(10)) << "nothing is left to wait for";
  EXPECT_EQ(line.channel.chars, "a");

  Line overrun(false, true);
  overrun.channel.room = 0;
  EXPECT_TRUE(overrun.Read("x"));
  ComReceiveReset(&overrun.receiver);
  EXPECT_TRUE(overrun.Taken(10));
  EXPECT_EQ(overrun.channel.chars, "") << "the held byte is gone";
}

}  // namespace
