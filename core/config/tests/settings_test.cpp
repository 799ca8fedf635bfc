/*
 * Each test writes a small configuration text to a temporary folder, runs the configuration passes
 * over it and checks what they leave in the globals gSettings and gClock and in the start-up
 * message sinks. For bad input, ExpectHook captures the error and the test compares its exact
 * text. The passes depend on their order: pass 1, the board identity and general crystal defaults,
 * pass 2, the defaults of the board kind, then pass 3. Because the globals outlive a test, the
 * fixture resets them on both sides, and most tests that loop over cases reset what they need
 * before each case.
 */
#include "core/config/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/clock/clock.h"
#include "core/config/cmdline.h"
#include "core/config/reader.h"
#include "core/log/initmsg.h"
#include "core/util/memory.h"
#include "testsupport/testing.h"

namespace {

// Monday, 9 March 2026, 14:05:07.
struct tm StartTime() {
  // The year counts from 1900 and the month from 0, so 126 and 2 mean March 2026. The day of the
  // year also counts from 0: 31 + 28 + 8 = 67, which a date field prints as 068.
  struct tm t {};
  t.tm_year = 126;
  t.tm_mon = 2;
  t.tm_mday = 9;
  t.tm_hour = 14;
  t.tm_min = 5;
  t.tm_sec = 7;
  t.tm_wday = 1;
  t.tm_yday = 67;
  return t;
}

// Gives each test clean global state, a folder of its own as the current folder, and helpers that
// write a configuration file and run the passes in start-up order.
class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSettings();
    ResetClockState();
    InitMessagesClear();
    // The default file names expected in Defaults share the stem CORVAN with this path.
    host.programPath = "C:\\BIN\\CORVAN.EXE";
    // Must be read before the folder changes, or TearDown would have nowhere to return to.
    saved_ = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());  // the crash log is made in the current folder
    // Set after ResetSettings, because the date fields in file names are expanded from this time
    // and the tests expect fixed results.
    gSettings.startTime = StartTime();
  }
  // Closes the crash log before the sinks are overwritten, since that would lose the only handle
  // used here. The old current folder is restored before the members, dir among them, are
  // destroyed.
  void TearDown() override {
    InitMessageSinks* sinks = InitMessageSinksOf();
    if (sinks->crashLog) fclose(sinks->crashLog);
    *sinks = InitMessageSinks{};
    // The WinExec test installs its own function here, and later tests must not call it.
    gStartCodependentProcess = nullptr;
    ResetSettings();
    ResetClockState();
    std::filesystem::current_path(saved_);
  }
  // Makes the given text the configuration that the next pass reads. A second call writes the same
  // file name again, so a test can change the text between passes.
  void Config(const std::string& text) {
    FreeMemory(gSettings.configPath);
    gSettings.configPath = DuplicateString(dir.Write("t.cnf", text).c_str());
  }
  // The start-up order up to that pass: identification before pass 2, the
  // bring-up's defaults before pass 3.
  void RunTo(int pass, uint16_t kind = 2) {
    // The values 0x300, 5 and 0x310 given as board identity are the ones that address lines must
    // match; BadValues expects them in the brackets of its messages. The default kind 2 is one for
    // which these lines are read, unlike kind 7.
    ConfigPass1();
    if (pass < 2) return;
    ConfigSetBoardIdentity(kind, 5, 0x300, 5, 0x310);
    ApplyCrystalDefaults(0);
    ConfigPass2();
    if (pass < 3) return;
    // Kind 1 keeps the defaults applied with 0 before pass 2.
    if (kind >= 2) ApplyCrystalDefaults(kind);
    ConfigPass3();
  }
  // Runs the passes up to the given one, expecting a configuration error on the way, and returns
  // its message. An error of another kind, such as the FATAL one for a missing file, fails the
  // check. Nothing is reset here, so a caller that loops must do that itself.
  std::string Error(const std::string& text, int pass, uint16_t kind = 2) {
    Config(text);
    HookCall call = ExpectHook([&] { RunTo(pass, kind); });
    EXPECT_EQ(call.kind, HookCall::CONFIG) << text;
    return call.message;
  }
  FakeHost host;
  TempDir dir;
  std::filesystem::path saved_;
};

