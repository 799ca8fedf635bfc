// The pipe terminal's settings: the Server prefix, pipe paths, the log-in's
// server name, the NT-only settings and the Password kept out of sight.
#include "termlink/tlsettings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/config/reader.h"
#include "core/config/settings.h"
#include "core/util/memory.h"
#include "termlink/tlstate.h"
#include "testsupport/testing.h"

namespace {

// The message of a hook call: a reader's report ends with it, after the
// line (which the two keywords make differ).
std::string Message(const HookCall& call) {
  std::string text = call.message;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text.substr(text.rfind('\n') + 1);
}

std::string Take(char* text) {
  std::string s = text ? text : "(null)";
  FreeMemory(text);
  return s;
}

TEST(TermlinkServer, EveryFormOfTheServerGivesItsPipePrefix) {
  struct Case {
    const char* value;
    const char* prefix;
  } cases[] = {
      {"HOST", "\\\\HOST\\pipe\\"},
      {"\\\\HOST\\", "\\\\HOST\\pipe\\"},
      {"\\\\HOST\\pipe", "\\\\HOST\\pipe\\"},
      {"\\\\HOST\\PIPE\\", "\\\\HOST\\PIPE\\"},
      {"\\\\HOST\\share", "\\\\HOST\\share\\pipe\\"},
      {"H", "\\\\H\\pipe\\"},
      // A server named "pipe" is a server, not the pipe folder.
      {"pipe", "\\\\pipe\\pipe\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(Take(ServerPipePrefix(c.value)), c.prefix) << c.value;
}

TEST(TermlinkServer, PipePathsAndTheServerToLogOnTo) {
  EXPECT_EQ(Take(MakePipePath("\\\\HOST\\pipe\\", "X")), "\\\\HOST\\pipe\\X");
  EXPECT_EQ(Take(MakePipePath("\\\\HOST\\pipe\\", "\\\\OTHER\\pipe\\Y")), "\\\\OTHER\\pipe\\Y")
      << "a full path ignores the prefix";
  EXPECT_EQ(Take(MakePipePath(LOCAL_PIPE_PREFIX, "CONA")), "\\\\.\\pipe\\CONA");
  EXPECT_EQ(Take(PipeServerName("\\\\HOST\\pipe\\")), "\\\\HOST");
  EXPECT_EQ(Take(PipeServerName(LOCAL_PIPE_PREFIX)), "\\\\.");
}

// The lines as an error report gets them, through the filter with a reader
// set up as the settings pass's.
TEST(TermlinkPassword, ALineShowsMaskedWhenTheReaderTakesItForThePassword) {
  struct Case {
    const char* line;
    const char* shown;
  } cases[] = {
      {"Password = secret\n", "Password = ******\n"},
      {"  PASSWORD=a=b c ; note\n", "  PASSWORD=*** * * ****\n"},
      {"Password secret", "Password ******"},
      {"Password =secret", "Password =******"},
      {"Password secret=x", "Password ********"},
      {"Password", "Password"},
      // However the keyword is written, the reader takes it as the first
      // token of the line.
      {"\rPassword = secret\n", "\rPassword = ******\n"},
      {"\"Password\" = \"secret2", "\"Password\" = ********"},
      {"'Password' = hunter22", "'Password' = ********"},
      {"\"Pass\\167ord\" = hunter22", "\"Pass\\167ord\" = ********"},
      {"Pass\"word\" = hunter22", "Pass\"word\" = ********"},
      {"Password/x = secret", "Password** * ******"},
      // The keyword run together with the value.
      {"\"Password=secret\"", "*****************"},
      {"Password:secret", "Password*******"},
      {"\"Password = secret \"more", "********* * ****** *****"},
      // A keyword that cannot be read, but that may be the password's.
      {"\"Password = secret", "********* * ******"},
      {"'Pass", "*****"},
      {"\"Pass\\word\" = secret", "*********** * ******"},
      // Other lines stay as they are.
      {"'Title = secret", "'Title = secret"},
      {"Passwords = open", "Passwords = open"},
      {"\"Pass word\" = open", "\"Pass word\" = open"},
      {"User = secret", "User = secret"},
      {"CON /UNITNAME:Password = LINE", "CON /UNITNAME:Password = LINE"},
      {"; Password = old", "; Password = old"},
  };
  TempDir dir;
  ConfigReader* reader = nullptr;
  ConfigReaderAlloc(&reader);
  reader->commentChar = ';';
  reader->isTokenBreak = IsOptionBreak;
  ASSERT_TRUE(ConfigOpen(reader, dir.Write("EMPTY.CNF", "").c_str()));
  for (const Case& c : cases) {
    char line[CONFIG_LINE_SIZE];
    strcpy(line, c.line);
    MaskPasswordLine(reader, line);
    EXPECT_STREQ(line, c.shown) << c.line;
  }
  ConfigReaderFree(&reader);
}

class TermlinkSettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSettings();
    ResetTermlinkState();
    gTermlink.windowsNt = 1;
  }
  void TearDown() override {
    ResetSettings();
    ResetTermlinkState();
  }
  void Run(const std::string& text) {
    FreeMemory(gSettings.configPath);
    gSettings.configPath = DuplicateString(dir_.Write("TERMLINK.CNF", text).c_str());
    TermlinkSettingsPass(CONFIG_PASS_1, [] { ADD_FAILURE() << "a CON line read in pass 1"; });
  }
  TempDir dir_;
};

TEST_F(TermlinkSettingsFile, TheTenSettingsLandWhereTheWindowsReadThem) {
  Run("QuietMode = Yes\nPriorityClass = HIGH\nServer = LABHOST\nTitle = Lab  consoles\n"
      "EditCommand = Textwell %%s\nSplashGraphic = LAB.BMP\nSplashBorder = Off\nPasteDelays = 5 50\n"
      "User = operator\nPassword = \"two words\"\n");
  EXPECT_EQ(gSettings.quietMode, 1u);
  EXPECT_EQ(gSettings.priorityClass, PRIORITY_HIGH);
  EXPECT_STREQ(gTermlink.pipePrefix, "\\\\LABHOST\\pipe\\");
  EXPECT_STREQ(gSettings.title, "Lab  consoles");
  EXPECT_STREQ(gSettings.editCommand, "Textwell %s");
  EXPECT_STREQ(gSettings.splashGraphic, "LAB.BMP");
  EXPECT_EQ(gSettings.splashBorder, 0u);
  EXPECT_EQ(gSettings.pasteDelays[0], 5u);
  EXPECT_EQ(gSettings.pasteDelays[1], 50u);
  EXPECT_STREQ(gTermlink.user, "operator");
  EXPECT_STREQ(gTermlink.password, "two words");
  WipePassword();
  EXPECT_EQ(gTermlink.password, nullptr);
}

// The Password line is read as every setting's line is: each shape of line
// after the keyword that the reader takes for Title it takes for Password,
// with the same value (a remark ends it), and what it refuses for one it
// refuses for the other with the same message.
TEST_F(TermlinkSettingsFile, APasswordLineReadsAsATitleLineDoes) {
  struct Case {
    const char* shape;  // the line after its keyword
    const char* value;  // null: refused
  } cases[] = {
      {" = abc", "abc"},
      {" = abc ; a remark", "abc"},
      {" = abc;x", "abc"},
      {" = abc\t;\tremark", "abc"},
      {" = abc ;", "abc"},
      {" = abc;", "abc"},
      {" = abc def ; x", "abc def"},
      {" = \"two words\"", "two words"},
      {" = \"two words\" ; x", "two words"},
      {" = \"two words\";x", "two words"},
      {" = \"a;b\" ; x", "a;b"},
      {" = 'a;b';x", "a;b"},
      {" = abc ; \"an open quote in a remark", "abc"},
      {" = \"abc ; x", nullptr},
      {" abc ; x", nullptr},
      {" = ; x", nullptr},
      {"=abc;x", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    std::string title, titleError;
    try {
      Run(std::string("Title") + c.shape + "\n");
      title = gSettings.title ? gSettings.title : "(none)";
    } catch (const HookCall& call) {
      titleError = Message(call);
    }
    ResetSettings();
    ResetTermlinkState();
    gTermlink.windowsNt = 1;
    std::string password, passwordError;
    try {
      Run(std::string("Password") + c.shape + "\n");
      password = gTermlink.password ? gTermlink.password : "(none)";
    } catch (const HookCall& call) {
      passwordError = Message(call);
    }
    EXPECT_EQ(passwordError, titleError);
    EXPECT_EQ(password, title);
    if (c.value) {
      EXPECT_EQ(password, c.value);
    } else {
      EXPECT_NE(passwordError, "");
    }
  }
}

TEST_F(TermlinkSettingsFile, UserAndPasswordNeedWindowsNt) {
  gTermlink.windowsNt = 0;
  for (const char* line : {"User = operator\n", "Password = x\n"}) {
    HookCall call = ExpectHook([&] { Run(line); });
    EXPECT_EQ(call.kind, HookCall::CONFIG);
    EXPECT_EQ(call.message, "This option is only available under Windows/NT") << line;
  }
}

TEST_F(TermlinkSettingsFile, AnErrorOnThePasswordLineShowsItMasked) {
  ConfigSetReportLineFilter(MaskPasswordLine);
  ConfigReader* reader = nullptr;
  ConfigReaderAlloc(&reader);
  reader->commentChar = ';';
  ASSERT_TRUE(ConfigOpen(reader, dir_.Write("BAD.CNF", "Password hunter2\n").c_str()));
  ASSERT_TRUE(ConfigReadLine(reader));
  ASSERT_TRUE(ConfigNextToken(reader));
  ASSERT_TRUE(ConfigNextToken(reader));
  HookCall call = ExpectHook([&] { ConfigReportError(reader, "Expected ="); });
  ConfigSetReportLineFilter(nullptr);
  ConfigReaderFree(&reader);
  EXPECT_EQ(call.message.find("hunter2"), std::string::npos) << call.message;
  EXPECT_NE(call.message.find("Password *******"), std::string::npos) << call.message;
}

// Each way of writing the keyword that the reader takes as Password sets
// the password; with an error later on its line, the report names the line
// and shows no character of the value.
TEST_F(TermlinkSettingsFile, EverySpellingOfTheKeywordSetsThePasswordAndAnErrorShowsItMasked) {
  struct Case {
    const char* what;
    std::string before;  // the file up to the keyword
    const char* keyword;
    unsigned line;       // of the keyword
  } cases[] = {
      {"plain", "", "Password", 1},
      {"after the byte-order mark of a UTF-8 file", "\xEF\xBB\xBF", "Password", 1},
      {"quoted", "Title = x\n", "\"Password\"", 2},
      {"between apostrophes", "", "'Password'", 1},
      {"with an escaped letter", "", "\"Pass\\167ord\"", 1},
      {"after the carriage return of LF CR line ends", "Title = x\n\r", "Password", 2},
      {"in capitals after blanks", "\t ", "PASSWORD", 1},
  };
  ConfigSetReportLineFilter(MaskPasswordLine);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Run(c.before + c.keyword + " = hunterqz\n");
    EXPECT_STREQ(gTermlink.password, "hunterqz");
    ResetTermlinkState();
    gTermlink.windowsNt = 1;

    HookCall call = ExpectHook([&] { Run(c.before + c.keyword + " = hunterqz \"open\n"); });
    EXPECT_EQ(call.kind, HookCall::FATAL) << call.message;
    EXPECT_NE(call.message.find("Error in line " + std::to_string(c.line) + " of"), std::string::npos)
        << call.message;
    EXPECT_NE(call.message.find("Unmatched quotation marks"), std::string::npos) << call.message;
    // Letters, not digits: the report names the file, whose folder has a
    // random number in its name.
    for (const char* piece : {"hunter", "qz", "open"}) {
      EXPECT_EQ(call.message.find(piece), std::string::npos) << call.message;
    }
  }
  ConfigSetReportLineFilter(nullptr);
}

}  // namespace
