// The pipe terminal's command line: the mode, the switches, the properties
// key, the configuration file and the restart line.
#include "termlink/tlcmdline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/config/cmdline.h"
#include "core/config/settings.h"
#include "core/util/filesearch.h"
#include "termlink/tlstate.h"
#include "testsupport/testing.h"

namespace {

constexpr char PROGRAM[] = "C:\\BIN\\TERMLINK.EXE";
std::string gHelpShown;

// Runs the parser against a fake host with two configuration files, so the results don't depend on
// the real disk. Settings and terminal state are global, hence they are reset both before and
// after each test.
class TermlinkCommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSettings();
    ResetTermlinkState();
    host.programPath = PROGRAM;
    host.files = {"C:\\BIN\\TERMLINK.CNF", "C:\\CFG\\LAB.CNF"};
    gHelpShown.clear();
    // The lambda captures nothing and stores the help in a global, where Refused picks it up after
    // the parse has ended.
    gShowHelpDialog = [](const char* text) { gHelpShown = text; };
  }
  void TearDown() override {
    gShowHelpDialog = nullptr;
    SetSearchVariable("CORVAN");
    ResetSettings();
    ResetTermlinkState();
  }
  // Puts the program path in front as argument 0, as main would receive it. The array is kept in a
  // member and so outlives the call; the strings themselves still belong to the caller.
  void Parse(std::vector<const char*> arguments) {
    arguments_ = arguments;
    arguments_.insert(arguments_.begin(), PROGRAM);
    TermlinkParseCommandLine(static_cast<int>(arguments_.size()), arguments_.data());
  }
  // The help's first line when the arguments end in it ("" for the help
  // without a message).
  std::string Refused(std::vector<const char*> arguments) {
    // The parse is expected to end in a hook call, which ExpectHook catches and returns. The error
    // text is therefore taken from the help shown before it, not from the hook.
    HookCall call = ExpectHook([&] { Parse(arguments); });
    EXPECT_EQ(call.kind, HookCall::FATAL);
    EXPECT_FALSE(call.withMessage) << "the help ends the program without a message";
    EXPECT_NE(gHelpShown.find("Command line: TERMLINK [Commands] [Options]"), std::string::npos);
    // A message stands above the first line of dashes. Help that opens directly with "Command
    // line" has none, even though it contains dashes further down, so it gives "".
    size_t dashes = gHelpShown.find("\n----");
    return dashes == std::string::npos || gHelpShown.rfind("Command line", 0) == 0 ? ""
                                                                                     : gHelpShown.substr(0, dashes);
  }

  FakeHost host;
  std::vector<const char*> arguments_;
};

// Bare names select pipe-name mode. The default file exists on the fake host here too, so a null
// configPath shows that it was not even looked up.
TEST_F(TermlinkCommandLine, PipeNamesReadNoConfigurationAndRestartWithThePathAlone) {
  Parse({"CONA", "CONB"});
  EXPECT_EQ(gTermlink.pipeNameMode, 1u);
  ASSERT_EQ(gTermlink.pipeNameCount, 2);
  EXPECT_STREQ(gTermlink.pipeNames[0], "CONA");
  EXPECT_STREQ(gTermlink.pipeNames[1], "CONB");
  EXPECT_EQ(gSettings.configPath, nullptr);
  EXPECT_STREQ(gSettings.restartCommandLine, "\"C:\\BIN\\TERMLINK.EXE\"");
  EXPECT_STREQ(gSettings.propertiesKey, "Software\\Pellix Data\\TERMLINK");
}

