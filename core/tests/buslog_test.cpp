/*
 * Writes records and text to a bus log in a temporary folder, closes the log and compares the
 * bytes of the file. The open log and its size limit are state behind free functions that outlives
 * a single test, so the fixture resets both after each one.
 */
#include "core/log/buslog.h"

#include <gtest/gtest.h>

#include <string>

#include "testsupport/testing.h"

namespace {

class BusLog : public ::testing::Test {
 protected:
  // A limit of 100 left behind would make the 585-byte text log wrap, and a failed ASSERT leaves
  // its test with the log still open.
  void TearDown() override {
    BusLogClose();
    BusLogSetLimit(0);
  }
  TempDir dir;
};

TEST_F(BusLog, WrapsBeforeAWriteThatWouldPassTheLimit) {
  std::string path = dir.File("bus.log");
  ASSERT_TRUE(BusLogOpen(path.c_str()));
  BusLogSetLimit(2048);
  std::string first(2000, 'a'), second(100, 'b');
  BusLogWrite(first.data(), first.size());
  // 2000 + 100 passes 2048, so this write goes whole to the start of the file and is not split at
  // the limit.
  BusLogWrite(second.data(), second.size());
  BusLogClose();
  // Newest data from the start, the end marker, then what is left of the old lap.
  std::string expected = second + "\r\n-->End of log data<--\r\n" + std::string(2000 - 100 - 25, 'a');
  EXPECT_EQ(TempDir::Read(path), expected);
}

TEST_F(BusLog, RecordsStayWholeAcrossWraps) {
  std::string path = dir.File("records.log");
  ASSERT_TRUE(BusLogOpen(path.c_str()));
  BusLogSetLimit(100);
  uint8_t packet[BUS_LOG_PACKET_SIZE];
  for (int i = 0; i < 7; i++) {
    for (size_t j = 0; j < sizeof packet; j++) packet[j] = static_cast<uint8_t>(i);
    // Two bytes precede the packet: 0 for a request, then the low byte of the number, so 0x106
    // leaves 6 in data[1].
    BusLogBlockRequest(packet, 0x100 + static_cast<unsigned>(i));
  }
  BusLogClose();
  std::string data = TempDir::Read(path);
  // 7 records of 30 bytes with room for 3 per lap: the last lap holds records 6.
  ASSERT_GE(data.size(), 30u);
  EXPECT_EQ(data[0], 0);
  EXPECT_EQ(static_cast<uint8_t>(data[1]), 6);
  for (size_t j = 2; j < 30; j++) EXPECT_EQ(data[j], 6);
  EXPECT_EQ(data.substr(30, 4), "\r\n--");
}

TEST_F(BusLog, NoMarkerWithoutWrapAndTextForms) {
  std::string path = dir.File("text.log");
  ASSERT_TRUE(BusLogOpen(path.c_str()));
  BusLogHex16("ABCD", 0x1F);
  BusLogHex8(nullptr, 0xA);
  // The label is cut to 25 characters; the null label above adds nothing, and of the 600
  // characters below 512 are kept.
  BusLogHex32("a-label-longer-than-twenty-five", 0xDEADBEEF);
  std::string longText(600, 'z');
  BusLogPrintf("%s", longText.c_str());
  uint8_t packet[BUS_LOG_PACKET_SIZE] = {1, 2, 3};
  BusLogBlockResult(packet, 3);
  BusLogClose();
  std::string expected = "ABCD001F0Aa-label-longer-than-twentDEADBEEF" + std::string(512, 'z');
  std::string data = TempDir::Read(path);
  ASSERT_EQ(data.size(), expected.size() + 30);
  EXPECT_EQ(data.substr(0, expected.size()), expected);
  EXPECT_EQ(data[expected.size()], 2);
  EXPECT_EQ(data[expected.size() + 1], 3);
  EXPECT_EQ(data[expected.size() + 2], 1);
}

TEST_F(BusLog, OpenFailureAndWritesWithoutLog) {
  EXPECT_FALSE(BusLogOpen(dir.File("no/such/folder/x.log").c_str()));
  EXPECT_FALSE(BusLogIsOpen());
  BusLogWrite("x", 1);  // nothing open: nothing happens
}

}  // namespace
