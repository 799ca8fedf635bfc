// Scenario files of the simulator program.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "core/board/boarddriver.h"
#include "core/board/driverrecords.h"
#include "core/bringup/mailbox.h"
#include "sim/firmware/scenariofile.h"
#include "testsupport/testing.h"

namespace {

// Runs scenario text through the real file reader and compares the resulting set-up, or the fatal
// message, with what the text asks for. Read writes the text to a temporary board.scn and applies
// it on top of the default set-up for kind 5, so fields without a line keep their defaults. Bad
// input leaves through the host's fatal hook, which ExpectHook catches and hands back as a call to
// examine. The last two tests go further and let the program's own set-up choose the board that
// OpenBoard makes.
SimBoardSetup Read(const std::string& text, const TempDir& dir) {
  SimBoardSetup setup = SimDefaultSetup(5);
  std::string path = dir.Write("board.scn", text);
  SimReadScenarioFile(path.c_str(), &setup);
  return setup;
}

}  // namespace

TEST(ScenarioFile, EveryKeywordReachesItsField) {
  TempDir dir;
  // Kind comes first because it resets the board to that kind's defaults and would wipe out board
  // lines above it. The text also covers comments after a semicolon, both quote styles, a keyword
  // value in lower case and a mix of decimal and hexadecimal items.
  SimBoardSetup s = Read(
      "; an ISA board that misbehaves\n"
      "Kind = 3\n"
      "BoardType = 0000ABCD\n"
      "IoAddress = 280\n"
      "Interrupt = 5\n"
      "UmrAddress = 2C0\n"
      "Serial = 1234ABCD\n"
      "SerialError = \"EEPROM unreadable\"\n"
      "Features = 3\n"
      "FaultFlag = 1\n"
      "X86Memory = 256   ; wraps above\n"
      "J11Memory = 1024\n"
      "IndirectMemory = 8\n"
      "StartDelay = 250\n"
      "InitState = 2\n"
      "MailboxState = 7\n"
      "Interrupts = 2\n"
      "Temperature = -2000\n"
      "Answer = 16 Error 'no serial' Skip 1 Times 2\n"
      "Answer = 8 never\n"
      "RejectToken = 177777 \"Address 177777 is taken\"\n"
      "DeviceKind = DL11 3\n"
      "ExtraTokens = 2\n"
      "StopHeartbeat = 300\n"
      "ReportError = 400 \"Parity error\"\n"
      "UnexpectedInterrupt = 500 0D F000 1234\n"
      "StuckBit = 404010 08 08\n"
      "Inject = 222028 Match 1 Error 5 Times 1\n",
      dir);
  const BoardInfo& info = s.board.info;
  EXPECT_EQ(info.kind, 3);
  EXPECT_EQ(info.boardType, 0xABCDu);
  EXPECT_EQ(info.ioAddress, 0x280);
  EXPECT_EQ(info.interrupt, 5);
  EXPECT_EQ(info.umrAddress, 0x2C0);
  EXPECT_EQ(info.serialNumber, 0x1234ABCDu);
  EXPECT_EQ(info.features, 3u);
  EXPECT_EQ(info.fault, 1u);
  EXPECT_EQ(s.board.x86MemoryKb, 256u);
  EXPECT_EQ(s.board.j11MemoryKb, 1024u);
  EXPECT_EQ(s.board.indirectKb, 8u);
  const SimX86Options& x = s.x86;
  // The one Serial line fills two places: the board's info and the number the simulated x86
  // answers with.
  EXPECT_EQ(x.serialNumber, 0x1234ABCDu);
  EXPECT_EQ(x.serialText, "EEPROM unreadable");
  EXPECT_EQ(x.startDelayMs, 250u);
  EXPECT_EQ(x.initState, 2);
  EXPECT_EQ(x.mailboxState, 7);
  EXPECT_EQ(x.interruptsPerTest, 2u);
  // The temperature is kept as a 16-bit two's complement word: 65536 - 2000 = 63536, which is
  // 0xF830.
  EXPECT_EQ(x.temperature, 0xF830);
  ASSERT_EQ(x.answers.size(), 2u);
  EXPECT_EQ(x.answers[0].command, MBX_GETSERIAL);
  EXPECT_EQ(x.answers[0].answer, SIM_ANSWER_ERROR);
  EXPECT_EQ(x.answers[0].text, "no serial");
  // Skip 1 with Times 2 lets the first such command through and faults the second and third; later
  // ones are answered as usual.
  EXPECT_EQ(x.answers[0].skip, 1u);
  EXPECT_EQ(x.answers[0].times, 2u);
  EXPECT_EQ(x.answers[1].command, MBX_START);
  EXPECT_EQ(x.answers[1].answer, SIM_ANSWER_NEVER);
  ASSERT_EQ(x.tokenFaults.size(), 1u);
  // The token stays text and is not turned into a number.
  EXPECT_EQ(x.tokenFaults[0].token, "177777");
  EXPECT_EQ(x.tokenFaults[0].text, "Address 177777 is taken");
  ASSERT_EQ(x.kindFaults.size(), 1u);
  EXPECT_EQ(x.kindFaults[0].model, "DL11");
  EXPECT_EQ(x.kindFaults[0].kind, 3);
  EXPECT_EQ(x.extraTokenRequests, 2u);
  EXPECT_EQ(x.stopHeartbeatAfterMs, 300u);
  EXPECT_EQ(x.errorAfterMs, 400u);
  EXPECT_EQ(x.errorText, "Parity error");
  EXPECT_EQ(x.interruptAfterMs, 500u);
  EXPECT_EQ(x.interruptNumber, 0x0D);
  EXPECT_EQ(x.interruptSegment, 0xF000);
  EXPECT_EQ(x.interruptOffset, 0x1234);
  ASSERT_EQ(s.stuckBits.size(), 1u);
  EXPECT_EQ(s.stuckBits[0].address, 0x404010u);
  EXPECT_EQ(s.stuckBits[0].mask, 8);
  EXPECT_EQ(s.stuckBits[0].value, 8);
  ASSERT_EQ(s.board.injectionCount, 1u);
  EXPECT_EQ(s.board.injections[0].code, IOCTL_MAPWINDOW);
  EXPECT_EQ(s.board.injections[0].match, 1u);
  EXPECT_EQ(s.board.injections[0].error, 5u);
  EXPECT_EQ(s.board.injections[0].times, 1u);
  // The Inject line gives no short count, so the field keeps its wildcard.
  EXPECT_EQ(s.board.injections[0].shortCount, SIM_ANY);
}

