#include "core/log/initmsg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "core/platform/platform.h"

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

// A serial line's thread reports a failure while another message is on its
// way to the progress line (or in its step delay): the two are stored one
// after the other, each whole, and never past the buffer.
TEST_F(InitMessages, AMessageFromAnotherThreadMeanwhileIsStoredBesideIt) {
  struct Case {
    const char* what;
    size_t used;  // before the first message
    const char* first;
    const char* second;
    std::string stored;  // the end of the buffer
  } cases[] = {
      {"with room for both", 0, "Opening device Corvan0\n", "COM1: read failed\n",
       "Opening device Corvan0\r\nCOM1: read failed\r\n"},
      {"the first takes the last room", INIT_MESSAGES_SIZE - 8, "abcdef\n", "COM1: read failed\n", "abcdef\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InitMessagesClear();
    *InitMessageSinksOf() = InitMessageSinks{nullptr, nullptr, 0};
    if (c.used) LogInitMessage("%s", std::string(c.used - 2, 'x').c_str());
    ASSERT_EQ(InitMessagesLength(), c.used);
    static const char* second;
    static bool logged;
    second = c.second;
    logged = false;
    InitMessageSinksOf()->progress = [](const char*) {
      if (logged) return;
      logged = true;
      std::thread line([] { LogInitMessage("%s", second); });
      line.join();
    };
    LogInitMessage("%s", c.first);
    EXPECT_TRUE(logged);
    std::string text = InitMessagesText();
    EXPECT_EQ(InitMessagesLength(), text.size());
    EXPECT_LE(text.size(), INIT_MESSAGES_SIZE);
    EXPECT_EQ(text.substr(text.size() - std::min(text.size(), c.stored.size())), c.stored);
  }
}

// The exit path takes the crash log to close it: what is logged afterwards,
// from any thread, stays out of the file and still goes into the buffer.
TEST_F(InitMessages, TheCrashLogTakenAtExitGetsNoMore) {
  TempDir dir;
  std::string path = dir.File("crash.tmp");
  FILE* crash = fopen(path.c_str(), "wb");
  InitMessageSinksOf()->crashLog = crash;
  LogInitMessage("before\n");
  EXPECT_EQ(InitMessagesTakeCrashLog(), crash);
  EXPECT_EQ(InitMessagesTakeCrashLog(), nullptr);
  fclose(crash);
  std::thread line([] { LogInitMessage("COM1: write failed\n"); });
  line.join();
  EXPECT_EQ(TempDir::Read(path), "before\n");
  EXPECT_STREQ(InitMessagesText(), "before\r\nCOM1: write failed\r\n");
}

// Once start-up is over the progress line is gone and the step delay no
// longer applies: later messages are kept and copied, not shown or waited on.
TEST_F(InitMessages, AfterStartUpMessagesAreNeitherShownNorDelayed) {
  static uint32_t slept;
  slept = 0;
  HostPlatform host = *gHost;
  host.SleepMs = [](uint32_t ms) { slept += ms; };
  const HostPlatform* saved = gHost;
  gHost = &host;
  TempDir dir;
  std::string path = dir.File("crash.tmp");
  FILE* crash = fopen(path.c_str(), "wb");
  *InitMessageSinksOf() = InitMessageSinks{crash, Progress, 10};
  LogInitMessage("Completed virtual device setup\n");
  InitMessagesEndStartUp();
  LogInitMessage("COM1: read failed\n");
  gHost = saved;
  EXPECT_EQ(InitMessagesTakeCrashLog(), crash);
  fclose(crash);
  EXPECT_EQ(gShown, std::vector<std::string>{"Completed virtual device setup\n"});
  EXPECT_EQ(slept, 10u);
  EXPECT_EQ(TempDir::Read(path), "Completed virtual device setup\nCOM1: read failed\n");
  EXPECT_STREQ(InitMessagesText(), "Completed virtual device setup\r\nCOM1: read failed\r\n");
}

}  // namespace
