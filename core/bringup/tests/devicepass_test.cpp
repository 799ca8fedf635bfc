// The device pass: the token dialogue with the x86, its answers and its
// errors, the required lines and the start of the devices.
#include <gtest/gtest.h>

#include "core/board/boardmemory.h"
#include "core/board/channels.h"
#include "core/bringup/devicepass.h"
#include "core/bringup/mailbox.h"
#include "core/bringup/tests/startup.h"
#include "core/framework/device.h"
#include "core/log/initmsg.h"

namespace {

// Runs a start-up against a simulated board and x86 to the end of the device pass, then checks
// what the x86 was told and what the host reports. A test picks the kind and fills setup_ first,
// then calls MakeBoard, Configure and ThroughDevicePass in that order; faults must be in setup_
// before the board is made. Good runs are judged by the lines and devices the simulated x86
// recorded, failing ones by the error hook's kind and message. Report composes the expected text
// of errors that point at a token.
class DevicePass : public StartUp {
 protected:
  // The report of a configuration error at a token of the configuration
  // file's last line, as the reader composes it.
  std::string Report(const std::string& line, const std::string& token, const std::string& message) {
    // Counting newlines gives the last line's number because the tests end that line with a
    // newline too.
    size_t lineNumber = 0;
    std::string text = TempDir::Read(ConfigPath());
    for (char c : text) lineNumber += c == '\n';
    // The last occurrence counts, and the token must occur in the line. An empty token is found at
    // line.size(), which puts the mark just past the end.
    size_t at = line.rfind(token);
    std::string marker;
    // Blanks stay blank and other characters become dashes: for 176500 in "CON = DL11 176500 300"
    // the marker is "--- - ---- ^^^^^^".
    for (size_t i = 0; i < at; i++) marker += line[i] == ' ' ? ' ' : '-';
    marker += std::string(token.empty() ? 1 : token.size(), '^');
    return "Error in line " + std::to_string(lineNumber) + " of " + ConfigPath() + "\n" + line + "\n" + marker +
           "\n" + message + "\n";
  }

  // Makes the board itself, so a test must finish its changes to setup_ and the kind before
  // calling this.
  HookCall Fails(const std::string& lines) {
    MakeBoard();
    Configure(lines);
    return ExpectHook([&] { ThroughDevicePass(); });
  }

  // With no line recorded this gives an empty record, so the test fails on its comparison instead
  // of calling back() on an empty vector.
  SimX86Line LastLine() {
    std::vector<SimX86Line> lines = SimX86Lines(x86_);
    return lines.empty() ? SimX86Line{} : lines.back();
  }
};

using Tokens = std::vector<std::string>;

}  // namespace

TEST_F(DevicePass, ALongRegisterPartGoesOverTokenByTokenWithItsQuotedToken) {
  MakeBoard();
  Configure(std::string(BASIC_DEVICES) + "CON /UNITNAME:TT1 = DL11 176500 300 'operator \"second\" terminal'\n");
  EXPECT_STARTS(ThroughDevicePass());
  // The model is the first token sent and an empty token closes the line. The single quotes are
  // stripped, the double quotes inside them stay.
  EXPECT_EQ(LastLine().tokens, (Tokens{"DL11", "176500", "300", "operator \"second\" terminal", ""}));
  EXPECT_EQ(LastLine().error, "");
  std::vector<SimX86Device> devices = SimX86Devices(x86_);
  // BASIC_DEVICES accounts for two devices, so index 2 is the CON line's. Its parameters leave out
  // the model and the closing empty token.
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[2].parameters, (Tokens{"176500", "300", "operator \"second\" terminal"}));
  std::string messages = InitMessagesText();
  // Searching for both messages as one string also proves that nothing was logged between them.
  EXPECT_NE(messages.find("Begin virtual device setup\r\nCompleted virtual device setup\r\n"), std::string::npos);
}

TEST_F(DevicePass, AFirmwareAskingPastTheEndGetsEmptyTokens) {
  setup_.x86.extraTokenRequests = 2;
  MakeBoard();
  Configure("CPU = J11\nPellixODT = ODT\n");
  EXPECT_STARTS(ThroughDevicePass());
  // One empty token is the normal end of the line; the other two answer the extra requests.
  EXPECT_EQ(LastLine().tokens, (Tokens{"ODT", "", "", ""}));
}