// The three parses follow each other without a reset, so each one must replace the path, key and
// restart line of the one before. The last restart line, for example, no longer holds /Q.
TEST_F(TermlinkCommandLine, SwitchesGiveTheConfigurationTheKeyAndTheRestartLine) {
  Parse({});
  EXPECT_EQ(gTermlink.pipeNameMode, 0u);
  EXPECT_STREQ(gSettings.configPath, "C:\\BIN\\TERMLINK.CNF") << "the default file, found beside the program";

  Parse({"/Q", "/C:OTHER.CNF", "/K:Lab-2.x"});
  EXPECT_EQ(gSettings.quietMode, 1u);
  EXPECT_STREQ(gSettings.configPath, "OTHER.CNF") << "a name not found stays as given";
  EXPECT_STREQ(gSettings.propertiesKey, "Software\\Pellix Data\\TERMLINK\\Lab-2.x");
  EXPECT_STREQ(gSettings.restartCommandLine, "\"C:\\BIN\\TERMLINK.EXE\" \"/Q\" \"/C:OTHER.CNF\" \"/K:Lab-2.x\"");

  // /N sets two things at once: the configuration path and, from the file's base name, the
  // properties key. C:\CFG\LAB.CNF gives the key LAB.
  Parse({"/N:C:\\CFG\\LAB.CNF", "/W:0"});
  EXPECT_STREQ(gSettings.configPath, "C:\\CFG\\LAB.CNF");
  EXPECT_STREQ(gSettings.propertiesKey, "Software\\Pellix Data\\TERMLINK\\LAB");
  EXPECT_STREQ(gSettings.restartCommandLine, "\"C:\\BIN\\TERMLINK.EXE\" \"/N:C:\\CFG\\LAB.CNF\"")
      << "/W is not repeated by a restart";
}

TEST_F(TermlinkCommandLine, BadArgumentsShowTheHelpWithTheirMessage) {
  // These two keys sit on either side of the length limit: 81 characters are refused and 80 are
  // accepted.
  std::string longKey = "/K:" + std::string(81, 'k');
  std::string longestKey = "/K:" + std::string(80, 'k');
  struct Case {
    std::vector<const char*> arguments;
    // Null stands for the overlong key, whose expected message is put together in the loop from
    // longKey. An empty string means help without a message.
    const char* message;
  } cases[] = {
      {{"/Q", "CONA"}, "Invalid command line option: CONA"},
      {{"/X"}, "Invalid command line option: /X"},
      {{"/W:nothex"}, "Invalid command line option: /W:nothex"},
      {{"/D:soon"}, "Invalid command line option: /D:soon"},
      {{"/C"}, "Invalid command line option: /C"},
      {{"/K:A B"}, "Invalid properties key: /K:A B"},
      {{"/K:"}, "Invalid properties key: /K:"},
      {{longKey.c_str()}, nullptr},
      {{"/N:C:\\CFG\\LA*B.CNF"}, "Invalid properties key: /N:C:\\CFG\\LA*B.CNF"},
      {{"/H"}, ""},
      {{"/R"}, ""},
  };
  for (const Case& c : cases) {
    std::string expected = c.message ? c.message : "Invalid properties key: " + longKey;
    EXPECT_EQ(Refused(c.arguments), expected) << c.arguments[0];
  }
  // The accepted key comes after all the refusals, so it also shows that a refused command line
  // doesn't spoil the next parse.
  Parse({longestKey.c_str()});
  EXPECT_STREQ(gSettings.propertiesKey, ("Software\\Pellix Data\\TERMLINK\\" + std::string(80, 'k')).c_str());
}

TEST_F(TermlinkCommandLine, TheHelpNamesTheDefaultFileAndEndsWithTheVersion) {
  Refused({"/H"});
  EXPECT_NE(gHelpShown.find("(Default = TERMLINK.CNF)"), std::string::npos) << gHelpShown;
  EXPECT_NE(gHelpShown.find("/N:<Configuration file>"), std::string::npos);
  // A full line of 75 dashes with both its line breaks, so a shorter or longer run doesn't match.
  std::string dashes = "\n" + std::string(75, '-') + "\n";
  // This has to be an ASSERT: with a shorter help text the subtraction below would wrap around and
  // substr would throw.
  ASSERT_GE(gHelpShown.size(), dashes.size());
  EXPECT_EQ(gHelpShown.substr(gHelpShown.size() - dashes.size()), dashes);
  // The version must directly follow a line of dashes; with the check above, it stands in a block
  // that another such line closes.
  EXPECT_NE(gHelpShown.find(dashes + "Version "), std::string::npos);
}

}  // namespace