// The file holds no setting, so whatever is found after all three passes is a default. The crash
// log that pass 1 opens is left for TearDown to close.
TEST_F(Settings, Defaults) {
  Config("; nothing but a comment\n");
  RunTo(3);
  EXPECT_EQ(gSettings.quietMode, 0u);
  EXPECT_EQ(gSettings.title, nullptr);
  EXPECT_STREQ(gSettings.boardName, "Corvan0");
  EXPECT_EQ(gSettings.priorityClass, PRIORITY_NORMAL);
  EXPECT_EQ(gSettings.fatalX86Timeout, 100u);
  EXPECT_EQ(gSettings.initStepDelay, 0u);
  EXPECT_STREQ(gSettings.dmpFile, "CORVAN.DMP");
  EXPECT_EQ(gSettings.winExecDelay, 20u);
  EXPECT_EQ(gSettings.editCommand, nullptr);
  EXPECT_EQ(gSettings.splashGraphic, nullptr);
  EXPECT_EQ(gSettings.splashBorder, 1u);
  EXPECT_EQ(gSettings.hideWhenMinimized, 0u);
  EXPECT_EQ(gSettings.restoreOnHalt, 0u);
  EXPECT_EQ(gSettings.haltedConsoleInput, 0u);
  EXPECT_EQ(gSettings.enableMenu, 1u);
  EXPECT_EQ(gSettings.pasteDelays[0], 10u);
  EXPECT_EQ(gSettings.pasteDelays[1], 100u);
  std::vector<std::pair<char*, const char*>> files = {
      {gSettings.binFile, "CORVAN.BIN"}, {gSettings.x86File, "CORVAN.X86"}, {gSettings.debFile, "CORVAN.DEB"},
      {gSettings.uldFile, "CORVAN.ULD"}, {gSettings.ucoFile, "CORVAN.UCO"}, {gSettings.iotFile, "CORVAN.IOT"},
      {gSettings.j11File, "CORVAN.J11"}, {gSettings.prmFile, "CORVAN.PRM"}, {gSettings.eepFile, "CORVAN.EEP"},
      {gSettings.umrFile, "CORVAN.UMR"}, {gSettings.cldFile, "CORVAN.CLD"}};
  for (const auto& f : files) EXPECT_STREQ(f.first, f.second);
  // There is no default name until a bus is chosen: Qbus then gives CORVAN.FWQ and Unibus gives
  // CORVAN.FWU, as ValidValues checks.
  EXPECT_EQ(gSettings.fwaFile, nullptr);
  EXPECT_EQ(gSettings.logFile, nullptr);
  EXPECT_EQ(gSettings.logBuffers, 2u);
  EXPECT_EQ(gSettings.logLimit, 0u);
  EXPECT_EQ(gSettings.logBusConfig, 0u);
  // The same value results from a key name that is not known.
  EXPECT_EQ(gSettings.numlockKey, -1);
  EXPECT_EQ(gSettings.qbus + gSettings.unibus, 0u);
  EXPECT_EQ(gSettings.winExec, nullptr);
  EXPECT_TRUE(gClock.x86NotGiven && gClock.j11NotGiven);
  EXPECT_EQ(gSettings.configOpened, 1u);
}