TEST_F(DevicePass, SettingLinesAndUnknownKeywordsGoToTheFirmware) {
  UseKind(6);
  MakeBoard();
  Configure(std::string("Qbus = 22bit \"rack 2\"\n") + BASIC_DEVICES + "PriorityClass = HIGH\n");
  EXPECT_STARTS(ThroughDevicePass());
  std::vector<SimX86Line> lines = SimX86Lines(x86_);
  ASSERT_EQ(lines.size(), 3u);  // PriorityClass belongs to pass 2 only
  EXPECT_EQ(lines[0].command, MBX_SETTINGLINE);
  // A setting line is sent with its keyword and equals sign, while a device line starts at the
  // model after the sign.
  EXPECT_EQ(lines[0].tokens, (Tokens{"Qbus", "=", "22bit", "rack 2", ""}));
}

TEST_F(DevicePass, AnUnknownKeywordTheFirmwareRefusesEndsAtItsLine) {
  std::string line = "Banner = hello";
  HookCall call = Fails(std::string(BASIC_DEVICES) + line + "\n");
  EXPECT_EQ(call.kind, HookCall::FATAL);
  EXPECT_EQ(call.message, Report(line, "Banner", "Unknown setting: Banner"));
}

// DL11 and 176500 are accepted before 62 is refused, so the marker has to skip them and stop short
// of the label.
TEST_F(DevicePass, ALineRefusedAtItsThirdTokenShowsThatToken) {
  std::string line = "CON = DL11 176500 62 'label'";
  HookCall call = Fails(std::string(BASIC_DEVICES) + line + "\n");
  EXPECT_EQ(call.message, Report(line, "62", "Invalid vector: 62"));
}

TEST_F(DevicePass, AnUnknownModelIsReportedAtItsToken) {
  std::string line = "CON /UNITNAME:TT0 = VT05 177560 60";
  HookCall call = Fails(std::string(BASIC_DEVICES) + line + "\n");
  EXPECT_EQ(call.message, Report(line, "VT05", "Unknown device model: VT05"));
}

// The percent signs would be altered or crash if the text were used as a format string. The loop
// grows it from 20 to 308 characters, and at most MAILBOX_TEXT_SIZE of them are expected in the
// report.
TEST_F(DevicePass, ATokenTheFirmwareRejectsShowsItsTextAsItStands) {
  std::string text = "Address %s in use %n";
  while (text.size() < 300) text += " and more";
  setup_.x86.tokenFaults.push_back(SimTokenFault{"176500", text});
  std::string line = "CON = DL11 176500 300";
  HookCall call = Fails(std::string(BASIC_DEVICES) + line + "\n");
  EXPECT_EQ(call.message, Report(line, "176500", text.substr(0, MAILBOX_TEXT_SIZE)));
}

// The empty token puts a single caret in column 18, right after the 17 characters of the line.
TEST_F(DevicePass, MissingParametersAreReportedAtTheLinesEnd) {
  std::string line = "CON = DL11 176500";
  HookCall call = Fails(std::string(BASIC_DEVICES) + line + "\n");
  EXPECT_EQ(call.message, Report(line, "", "Missing parameters for DL11"));
}

// The line itself is accepted, but the x86 answers with a disk for a CON line. This comes as a
// CONFIG error with a bare message, without line or marker.
TEST_F(DevicePass, AWrongDeviceKindIsIncompatible) {
  setup_.x86.kindFaults.push_back(SimKindFault{"DL11", DEVICE_KIND_DISK});
  HookCall call = Fails(std::string(BASIC_DEVICES) + "CON = DL11 176500 300\n");
  EXPECT_EQ(call.kind, HookCall::CONFIG);
  EXPECT_EQ(call.message, "Incompatible device types");
}

namespace {

struct LineCase {
  const char* line;
  const char* message;
};

class DeviceLineForm : public DevicePass, public ::testing::WithParamInterface<LineCase> {};

}  // namespace