// The Interrupt line stands above Kind and is lost: the result has kind 2's own interrupt, not 7.
// The Temperature line stands below and survives.
TEST(ScenarioFile, KindSetsThatKindsPlainBoardBeforeLaterLines) {
  TempDir dir;
  SimBoardSetup s = Read("Interrupt = 7\nKind = 2\nTemperature = Error \"sensor\"\n", dir);
  EXPECT_EQ(s.board.info.kind, 2);
  EXPECT_EQ(s.board.info.ioAddress, SimDefaultScenario(2).info.ioAddress);
  EXPECT_EQ(s.board.info.interrupt, SimDefaultScenario(2).info.interrupt);
  // 0xFFFF is the word for which the simulated x86 also writes the error text, so the Error form
  // has to set both fields.
  EXPECT_EQ(s.x86.temperature, 0xFFFF);
  EXPECT_EQ(s.x86.temperatureText, "sensor");
}

TEST(ScenarioFile, ErrorsNameTheFileTheLineAndTheItem) {
  // The marker line has dashes under the items already read and carets under the one refused. For
  // "Kind = 10" that is four dashes, one dash, then two carets below the 10. Where an item is
  // missing at the end of the line, as after "SerialError =", a single caret stands just past the
  // last character.
  struct Case {
    const char* text;
    const char* message;
    const char* marked;  // the marker line under the item
  } cases[] = {
      {"Kind = 5\nColour = red\n", "Unknown keyword", "^^^^^^"},
      {"Kind 5\n", "Expected =", "---- ^"},
      {"Kind = 10\n", "Kind must be 1 to 9", "---- - ^^"},
      {"Interrupt = ten\n", "Expected a decimal number", "--------- - ^^^"},
      {"IoAddress = 30G\n", "Expected a hexadecimal number", "--------- - ^^^"},
      {"X86Memory = 100\n", "Memory must be 64 to 4096 KB in steps of 64", "--------- - ^^^"},
      {"Kind = 5 6\n", "Expected end of line", "---- - - ^"},
      {"Answer = 16 Sometimes\n", "Expected Never, Error, State or Delay", "------ - -- ^^^^^^^^^"},
      {"Answer = 16 Never Often 2\n", "Unknown item", "------ - -- ----- ^^^^^"},
      {"Temperature = 40000\n", "Temperature must be -32768 to 32767", "----------- - ^^^^^"},
      {"SerialError =\n", "Expected a text", "----------- -^"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TempDir dir;
    HookCall call = ExpectHook([&] { Read(c.text, dir); });
    EXPECT_EQ(call.kind, HookCall::FATAL);
    EXPECT_NE(call.message.find("Error in line"), std::string::npos) << call.message;
    EXPECT_NE(call.message.find("board.scn"), std::string::npos) << call.message;
    // The newlines on both sides pin the marker to a whole line with the message right below it,
    // so a marker shifted by one column fails.
    EXPECT_NE(call.message.find(std::string("\n") + c.marked + "\n" + c.message + "\n"), std::string::npos)
        << call.message;
  }
}

TEST(ScenarioFile, TooManyInjectLinesAreRefused) {
  TempDir dir;
  std::string text;
  // The loop runs to the limit inclusive, which gives one line more than the table holds.
  for (size_t i = 0; i <= SIM_MAX_INJECTIONS; i++) text += "Inject = 222000 Error 5\n";
  HookCall call = ExpectHook([&] { Read(text, dir); });
  EXPECT_NE(call.message.find("Too many Inject lines"), std::string::npos) << call.message;
}

TEST(ScenarioFile, AMissingFileEndsWithItsName) {
  TempDir dir;
  SimBoardSetup setup = SimDefaultSetup(5);
  // Nothing is written under this name, so the open itself fails, before any line is parsed.
  std::string path = dir.File("none.scn");
  HookCall call = ExpectHook([&] { SimReadScenarioFile(path.c_str(), &setup); });
  EXPECT_EQ(call.message, "Can't open scenario file: " + path);
}

TEST(ScenarioFile, TheProgramTakesTheFileItsVariableNames) {
  FakeHost host;
  std::string example = SourcePath("sim/firmware/scenarios/isa-kind2.scn");
  // The fake host answers for files and environment, so the example must be entered in both. Its
  // text comes from the source tree, and a change to that scenario can break the values expected
  // below.
  host.files.insert(example);
  host.env[SIM_SCENARIO_VARIABLE] = example;
  // This has to run before OpenBoard, since it installs the factory that makes the board.
  SimUseProgramScenario();
  // The process id keeps test programs running side by side from using the same board name.
  std::string name = "ProgramScenario" + std::to_string(GetCurrentProcessId());
  ASSERT_NE(OpenBoard(name.c_str()), INVALID_HANDLE_VALUE);
  BoardInfo info;
  ASSERT_TRUE(GetBoardInfo(&info));
  EXPECT_EQ(info.kind, 2);
  EXPECT_EQ(info.ioAddress, 0x300);
  CloseBoard();
  // The factory outlives the board, so it is removed here to keep later tests from getting boards
  // of this scenario.
  SimSetBoardFactory(nullptr);
  SimDestroyBoard(SimFindBoard(name.c_str()));
}

TEST(ScenarioFile, WithoutTheVariableTheProgramHasAPlainPciBoard) {
  // The fake host is given no scenario variable, so one set on the real machine can't change the
  // result.
  FakeHost host;
  SimUseProgramScenario();
  std::string name = "PlainScenario" + std::to_string(GetCurrentProcessId());
  ASSERT_NE(OpenBoard(name.c_str()), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetBoardKind(), 5);
  CloseBoard();
  SimSetBoardFactory(nullptr);
  SimDestroyBoard(SimFindBoard(name.c_str()));
}
