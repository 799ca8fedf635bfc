/*
 * Runs argument lists through ParseCommandLine and ShowHelpAndExit and checks what lands in
 * gSettings, gClock and the help text. The fixture fakes the host's files and points
 * gShowHelpDialog at a lambda that copies the text to gHelpShown, so a refused command line can be
 * read back after the exit hook has fired. Settings and clock state are global, so the fixture
 * resets them before and after a test, and several tests reset the settings again between parses.
 * ParseSwitch is tested without the fixture, since its result goes to a CommandSwitch.
 */
#include "core/config/cmdline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/clock/clock.h"
#include "core/config/settings.h"
#include "core/util/timing.h"
#include "core/util/version.h"
#include "testsupport/testing.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

// At namespace scope because the dialog lambda captures nothing and has no other place to leave
// the text.
std::string gHelpShown;

class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSettings();
    ResetClockState();
    // The same path that Parse puts in front as argument 0.
    host.programPath = "C:\\BIN\\CORVAN.EXE";
    // lab.cnf exists beside the program and, in another directory, as LAB.CNF, so a bare name and
    // a full path lead to different results.
    host.files = {"C:\\BIN\\CORVAN.CNF", "C:\\BIN\\lab.cnf", "D:\\CFG\\LAB.CNF"};
    gHelpShown.clear();
    gShowHelpDialog = [](const char* text) { gHelpShown = text; };
  }
  // Debug mode is switched off on its own because /D turns on the state behind DebugMode() as well
  // as the setting.
  void TearDown() override {
    gShowHelpDialog = nullptr;
    SetDebugMode(false);
    ResetSettings();
    ResetClockState();
  }
  // Takes the vector by value so that the program path can be inserted as argument 0. No null
  // entry follows the last argument, so the parser has to go by the count.
  void Parse(std::vector<const char*> arguments) {
    arguments.insert(arguments.begin(), "C:\\BIN\\CORVAN.EXE");
    ParseCommandLine(static_cast<int>(arguments.size()), arguments.data());
  }
  // The message line above the help text ("" for help without one).
  std::string Refused(std::vector<const char*> arguments) {
    HookCall call = ExpectHook([&] { Parse(arguments); });
    EXPECT_EQ(call.kind, HookCall::FATAL);
    // The reason is in the help text, so the exit itself carries no message.
    EXPECT_FALSE(call.withMessage);
    size_t rule = gHelpShown.find("\n---");
    // For "Invalid command line option: /X\n---..." the cut at the newline before the rule leaves
    // just the first line. Plain help also holds a rule, further down, so it is told apart by its
    // beginning; otherwise its whole body would come back as a message.
    return rule == std::string::npos || gHelpShown.rfind("Command line:", 0) == 0 ? "" : gHelpShown.substr(0, rule);
  }
  FakeHost host;
};

TEST_F(CommandLine, ConfigurationFileSwitchForms) {
  // Slash or dash, either case, an optional colon, and the value placed before the switch must all
  // give the same path. The reset in each round keeps a path from the round before from passing.
  for (const char* argument : {"/c:lab.cnf", "-C:lab.cnf", "/Clab.cnf", "lab.cnf/C", "lab.cnf/c"}) {
    ResetSettings();
    Parse({argument});
    EXPECT_STREQ(gSettings.configPath, "C:\\BIN\\lab.cnf") << argument;
    EXPECT_STREQ(gSettings.propertiesKey, "Software\\Pellix Data\\Corvan") << argument;
  }
  ResetSettings();
  // With no switch the configuration name comes from the program's own: CORVAN.EXE gives
  // CORVAN.CNF in the same directory.
  Parse({});
  EXPECT_STREQ(gSettings.configPath, "C:\\BIN\\CORVAN.CNF");
  EXPECT_STREQ(gSettings.programPath, "C:\\BIN\\CORVAN.EXE");
  EXPECT_STREQ(gSettings.programBaseName, "CORVAN");
}

TEST_F(CommandLine, NamedConfigurationSetsThePropertiesSubkey) {
  Parse({"/N:D:\\CFG\\LAB.CNF"});
  EXPECT_STREQ(gSettings.configPath, "D:\\CFG\\LAB.CNF");
  // The subkey is the file name without drive, directories and extension.
  EXPECT_STREQ(gSettings.propertiesKey, "Software\\Pellix Data\\Corvan\\LAB");
  ResetSettings();
  Parse({"/K:Lab.2@home-~_+!#$%^&"});
  EXPECT_STREQ(gSettings.propertiesKey, "Software\\Pellix Data\\Corvan\\Lab.2@home-~_+!#$%^&");
  ResetSettings();
  // 80 characters is the longest key accepted; InvalidArguments refuses 81.
  std::string longest = "/K:" + std::string(80, 'k');
  Parse({longest.c_str()});
  EXPECT_EQ(std::string(gSettings.propertiesKey), "Software\\Pellix Data\\Corvan\\" + std::string(80, 'k'));
}