TEST_P(DeviceLineForm, MustHaveItsRegisterPart) {
  // Both malformed lines give a bare CONFIG message, unlike the marked reports for tokens the
  // firmware refuses.
  HookCall call = Fails(std::string(BASIC_DEVICES) + GetParam().line + "\n");
  EXPECT_EQ(call.kind, HookCall::CONFIG);
  EXPECT_EQ(call.message, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Lines, DeviceLineForm,
                         ::testing::Values(LineCase{"CON /UNITNAME:TT1", "Expected ="},
                                           LineCase{"CON =", "No argument following '='"}));

TEST_F(DevicePass, AnExchangeTheFirmwareNeverEndsTimesOut) {
  setup_.x86.answers.push_back(SimAnswerFault{MBX_DEVICELINE, SIM_ANSWER_NEVER, "", 0, 0, 1});  // the ODT line
  HookCall call = Fails(BASIC_DEVICES);
  EXPECT_EQ(call.kind, HookCall::CONFIG);
  EXPECT_EQ(call.message, "Timeout waiting for X86 configuration");
  // BASIC_DEVICES normally leaves two lines; here the CPU line is recorded and the stuck ODT line
  // is not.
  EXPECT_EQ(SimX86Lines(x86_).size(), 1u);
}

// The 7 given to the fault is the state the host finds in the mailbox, and the message must repeat
// it.
TEST_F(DevicePass, AStateOutsideTheDialogueIsInvalid) {
  setup_.x86.answers.push_back(SimAnswerFault{MBX_SETTINGLINE, SIM_ANSWER_STATE, "", 7});
  HookCall call = Fails(std::string("Unibus = on\n") + BASIC_DEVICES);
  EXPECT_EQ(call.kind, HookCall::CONFIG);
  EXPECT_EQ(call.message, "Invalid communication state: 7");
}

TEST_F(DevicePass, ACpuLineIsRequired) {
  HookCall call = Fails("PellixODT = ODT\n");
  EXPECT_EQ(call.kind, HookCall::FATAL);
  EXPECT_EQ(call.message, "No CPU defined in " + ConfigPath());
}

// The kind has to be set here because kind 1 starts without an ODT line, as its case in the start
// order tests shows. A CON line at 177560 does not stand in for it.
TEST_F(DevicePass, AnOdtLineIsRequiredButOnKind1) {
  UseKind(4);
  HookCall call = Fails("CPU = J11\nCON = DL11 177560 60\n");
  EXPECT_EQ(call.kind, HookCall::FATAL);
  EXPECT_EQ(call.message, "No ODT defined in " + ConfigPath());
}

TEST_F(DevicePass, AStartErrorEndsWithTheFirmwaresTextAsItStands) {
  std::string text = "Device %s failed: %n";
  while (text.size() < 300) text += "#";
  setup_.x86.answers.push_back(SimAnswerFault{MBX_START, SIM_ANSWER_ERROR, text});
  HookCall call = Fails(BASIC_DEVICES);
  EXPECT_EQ(call.kind, HookCall::FATAL);
  // The error belongs to no configuration line, so the firmware's text is the whole message, cut
  // at MAILBOX_TEXT_SIZE and with its percent signs untouched.
  EXPECT_EQ(call.message, text.substr(0, MAILBOX_TEXT_SIZE));
}

TEST_F(DevicePass, AStartTheFirmwareNeverAnswersTimesOut) {
  setup_.x86.answers.push_back(SimAnswerFault{MBX_START, SIM_ANSWER_NEVER});
  HookCall call = Fails(BASIC_DEVICES);
  EXPECT_EQ(call.message, "Timeout waiting for X86 startup");
  EXPECT_FALSE(SimX86Started(x86_));
}

TEST_F(DevicePass, ALateStartIsStillAStart) {
  setup_.x86.answers.push_back(SimAnswerFault{MBX_START, SIM_ANSWER_DELAY, "", 0, 300});
  MakeBoard();
  Configure(BASIC_DEVICES);
  EXPECT_STARTS(ThroughDevicePass());
  EXPECT_TRUE(SimX86Started(x86_));
}

TEST_F(DevicePass, ACharacterLinesBlockCarriesItsTwoRings) {
  UseKind(3);
  MakeBoard();
  Configure(std::string(BASIC_DEVICES) + "CON /UNITNAME:TT1 = DL11 176500 300\n");
  EXPECT_STARTS(ThroughDevicePass());
  // The CON line comes last in the configuration, so its unit is the last one.
  Unit* con = Units().back();
  // The device block begins with two longs: the output ring's address at offset 0 and the input
  // ring's at offset 4.
  CharChannel* output = OpenCharChannel(con, BoardReadLong(con->deviceBlock));
  CharChannel* input = OpenCharChannel(con, BoardReadLong(FarAdd(con->deviceBlock, 4)));
  ChannelSetPaired(output, input);
  EXPECT_NE(input->statusRing, 0u);

  uint32_t written = 0;
  // The result is false even though all four bytes went in, so the count has to be checked
  // separately.
  EXPECT_FALSE(ChannelWrite(input, "keys", 4, &written));
  EXPECT_EQ(written, 4u);
  // Zero filling ends the text for the string comparison, as the ring delivers four bytes without
  // a terminator.
  char taken[8] = {};
  EXPECT_EQ(SimRingTake(board_, input->header, taken, nullptr, sizeof taken), 4u);
  EXPECT_STREQ(taken, "keys");

  // Now the other way: the x86's side puts and the host reads, so output and input are named from
  // the device's point of view.
  EXPECT_EQ(SimRingPut(board_, output->header, "screen", 6), 6u);
  char read[8] = {};
  EXPECT_EQ(ChannelRead(output, read, sizeof read), 6u);
  EXPECT_STREQ(read, "screen");
}
