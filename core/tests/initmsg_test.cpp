#include "core/log/initmsg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/testing.h"

namespace {

std::vector<std::string> gShown;
void Progress(const char* text) { gShown.push_back(text); }

class InitMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    InitMessagesClear();
    gShown.clear();
    *InitMessageSinksOf() = InitMessageSinks{nullptr, Progress, 0};
  }
  void TearDown() override { *InitMessageSinksOf() = InitMessageSinks{}; }
};

TEST_F(InitMessages, LineEndsAndCrashLogCopy) {
  TempDir dir;
  std::string path = dir.File("crash.tmp");
  FILE* crash = fopen(path.c_str(), "wb");
  InitMessageSinksOf()->crashLog = crash;
  LogInitMessage("Board %s\n", "Corvan0");
  LogInitMessage("no line end %d", 7);
  fclose(crash);
  InitMessageSinksOf()->crashLog = nullptr;
  EXPECT_STREQ(InitMessagesText(), "Board Corvan0\r\nno line end 7\r\n");
  EXPECT_EQ(InitMessagesLength(), strlen(InitMessagesText()));
  EXPECT_EQ(TempDir::Read(path), "Board Corvan0\nno line end 7");
  ASSERT_EQ(gShown.size(), 2u);
  EXPECT_EQ(gShown[0], "Board Corvan0\n");
}

TEST_F(InitMessages, FullBufferDropsWholeLaterMessages) {
  std::string line(99, 'x');
  while (InitMessagesLength() + 2 < INIT_MESSAGES_SIZE) LogInitMessage("%s\n", line.c_str());
  EXPECT_EQ(InitMessagesLength(), INIT_MESSAGES_SIZE);
  std::string text = InitMessagesText();
  EXPECT_EQ(text.size(), INIT_MESSAGES_SIZE);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");  // the cut message still ends a line
  TempDir dir;
  std::string path = dir.File("crash.tmp");
  FILE* crash = fopen(path.c_str(), "wb");
  InitMessageSinksOf()->crashLog = crash;
  size_t shown = gShown.size();
  LogInitMessage("dropped\n");
  fclose(crash);
  EXPECT_EQ(gShown.size(), shown);
  EXPECT_EQ(InitMessagesLength(), INIT_MESSAGES_SIZE);
  EXPECT_EQ(TempDir::Read(path), "");
}

// Two characters left: a message is still taken, its text cut to nothing
// before its line end, and copied whole to the crash log.
TEST_F(InitMessages, RoomForTheLineEndAloneTakesAnEmptyLine) {
  std::string line(99, 'x');
  while (InitMessagesLength() + 101 <= INIT_MESSAGES_SIZE - 2) LogInitMessage("%s\n", line.c_str());
  LogInitMessage("%s", std::string(INIT_MESSAGES_SIZE - 4 - InitMessagesLength(), 'y').c_str());
  ASSERT_EQ(InitMessagesLength(), INIT_MESSAGES_SIZE - 2);
  TempDir dir;
  std::string path = dir.File("crash.tmp");
  FILE* crash = fopen(path.c_str(), "wb");
  InitMessageSinksOf()->crashLog = crash;
  LogInitMessage("kept\n");
  LogInitMessage("dropped\n");
  fclose(crash);
  EXPECT_EQ(TempDir::Read(path), "kept\n");
  EXPECT_EQ(gShown.back(), "");
  EXPECT_EQ(InitMessagesLength(), INIT_MESSAGES_SIZE);
  std::string text = InitMessagesText();
  EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n");
}

}  // namespace