TEST_F(CommandLine, Switches) {
  // A repeated switch overwrites the earlier one, so the second /B wins.
  Parse({"/B:First", "/b:Second", "/J:image.j11", "/Q", "/A", "/D"});
  EXPECT_STREQ(gSettings.boardName, "Second");
  EXPECT_STREQ(gSettings.j11File, "image.j11");
  EXPECT_EQ(gSettings.quietMode, 1u);
  EXPECT_EQ(gSettings.pauseOnAutoShutdown, 1u);
  EXPECT_EQ(gSettings.debugMode, 1u);
  EXPECT_TRUE(DebugMode());
  EXPECT_FALSE(gClock.serviceMode);
  char service[32];
  // Written in hex from the constant itself, so the test follows a change of its value.
  snprintf(service, sizeof service, "/V:%X", static_cast<unsigned>(CORVAN_SERVICE_ACCESS));
  Parse({service});
  EXPECT_TRUE(gClock.serviceMode);
}

TEST_F(CommandLine, InvalidArguments) {
  const char* invalid = "Invalid command line option: %s";
  const char* badKey = "Invalid properties key: %s";
  std::string tooLong = "/K:" + std::string(81, 'k');
  // Refused for its key, not as an option: the subkey would be "MY LAB", and a key may not hold a
  // blank.
  std::string blank = "/N:D:\\CFG\\MY LAB.CNF";
  struct Case {
    const char* argument;
    const char* format;
  };
  const Case cases[] = {
      {"lab.cnf", invalid}, {"/X", invalid},     {"/Z:1", invalid},      {"/1", invalid},
      {"/E", invalid},      {"/V", invalid},     {"/V:12345678", invalid}, {"/V:xyz", invalid},
      {"/W:xyz", invalid},  {"/W", invalid},     {"/C", invalid},        {"/C:", invalid},
      {"/B", invalid},      {"/J:", invalid},    {"/K:", badKey},        {"/K", badKey},
      {"/K:a b", badKey},   {tooLong.c_str(), badKey}, {blank.c_str(), badKey}, {"/K:a\\b", badKey},
      {"/N:", badKey},      {"/N", badKey},
  };
  for (const Case& c : cases) {
    ResetSettings();
    char expected[200];
    snprintf(expected, sizeof expected, c.format, c.argument);
    // The valid /Q comes first, so the message has to name the argument at fault and not simply
    // the first one.
    EXPECT_EQ(Refused({"/Q", c.argument}), expected) << c.argument;
  }
  for (const char* help : {"/H", "/r", "-h"}) EXPECT_EQ(Refused({help}), "") << help;
}

TEST_F(CommandLine, RestartCommandLineKeepsAllButW) {
  Parse({"/C:lab.cnf", "/B:X", "/W:12345678", "/Q", "-K:key"});
  // Arguments stay in order and as typed, dash included, each in its own quotation marks.
  EXPECT_STREQ(gSettings.restartCommandLine,
               "\"C:\\BIN\\CORVAN.EXE\" \"/C:lab.cnf\" \"/B:X\" \"/Q\" \"-K:key\"");
}

TEST_F(CommandLine, HelpText) {
  // Fills in the program path and base name before the help text is asked for.
  Parse({});
  HookCall call = ExpectHook([] { ShowHelpAndExit("Invalid command line option: %s", "/X"); });
  EXPECT_FALSE(call.withMessage);
  std::string rule(75, '-');
  // The two indents are the columns of the layout: options start at column 9, descriptions at 35.
  // "Options: " is 9 characters, "/C:<Configuration file>" 23 and " = " 3, which makes 35.
  std::string c35(35, ' '), c9(9, ' ');
  std::string expected = "Invalid command line option: /X\n" + rule + "\n" +
                         "Command line: CORVAN [Commands] [Options]\n\n"
                         "Command: /H                      = Print this Help text.\n" +
                         c35 + "Do not configure or start Corvan.\n" +
                         "Options: /C:<Configuration file> = Specify the configuration file to parse.\n" + c35 +
                         "(Default = CORVAN.CNF)\n" + c9 +
                         "/K:<Properties Key>     = Specify the registry subkey to use for\n" + c35 +
                         "getting and saving Corvan 'Properties'.\n" + c35 + "(Default = none)\n" + c9 +
                         "/N:<Configuration file> = Specify both the configuration file to\n" + c35 +
                         "parse and the registry subkey to use for\n" + c35 +
                         "getting and saving Corvan 'Properties'.\n" + c35 +
                         "The registry subkey that will be used is\n" + c35 +
                         "the given configuration filename without\n" + c35 + "drive, directories or extension).\n" +
                         c35 + "(Default = none)\n" + c9 + "/J:<J11 memory image>   = Specify the PDP-11 memory image file\n" +
                         c35 + "to use to initialize memory.\n" + c35 + "(Default = CORVAN.J11)\n" + c9 +
                         "/B:<board name>         = Specify the board name\n" + c35 + "(Default = Corvan0)\n" + c9 +
                         "/A                      = Pause before exit on Auto-shutdown.\n\n" + rule + "\n\n" +
                         ProgramVersionText() + "\n\n" + ProgramBuildText();
  EXPECT_EQ(gHelpShown, expected);
  ExpectHook([] { ShowHelpAndExit(nullptr); });
  // Without a format, the message and the first rule are left out. The search is case-sensitive,
  // so "command line" inside the message does not match.
  EXPECT_EQ(gHelpShown, expected.substr(expected.find("Command line:")));
}