// Each setting in its pass with a valid value.
TEST_F(Settings, ValidValues) {
  // The check runs right after the given pass, while the values it looks at are still in the
  // globals.
  struct Case {
    const char* text;
    int pass;
    std::function<void()> check;
  };
  // Keywords and option words are matched without regard to case. Quotes are removed, but the
  // spaces inside a value stay: the title keeps its two spaces and its tab, and loses the blank
  // before the comment. These strings are not printf formats, so the EditCommand line really holds
  // two percent signs, of which one remains in the value.
  const Case cases[] = {
      {"QuietMode = yes", 1, [] { EXPECT_EQ(gSettings.quietMode, 1u); }},
      {"title = My  \"PDP-11\"\t/70 ; comment", 1, [] { EXPECT_STREQ(gSettings.title, "My  PDP-11\t/70"); }},
      {"BoardName = Corvan3", 1, [] { EXPECT_STREQ(gSettings.boardName, "Corvan3"); }},
      {"PriorityClass = low", 2, [] { EXPECT_EQ(gSettings.priorityClass, PRIORITY_IDLE); }},
      {"PriorityClass = Idle", 2, [] { EXPECT_EQ(gSettings.priorityClass, PRIORITY_IDLE); }},
      {"PriorityClass = HIGH", 2, [] { EXPECT_EQ(gSettings.priorityClass, PRIORITY_HIGH); }},
      {"PriorityClass = realtime", 2, [] { EXPECT_EQ(gSettings.priorityClass, PRIORITY_REALTIME); }},
      {"FatalX86Timeout = 4294967295", 1, [] { EXPECT_EQ(gSettings.fatalX86Timeout, 4294967295u); }},
      {"InitStepDelay = 0", 1, [] { EXPECT_EQ(InitMessageSinksOf()->stepDelayMs, 0u); }},
      {"InitStepDelay = 10", 1,
       [] {
         EXPECT_EQ(gSettings.initStepDelay, 10u);
         EXPECT_EQ(InitMessageSinksOf()->stepDelayMs, 10u);
         // Put back by hand so that the delay does not carry over into the cases that follow in
         // this same test.
         InitMessageSinksOf()->stepDelayMs = 0;
       }},
      {"DMPFile = crash.dmp", 1, [] { EXPECT_STREQ(gSettings.dmpFile, "crash.dmp"); }},
      {"WinExecDelay = 10000", 1, [] { EXPECT_EQ(gSettings.winExecDelay, 10000u); }},
      {"IoAddress = 300", 2, [] { EXPECT_EQ(gSettings.ioAddress, 0x300u); }},
      {"Interrupt = 5", 2, [] { EXPECT_EQ(gSettings.interrupt, 5u); }},
      {"UmrAddress = 0x310", 2, [] { EXPECT_EQ(gSettings.umrAddress, 0x310u); }},
      {"EditCommand = NotePad %%s", 1, [] { EXPECT_STREQ(gSettings.editCommand, "NotePad %s"); }},
      {"SplashGraphic = 'C:\\My Pictures\\splash.bmp'", 1,
       [] { EXPECT_STREQ(gSettings.splashGraphic, "C:\\My Pictures\\splash.bmp"); }},
      {"SplashBorder = OFF", 1, [] { EXPECT_EQ(gSettings.splashBorder, 0u); }},
      {"HideWhenMinimized = on", 1, [] { EXPECT_EQ(gSettings.hideWhenMinimized, 1u); }},
      {"RestoreOnHalt = Yes", 1, [] { EXPECT_EQ(gSettings.restoreOnHalt, 1u); }},
      {"HaltedConsoleInput = ON", 1, [] { EXPECT_EQ(gSettings.haltedConsoleInput, 1u); }},
      {"EnableMenu = no", 1, [] { EXPECT_EQ(gSettings.enableMenu, 0u); }},
      {"PasteDelays = 5", 1,
       [] {
         EXPECT_EQ(gSettings.pasteDelays[0], 5u);
         // A single number changes only the first delay; the second keeps its default of 100.
         EXPECT_EQ(gSettings.pasteDelays[1], 100u);
       }},
      {"PasteDelays = 1000 10000", 1,
       [] {
         // Both numbers are the highest allowed; BadValues tries 1001 and 10001.
         EXPECT_EQ(gSettings.pasteDelays[0], 1000u);
         EXPECT_EQ(gSettings.pasteDelays[1], 10000u);
       }},
      {"BinFile = fw.bin", 2, [] { EXPECT_STREQ(gSettings.binFile, "fw.bin"); }},
      {"X86File = a.x86", 2, [] { EXPECT_STREQ(gSettings.x86File, "a.x86"); }},
      {"J11File = rt11.j11", 2, [] { EXPECT_STREQ(gSettings.j11File, "rt11.j11"); }},
      {"PrmFile = a.prm", 2, [] { EXPECT_STREQ(gSettings.prmFile, "a.prm"); }},
      {"EEPFile = a.eep", 2, [] { EXPECT_STREQ(gSettings.eepFile, "a.eep"); }},
      {"DebFile = a.deb", 2, [] { EXPECT_STREQ(gSettings.debFile, "a.deb"); }},
      {"LogFile = bus.log", 2, [] { EXPECT_STREQ(gSettings.logFile, "bus.log"); }},
      {"UmrFile = a.umr", 2, [] { EXPECT_STREQ(gSettings.umrFile, "a.umr"); }},
      {"UldFile = a.uld", 2, [] { EXPECT_STREQ(gSettings.uldFile, "a.uld"); }},
      {"UcoFile = a.uco", 2, [] { EXPECT_STREQ(gSettings.ucoFile, "a.uco"); }},
      {"IotFile = a.iot", 2, [] { EXPECT_STREQ(gSettings.iotFile, "a.iot"); }},
      {"FwaFile = a.fwa", 2, [] { EXPECT_STREQ(gSettings.fwaFile, "a.fwa"); }},
      {"CldFile = a.cld", 2, [] { EXPECT_STREQ(gSettings.cldFile, "a.cld"); }},
      {"LogBuffers = 32", 2, [] { EXPECT_EQ(gSettings.logBuffers, 32u); }},
      {"LogLimit = 2048", 2, [] { EXPECT_EQ(gSettings.logLimit, 2048u); }},
      {"LogBusConfig = YES", 2, [] { EXPECT_EQ(gSettings.logBusConfig, 1u); }},
      {"NumlockKey = F1", 2, [] { EXPECT_EQ(gSettings.numlockKey, 0x13B); }},
      {"NumlockKey = 0x145", 2, [] { EXPECT_EQ(gSettings.numlockKey, 0x145); }},
      {"NumlockKey = NoSuchKey", 2, [] { EXPECT_EQ(gSettings.numlockKey, -1); }},
      {"X86Crystal = 30", 3, [] { EXPECT_EQ(gClock.x86Crystal, 30.0); }},
      {"J11Crystal = 12.5MHz", 3, [] { EXPECT_EQ(gClock.j11Crystal, 12.5); }},
      {"Qbus = 22bit /Map:ON", 2,
       [] {
         // Choosing the bus also supplies the firmware file name. Pass 2 takes the rest of the
         // line as it comes, which is why the Unibus cases can use a plain x.
         EXPECT_EQ(gSettings.qbus, 1u);
         EXPECT_STREQ(gSettings.fwaFile, "CORVAN.FWQ");
       }},
      {"Unibus = x", 2,
       [] {
         EXPECT_EQ(gSettings.unibus, 1u);
         EXPECT_STREQ(gSettings.fwaFile, "CORVAN.FWU");
       }},
      {"Unibus = x\nFwaFile = own.fwa", 2, [] { EXPECT_STREQ(gSettings.fwaFile, "own.fwa"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ResetSettings();
    ResetClockState();
    gSettings.startTime = StartTime();
    // Turning the dump file off keeps pass 1 from opening a crash log for each case.
    Config(std::string(c.text) + "\nDMPFile = Off\n");
    // A later line replaces an earlier one, so the added Off would undo a case that sets DMPFile
    // itself. Such a case is written again without it. Searching backwards from position 0 can
    // match only at the start of the text.
    if (std::string(c.text).rfind("DMPFile", 0) == 0) Config(c.text);
    RunTo(c.pass);
    c.check();
    // A case that leaves the dump file on has opened a crash log, which must be closed before the
    // next case runs pass 1 again.
    InitMessageSinks* sinks = InitMessageSinksOf();
    if (sinks->crashLog) fclose(sinks->crashLog);
    sinks->crashLog = nullptr;
  }
}

// Out-of-range values and values of the wrong type, with their messages.
TEST_F(Settings, BadValues) {
  // The pass is the one expected to report the error, or a later one, since Error runs all passes
  // up to it.
  struct Case {
    const char* text;
    int pass;
    const char* message;
  };
  // Several cases separate the checks made on one value. IoAddress = FF is valid hex but below
  // 0100, 3g0 is not hex at all, and 310 is in range but differs from the board's 300. For
  // crystals the checks are split between passes: text that is no number fails in pass 2, while a
  // number out of range is reported in pass 3.
  const Case cases[] = {
      {"QuietMode = maybe", 1, "Option value must be ON, OFF, YES or NO"},
      {"EnableMenu = 1", 1, "Option value must be ON, OFF, YES or NO"},
      {"PriorityClass = fast", 2, "Invalid option"},
      {"FatalX86Timeout = 0", 1, "FatalX86Timeout must be from 1 to 4294967295"},
      {"FatalX86Timeout = 1s", 1, "Expected a decimal number"},
      {"InitStepDelay = 10001", 1, "Initialization step delay must be from 0 to 10000"},
      {"WinExecDelay = 10001", 1, "Codependent process must be from 0 to 10000"},
      {"WinExecDelay = ten", 1, "Expected a decimal number"},
      {"IoAddress = FF", 2, "IoAddress must be from 0100 to 0FFF, hex"},
      {"IoAddress = 3g0", 2, "Expected a hexadecimal number"},
      {"IoAddress = 310", 2, "IoAddress must match registry value [300]"},
      {"Interrupt = 16", 2, "Interrupt must be from 0 to 15"},
      {"Interrupt = 7", 2, "Interrupt must match registry value [5]"},
      {"UmrAddress = 1000", 2, "UmrAddress must be from 0100 to 0FFF, hex"},
      {"UmrAddress = 300", 2, "UmrAddress must match registry value [310]"},
      {"PasteDelays = 1001", 1, "Intercharacter delay must be from 0 to 1000"},
      {"PasteDelays = 5 10001", 1, "Return delay must be from 0 to 10000"},
      {"PasteDelays = 5 x", 1, "Expected a decimal number"},
      {"PasteDelays = 1 2 3", 1, "Expected end of line"},
      {"LogBuffers = 1", 2, "LogBuffers must be from 2 to 32"},
      {"LogBuffers = 33", 2, "LogBuffers must be from 2 to 32"},
      {"LogLimit = 2047", 2, "LogLimit must be from 2048 to 4294967295"},
      {"LogBusConfig = 2", 2, "Option value must be ON, OFF, YES or NO"},
      {"X86Crystal = fast", 2, "Illegal real number: fast"},
      {"J11Crystal = .", 2, "Illegal real number: ."},
      {"X86Crystal = 50", 3, "X86Crystal must be in the range 0.3125 to 33.3333 MHz"},
      {"J11Crystal = 0.3", 3, "J11Crystal must be in the range 0.3125 to 24.0000 MHz"},
      {"Qbus = a\nUnibus = b", 2, "Can't have Qbus and Unibus active at the same time"},
      {"Unibus = a\nQbus = b", 2, "Can't have Qbus and Unibus active at the same time"},
      {"Title", 1, "Expected ="},
      {"Title == x", 1, "Expected ="},
      {"Title =", 1, "No argument following '='"},
      {"Title = ; only a comment", 1, "No argument following '='"},
      {"QuietMode = on off", 1, "Expected end of line"},
      {"DMPFile = crash*q.dmp", 1, "Invalid date field *q in crash*q.dmp"},
      {"DMPFile = crash*", 1, "Invalid date field * in crash*"},
      {"LogFile = bus*Y*E.log", 2, "Invalid date field *E in bus*Y*E.log"},
  };
  for (const Case& c : cases) {
    ResetSettings();
    ResetClockState();
    gSettings.startTime = StartTime();
    // Here the off line comes first, so that a case with its own DMPFile line still takes effect.
    EXPECT_EQ(Error(std::string("DMPFile = off\n") + c.text + "\n", c.pass), c.message) << c.text;
  }
}

// Lines of settings that a pass does not own, unknown keywords and device
// lines pass in silence.
TEST_F(Settings, PassesKeepToTheirOwnLines) {
  // There is no ExpectHook in this test, because no error may be raised. Each text gives junk to
  // settings of the other passes, which would fail if the running pass read them.
  Config("DMPFile = Off\nIoAddress = junk\nWinExec = /Nonsense\nRL /Unit:0 = junk\nmystery\nQuietMode = on\n"
         "X86Crystal = 99\n");
  ConfigPass1();
  EXPECT_EQ(gSettings.quietMode, 1u);
  Config("QuietMode = garbage\nWinExec = /Nonsense\nRL = junk\nIoAddress = 300\n");
  // Needed before pass 2, which compares IoAddress with the 0x300 given here.
  ConfigSetBoardIdentity(2, 0, 0x300, 5, 0x310);
  ConfigPass2();
  EXPECT_EQ(gSettings.ioAddress, 0x300u);
  Config("QuietMode = garbage\nIoAddress = junk\nRL = junk\n");
  // Finishing without an error is the whole check: the same IoAddress = junk is an error when pass
  // 2 reads it.
  ConfigPass3();
}

TEST_F(Settings, CommandLineValuesAreReplacedByTheFile) {
  const char* arguments[] = {"C:\\BIN\\CORVAN.EXE", "/B:FromCommandLine", "/J:cmd.j11", "/Q"};
  // The command line is parsed before the passes run, so its values are already in place when the
  // file's lines replace them. The count includes the program's own path.
  ParseCommandLine(4, arguments);
  Config("DMPFile = off\nBoardName = FromFile\nQuietMode = off\nJ11File = file.j11\n");
  RunTo(2);
  EXPECT_STREQ(gSettings.boardName, "FromFile");
  EXPECT_STREQ(gSettings.j11File, "file.j11");
  EXPECT_EQ(gSettings.quietMode, 0u);

  // Starts again from the defaults, so that nothing from the first file can pass for a value of
  // the second run.
  ResetSettings();
  ParseCommandLine(4, arguments);
  Config("DMPFile = off\nBoardName = First\nBoardName = Second\n");
  RunTo(2);
  EXPECT_STREQ(gSettings.boardName, "Second");  // a later line replaces an earlier one
  EXPECT_STREQ(gSettings.j11File, "cmd.j11");   // kept when the file names none
  EXPECT_EQ(gSettings.quietMode, 1u);
}

// With kind 2 each of these three lines would be an error. With kind 7 they are not even parsed,
// and the fields stay 0.
TEST_F(Settings, BoardAddressesAreIgnoredOnPciBoards) {
  Config("DMPFile = off\nIoAddress = junk\nInterrupt = 99\nUmrAddress = 1\n");
  RunTo(2, 7);
  EXPECT_EQ(gSettings.ioAddress + gSettings.interrupt + gSettings.umrAddress, 0u);
}

TEST_F(Settings, DatedNames) {
  struct Case {
    const char* text;
    const char* name;
  };
  // An asterisk and a letter work like a strftime field filled from the start time: *H*M*S gives
  // 14, 05 and 07, hence 140507. A doubled asterisk gives one percent sign, and the two percent
  // signs in the last case also come out as one.
  const Case cases[] = {
      {"DMPFile = crash*Y*m*d.dmp", "crash20260309.dmp"},
      {"DMPFile = c*H*M*S-*a-*b-*j", "c140507-Mon-Mar-068"},
      {"DMPFile = a**b", "a%b"},
      {"DMPFile = plain%%name", "plain%name"},  // without '*' the value stays as it is
  };
  for (const Case& c : cases) {
    ResetSettings();
    // Set again after each reset, since the expected names depend on it.
    gSettings.startTime = StartTime();
    Config(c.text);
    ConfigPass1();
    EXPECT_STREQ(gSettings.dmpFile, c.name) << c.text;
    InitMessageSinks* sinks = InitMessageSinksOf();
    if (sinks->crashLog) fclose(sinks->crashLog);
    sinks->crashLog = nullptr;
  }
  // Date fields of LogFile are expanded in pass 2, when that setting is read. The last line has no
  // line end and still counts.
  Config("LogFile = bus-*d.log\nDMPFile = off");
  RunTo(2);
  EXPECT_STREQ(gSettings.logFile, "bus-09.log");
  // A result longer than the value and 255 characters.
  std::string months;
  // The value is 200 characters long, so the limit is 200 + 255 = 455. Each *B becomes March, five
  // letters, and 100 of them make 500, which is too long.
  for (int i = 0; i < 100; i++) months += "*B";
  std::string message = Error("DMPFile = " + months + "\n", 1);
  EXPECT_EQ(message, "The date fields of " + months + " give a name longer than 455 characters");
}

// With the dump file left at its default, pass 1 opens CORVAN.TMP in the current folder and
// start-up messages go into it. With the dump file off there is neither a handle, nor a name, nor
// a file.
TEST_F(Settings, CrashLogIsOpenedAfterPass1) {
  Config("Title = x\n");
  ConfigPass1();
  ASSERT_NE(InitMessageSinksOf()->crashLog, nullptr);
  EXPECT_STREQ(gSettings.crashLogTempName, "CORVAN.TMP");
  EXPECT_TRUE(std::filesystem::exists(dir.File("CORVAN.TMP")));
  LogInitMessage("Opening device %s\n", "Corvan0");
  // The text may still be in the stream's buffer, and the next line reads the file separately.
  fflush(InitMessageSinksOf()->crashLog);
  std::string logged = TempDir::Read(dir.File("CORVAN.TMP"));
  logged.erase(std::remove(logged.begin(), logged.end(), '\r'), logged.end());  // text mode on Windows
  EXPECT_EQ(logged, "Opening device Corvan0\n");
  // The loop below expects no handle and removes the file, so the log is closed and forgotten
  // first.
  fclose(InitMessageSinksOf()->crashLog);
  InitMessageSinksOf()->crashLog = nullptr;

  for (const char* off : {"DMPFile = OFF\n", "DMPFile = no\n"}) {
    ResetSettings();
    // Without this the file from the first half would still be there and the last check of the
    // loop would fail.
    std::filesystem::remove(dir.File("CORVAN.TMP"));
    Config(off);
    ConfigPass1();
    EXPECT_EQ(InitMessageSinksOf()->crashLog, nullptr) << off;
    EXPECT_EQ(gSettings.crashLogTempName, nullptr) << off;
    EXPECT_FALSE(std::filesystem::exists(dir.File("CORVAN.TMP"))) << off;
  }
}

// A file that can't be opened has no line to point at, so the error is FATAL rather than CONFIG.
// No reader may stay registered as the running one afterwards.
TEST_F(Settings, MissingConfigurationFile) {
  FreeMemory(gSettings.configPath);
  gSettings.configPath = DuplicateString(dir.File("absent.cnf").c_str());
  HookCall call = ExpectHook([] { ConfigPass1(); });
  EXPECT_EQ(call.kind, HookCall::FATAL);
  EXPECT_EQ(call.message, "Can't open configuration file: " + dir.File("absent.cnf"));
  EXPECT_EQ(ConfigRunningReader(), nullptr);
}

TEST_F(Settings, IncludedSettingsCount) {
  std::string part = dir.Write("part.cnf", "BoardName = Included\n");
  // Apostrophes keep the backslashes of a Windows path as they are; in double quotes they would
  // start escapes.
  Config("INCLUDE '" + part + "'\nDMPFile = off\n");
  ConfigPass1();
  EXPECT_STREQ(gSettings.boardName, "Included");
}

TEST_F(Settings, Crystals) {
  // Pass 2 ignores an out-of-range value; pass 3 reports it.
  Config("DMPFile = off\nJ11Crystal = 30\n");
  // The value 30 is above kind 2's limit of 24, yet pass 2 raises no error and leaves the crystal
  // marked as not given.
  RunTo(2);
  EXPECT_TRUE(gClock.j11NotGiven);
  EXPECT_EQ(Error("DMPFile = off\nJ11Crystal = 30\n", 3), "J11Crystal must be in the range 0.3125 to 24.0000 MHz");
  // The ranges allow one part in a million.
  ResetClockState();
  // This is 0.00003 above the printed limit of 33.3333, and one part in a million allows about
  // 0.000033. The value is kept as written, not cut back to the limit.
  Config("DMPFile = off\nX86Crystal = 33.33333\n");
  RunTo(3);
  EXPECT_DOUBLE_EQ(gClock.x86Crystal, 33.33333);
  // A J11Crystal line cancels an earlier Maximum; the line that comes last decides.
  ResetClockState();
  Config("DMPFile = off\nPerformance = Maximum\nJ11Crystal = 10\n");
  RunTo(2);
  EXPECT_FALSE(gClock.performanceMaximum);
  EXPECT_EQ(gClock.j11Crystal, 10.0);
  ResetClockState();
  // The reverse order: Maximum comes after J11Crystal and wins, so the 10 is dropped. The
  // X86Crystal line that follows does not cancel Maximum.
  Config("DMPFile = off\nJ11Crystal = 10\nPerformance = Maximum\nX86Crystal = 20\n");
  RunTo(3);
  EXPECT_TRUE(gClock.performanceMaximum);
  EXPECT_FALSE(gClock.j11NotGiven);
  EXPECT_EQ(gClock.j11Crystal, 24.0);  // kind 2's performance maximum
  EXPECT_EQ(gClock.x86Crystal, 20.0);
}

TEST_F(Settings, Performance) {
  struct Case {
    const char* value;
    uint16_t kind;
    double j11;  // 0: not given
    const char* logged;
  };
  // On kind 2 an 11/70 needs 7.5 MHz, so a factor of 2 gives 15. When the factor is repeated the
  // last one counts, and the log shows it as it was written: 2.0, not 2. Kind 1's own factor 2
  // doubles the 7.5 to 15 without any option.
  const Case cases[] = {
      {"11/70", 2, 7.5, "Performance set to an 11/70\r\n"},
      {"11/70 /Factor:2", 2, 15.0, "Performance set to 2 times an 11/70\r\n"},
      {"11/70/factor:3/FACTOR:2.0", 2, 15.0, "Performance set to 2.0 times an 11/70\r\n"},
      {"11/70", 1, 15.0, "Performance set to an 11/70\r\n"},  // kind 1's performance factor 2
      {"LSI/11", 2, 0.5, "Performance set to an LSI/11\r\n"},
      {"11/34C", 2, 1.5, "Performance set to an 11/34C\r\n"},
      {"Default", 2, 0, "Performance set to an Default\r\n"},
      {"11/94 /Factor:3", 2, 0, "Performance set to 3 times an 11/94\r\n"},  // out of range: ignored in pass 2
  };
  for (const Case& c : cases) {
    ResetClockState();
    // The log is compared whole, so it must hold only this case's line.
    InitMessagesClear();
    // Both crystals are set before the Performance line, so the checks can tell whether that line
    // replaced them, cancelled them or left them alone.
    Config(std::string("DMPFile = off\nJ11Crystal = 1\nX86Crystal = 30\nPerformance = ") + c.value + "\n");
    ConfigPass1();
    ConfigSetBoardIdentity(c.kind, 5, 0x300, 5, 0x310);
    ApplyCrystalDefaults(0);
    ConfigPass2();
    EXPECT_EQ(std::string(InitMessagesText()), c.logged) << c.value;
    if (c.j11 != 0) {
      EXPECT_DOUBLE_EQ(gClock.j11Crystal, c.j11) << c.value;
      EXPECT_FALSE(gClock.j11NotGiven) << c.value;
      EXPECT_TRUE(gClock.x86NotGiven) << c.value;  // the x86 clock follows the board's default
    } else if (std::string(c.value) == "Default") {
      // Default takes back both crystal lines that came before it.
      EXPECT_TRUE(gClock.j11NotGiven && gClock.x86NotGiven) << c.value;
    } else {
      // The factor that was out of range changed nothing, so the 1 from the earlier line remains.
      EXPECT_DOUBLE_EQ(gClock.j11Crystal, 1.0) << c.value;
    }
  }
}

TEST_F(Settings, PerformanceErrors) {
  struct Case {
    const char* value;
    int pass;
    uint16_t kind;
    const char* message;
  };
  // The limits in the 11/94 message follow from kind 2's range and the 9 MHz an 11/94 needs:
  // 0.3125 / 9 = 0.034722 and 24 / 9 = 2.666667. For the 11/03 on kind 1 even the lower limit is
  // above 1, so it can't do without a factor and the text says to add one.
  const Case cases[] = {
      {"11/11", 2, 2, "Performance unknown for 11/11"},
      {"11/99", 2, 2, "Unrecognized CPU"},
      {"PDP", 2, 2, "Unrecognized CPU"},
      {"11", 2, 2, "Expected 11/xx"},
      {"lsi", 2, 2, "Expected LSI/xx"},
      {"11/70 /Speed:2", 2, 2, "Illegal option"},
      {"11/70 Factor:2", 2, 2, "All options must be of the form /Option:Value"},
      {"11/70 /Factor", 2, 2, "All options must be of the form /Option:Value"},
      {"11/70 /Factor:x", 2, 2, "Expected a decimal number"},
      {"11/70 /Factor:0", 2, 2, "Factor must be from 0.000000 to 0.000000"},
      {"11/70 /Factor:-1", 2, 2, "Factor must be from 0.000000 to 0.000000"},
      {"11/70 = x", 2, 2, "Expected end of line"},
      {"Maximum 2", 2, 2, "Expected end of line"},
      {"default /Factor:2", 2, 2, "Expected end of line"},
      {"11/94 /Factor:3", 3, 2,
       "The 11/94 can only have /Factor:0.034722 to /Factor:2.666667 for this board.\n"
       "Please adjust /Factor or choose a different CPU.\n"},
      {"11/03", 3, 1,
       "The 11/03 requires /Factor:2.500000 to /Factor:45.000000 for this board.\n"
       "Please add /Factor or choose a different CPU.\n"},
  };
  for (const Case& c : cases) {
    ResetClockState();
    InitMessagesClear();
    EXPECT_EQ(Error(std::string("DMPFile = off\nPerformance = ") + c.value + "\n", c.pass, c.kind), c.message)
        << c.value;
    // The line is logged only once it has been read whole.
    if (c.pass == 2) {
      EXPECT_STREQ(InitMessagesText(), "") << c.value;
    }
  }
}

TEST_F(Settings, WinExec) {
  struct Started {
    std::string commandLine;
    uint32_t delay;
    bool watch, closeAtExit;
  };
  // Static, because the function installed below is a lambda without captures, as a plain function
  // pointer requires, and can reach the list only this way. It is cleared since it would survive a
  // repeated run of the test.
  static std::vector<Started> started;
  started.clear();
  gStartCodependentProcess = [](const char* commandLine, uint32_t delay, bool watch, bool closeAtExit,
                                uint32_t (*callback)(uintptr_t), uintptr_t) -> uint32_t {
    EXPECT_EQ(callback, nullptr);
    started.push_back({commandLine, delay, watch, closeAtExit});
    return 1;
  };
  // Options are read up to the first word that is not one, so /C:lab.cnf after the program name
  // belongs to the command line. Quotes and the comment go, but the two spaces between the words
  // stay.
  Config("DMPFile = off\nWinExec = /Delay:0 notepad.exe  'C:\\My Files\\a.txt' ; comment\n"
         "WinExec = /codependent:off /TERMINATE:no/Delay:60000 termlink.exe /C:lab.cnf\n"
         "WinExec = plain.exe\n");
  RunTo(3);
  ASSERT_EQ(started.size(), 3u);
  EXPECT_EQ(started[0].commandLine, "notepad.exe  C:\\My Files\\a.txt");
  EXPECT_EQ(started[0].delay, 0u);
  // Watching and closing at exit are both on unless the line turns them off, as the second line
  // does.
  EXPECT_TRUE(started[0].watch && started[0].closeAtExit);
  EXPECT_EQ(started[1].commandLine, "termlink.exe /C:lab.cnf");
  EXPECT_EQ(started[1].delay, 60000u);
  EXPECT_FALSE(started[1].watch || started[1].closeAtExit);
  // Without /Delay the result is a thousand times the default winExecDelay of 20, while the 60000
  // given with /Delay arrives unchanged.
  EXPECT_EQ(started[2].delay, 20000u);
  // The lines are kept in file order.
  ASSERT_NE(gSettings.winExec, nullptr);
  EXPECT_STREQ(gSettings.winExec->commandLine, "notepad.exe  C:\\My Files\\a.txt");
  ASSERT_NE(gSettings.winExec->next, nullptr);
  EXPECT_EQ(gSettings.winExec->next->codependent, 0u);
  ASSERT_NE(gSettings.winExec->next->next, nullptr);
  EXPECT_STREQ(gSettings.winExec->next->next->commandLine, "plain.exe");
  EXPECT_EQ(gSettings.winExec->next->next->next, nullptr);

  struct Case {
    const char* line;
    const char* message;
  };
  const Case cases[] = {
      {"WinExec = /Delay:5", "Missing process to launch"},
      {"WinExec = /Delay:60001 x", "Delay must be from 0 to 60000"},
      {"WinExec = /delay:1s x", "Expected a decimal number"},
      {"WinExec = /Codependent:maybe x", "Option value must be ON, OFF, YES or NO"},
      {"WinExec = /Wait:1 x", "Invalid option"},
      {"WinExec = /Delay x", "All options must be of the form /Option:Value"},
  };
  for (const Case& c : cases) {
    // Drops the lines kept from the runs before, so each case starts with an empty list.
    ResetSettings();
    EXPECT_EQ(Error(std::string("DMPFile = off\n") + c.line + "\n", 3), c.message) << c.line;
  }
}

// The device pass hands its lines to the caller.
TEST_F(Settings, DevicePassHandsLinesOver) {
  // Of the settings here only Qbus is handed over, marked by its table row. Title, DMPFile and
  // WinExec belong to other passes and the empty line is skipped. Device lines and unknown words
  // arrive without a row, and the caller decides what they are.
  Config("DMPFile = off\nTitle = x\nQbus = 22bit\nRL /Unit:0 = a b\n\nmystery = 1\nWinExec = x\n");
  std::vector<std::string> lines;
  ConfigRunPass(
      kSettings, CONFIG_PASS_DEVICE,
      [](ConfigReader* reader, const SettingRow* row, void* context) {
        auto* seen = static_cast<std::vector<std::string>*>(context);
        // The keyword is copied first because reading the next token replaces it in the reader.
        std::string line = std::string(reader->token) + (row ? " (setting)" : "");
        while (ConfigNextToken(reader)) line += std::string(" ") + reader->token;
        seen->push_back(line);
        // While the function runs its reader is registered as the running one, which is how an
        // error hook can find the line.
        EXPECT_EQ(ConfigRunningReader(), reader);
      },
      &lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"Qbus (setting) = 22bit", "RL /Unit:0 = a b", "mystery = 1"}));
  EXPECT_EQ(ConfigRunningReader(), nullptr);
}

// What the main program's ConfigError hook does.
[[noreturn]] void MainProgramConfigError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  ConfigErrorAtRunningReader(format, args);
}

// Fails without looking at the value, so the test below depends only on how an error is reported.
void ReportLogBuffers(const SettingRow*) { MainProgramConfigError("LogBuffers must be from %lu to %lu", 2ul, 32ul); }

// The row without a name ends the table. DMPFile is not in it and so passes as an unknown keyword.
const SettingRow REPORT_TABLE[] = {{"LogBuffers", ReportLogBuffers, nullptr, CONFIG_PASS_2},
                                   {nullptr, nullptr, nullptr, 0}};

// A settings error names the file and the line and marks the value, and the
// pass's reader is gone afterwards.
TEST_F(Settings, ErrorsMarkTheValue) {
  Config("DMPFile = off\n  LogBuffers = 40 ; too many\n");
  HookCall call = ExpectHook([] { ConfigRunPass(REPORT_TABLE, CONFIG_PASS_2, nullptr, nullptr); });
  EXPECT_EQ(call.kind, HookCall::FATAL);
  // The marks lie under the line as read: ten dashes for LogBuffers, one for the equals sign, and
  // carets under the 40 that was the current token. The comment is shown but not marked.
  EXPECT_EQ(call.message, "Error in line 2 of " + std::string(gSettings.configPath) +
                              "\n  LogBuffers = 40 ; too many\n  ---------- - ^^\nLogBuffers must be from 2 to 32\n");
  EXPECT_EQ(ConfigRunningReader(), nullptr);
  // The pass was left through the error and not by reaching its end, and its number must still be
  // cleared.
  EXPECT_EQ(gSettings.currentPass, 0u);
}

}  // namespace