TEST(ParseSwitch, Forms) {
  struct Case {
    const char* argument;
    bool keepCase;
    bool ok;
    char letter;
    const char* value;  // null: none
  };
  // A leading slash or dash is tried first, so "/C/" is switch C with the value "/". Otherwise the
  // switch is the last character, after a slash, and the text before it is the value, as in
  // "abc/x". Only one colon is dropped: "/c::x" leaves ":x".
  const Case cases[] = {
      {"/c:x", false, true, 'C', "x"},     {"-c", true, true, 'c', nullptr},  {"/C017", false, true, 'C', "017"},
      {"/c::x", false, true, 'C', ":x"},   {"/7:a", false, true, '7', "a"},   {"abc/x", false, true, 'X', "abc"},
      {"a:b/Q", true, true, 'Q', "a:b"},   {"ab", false, false, 0, nullptr},  {"/", false, false, 0, nullptr},
      {"x/", false, false, 0, nullptr},    {"/:", false, false, 0, nullptr}, {"/C/", false, true, 'C', "/"},
      {"", false, false, 0, nullptr},      {"ab/.", false, false, 0, nullptr},
  };
  for (const Case& c : cases) {
    CommandSwitch sw;
    EXPECT_EQ(ParseSwitch(c.argument, &sw, c.keepCase), c.ok) << c.argument;
    // Checked for refused arguments too: they leave letter 0 and a null value.
    EXPECT_EQ(sw.letter, c.letter) << c.argument;
    if (c.value) {
      EXPECT_STREQ(sw.value, c.value) << c.argument;
    } else {
      EXPECT_EQ(sw.value, nullptr) << c.argument;
    }
    ReleaseSwitch(&sw);
  }
  CommandSwitch sw;
  // The digits are read in each radix side by side: 017 is 15 in octal, 17 in decimal and 23 in
  // hex.
  ASSERT_TRUE(ParseSwitch("/N:017", &sw, false));
  EXPECT_TRUE(sw.octalOk && sw.decimalOk && sw.hexOk && sw.numberOk);
  EXPECT_EQ(sw.octal, 15u);
  EXPECT_EQ(sw.decimal, 17u);
  EXPECT_EQ(sw.hex, 0x17u);
  EXPECT_EQ(sw.number, 15u);  // a leading 0 is octal
  // The f rules out octal and decimal, and the general number fails too, since nothing marks the
  // value as hex.
  ASSERT_TRUE(ParseSwitch("/N:1f", &sw, false));
  EXPECT_FALSE(sw.octalOk || sw.decimalOk || sw.numberOk);
  EXPECT_TRUE(sw.hexOk);
  // The same struct still had hexOk set from the parse before, so a switch without a value must
  // clear the flags.
  ASSERT_TRUE(ParseSwitch("/N", &sw, false));
  EXPECT_FALSE(sw.octalOk || sw.decimalOk || sw.hexOk || sw.numberOk);
}

// /W with a handle that names nothing: the wait fails, nothing is closed,
// start-up goes on.
TEST_F(CommandLine, PreviousInstanceHandleThatNamesNothing) {
  Parse({"/W:7FFFFFF0", "/Q"});
  // /Q stands after /W, so its effect shows that parsing went on past the failed wait.
  EXPECT_EQ(gSettings.quietMode, 1u);
}

#if defined(_WIN32)
// The previous instance has ended: the handle is closed after the wait.
TEST_F(CommandLine, PreviousInstanceHandleIsClosed) {
  // A manual-reset event created signalled: a wait on it returns at once, as it would on a process
  // that has ended.
  HANDLE ended = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  char argument[40];
  // /W takes the handle's value as hex digits.
  snprintf(argument, sizeof argument, "/W:%llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(ended)));
  Parse({argument});
  DWORD flags;
  // The query fails on a closed handle, which is the proof here; the test must therefore not close
  // the handle itself.
  EXPECT_FALSE(GetHandleInformation(ended, &flags));
}
#endif

}  // namespace
