// Every failure of identification's successors, bring-up and the J11
// memory step ends the program with its own message.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>

#include "core/board/driverrecords.h"
#include "core/bringup/identity.h"
#include "core/bringup/mailbox.h"
#include "core/bringup/tests/startup.h"
#include "core/config/settings.h"
#include "core/log/initmsg.h"
#include "core/util/timing.h"

namespace {

// How far a case runs the start-up: through bring-up, or on through the J11 memory step.
enum Step { BRING_UP, J11_MEMORY };

// One failure and the ending it must produce. The prepare function changes the simulated board's
// set-up, lines is the configuration text, and hook and message are what the program has to end
// with.
struct FailCase {
  const char* name;
  uint16_t kind;
  std::function<void(SimBoardSetup&)> prepare;
  const char* lines;
  const char* missingImage;  // extension of an image file taken away, or null
  Step step;
  HookCall::Kind hook;
  const char* message;  // "{ext}" stands for the path of that image
};

// Appends at the current count, so a fault adds to those already in the set-up instead of
// replacing them.
void Inject(SimBoardSetup& s, const SimInjection& injection) {
  s.board.injections[s.board.injectionCount++] = injection;
}

// Builds a preparation that makes one driver request answer with the given status and detail word,
// or fail with a Windows error. The arguments are captured by value because the lambda runs long
// after this call, when the test prepares its board.
std::function<void(SimBoardSetup&)> Driver(uint32_t code, uint32_t status, uint32_t detail = 0, uint32_t error = 0) {
  return [=](SimBoardSetup& s) { Inject(s, SimInjection{code, SIM_ANY, error, status, SIM_ANY, detail}); };
}

// Builds a preparation that spoils the x86's answer to one mailbox command. The lambda keeps only
// the pointer to the text, so the text has to outlive the table, as string literals do.
std::function<void(SimBoardSetup&)> Answer(uint16_t command, SimAnswer answer, const char* text = "") {
  return [=](SimBoardSetup& s) { s.x86.answers.push_back(SimAnswerFault{command, answer, text}); };
}

// For rows whose only fault is the image file taken away.
const auto NOTHING = [](SimBoardSetup&) {};
constexpr HookCall::Kind FATAL = HookCall::FATAL;

// The adapter rows use kinds 5 to 8 with a bus setting and the map rows kinds 2 to 4, because
// BringUpHardware reaches those loads only there. In the InitBoard rows the detail word selects
// the image that is named: 1 gives the uco file, 2 the bin file and 3 the iot file.
const FailCase CASES[] = {
    // Bus adapter (PCI kinds with a bus): the detail word in the message.
    {"AdapterInvalid", 5, Driver(IOCTL_LOADBUSADAPTER, 1, 0x1234), "Qbus = on\n", nullptr, BRING_UP, FATAL,
     "Invalid response from bus adapter: 00001234"},
    {"AdapterEcho", 5, Driver(IOCTL_LOADBUSADAPTER, 5, 0xABCD), "Unibus = on\n", nullptr, BRING_UP, FATAL,
     "Bus adapter echo test failure: 0000ABCD"},
    {"AdapterTimeout", 6, Driver(IOCTL_LOADBUSADAPTER, 6, 7), "Qbus = on\n", nullptr, BRING_UP, FATAL,
     "Timeout waiting for bus adapter response: 00000007"},
    {"AdapterHardware", 7, Driver(IOCTL_LOADBUSADAPTER, 7, 0x80000000), "Qbus = on\n", nullptr, BRING_UP, FATAL,
     "Adapter bus hardware failure: 80000000"},
    {"AdapterCable", 8, Driver(IOCTL_LOADBUSADAPTER, 8), "Qbus = on\n", nullptr, BRING_UP, FATAL,
     "Bus adapter external cable not connected\n"},
    {"AdapterPower", 5, Driver(IOCTL_LOADBUSADAPTER, 9, 0x55), "Qbus = on\n", nullptr, BRING_UP, FATAL,
     "Bus adapter data unexpected - possibly no power: 00000055"},
    {"AdapterStatus4", 5, Driver(IOCTL_LOADBUSADAPTER, 4), "Qbus = on\n", nullptr, BRING_UP, FATAL,
     "Unknown response from LoadBusAdapter: 0004"},
    {"AdapterStatus12", 5, Driver(IOCTL_LOADBUSADAPTER, 12), "Qbus = on\n", nullptr, BRING_UP, FATAL,
     "Unknown response from LoadBusAdapter: 000C"},
    {"AdapterDriverFails", 5, Driver(IOCTL_LOADBUSADAPTER, 0, 0, ERROR_GEN_FAILURE), "Qbus = on\n", nullptr,
     BRING_UP, FATAL, "Unknown response from LoadBusAdapter: 000A"},
    {"AdapterNoMemory", 5, Driver(IOCTL_LOADBUSADAPTER, 3), "Qbus = on\n", nullptr, BRING_UP, HookCall::OUT_OF_MEMORY,
     "Out of memory"},
    {"AdapterFileMissing", 5, NOTHING, "Qbus = on\n", "cld", BRING_UP, FATAL, "Can't open file: {cld}"},
    // Unibus map image (kinds 1 to 4).
    {"UmrStatus", 2, Driver(IOCTL_UMRINIT, 7), "", nullptr, BRING_UP, FATAL, "Unknown response from UmrInit: 0007"},
    {"UmrNoMemory", 3, Driver(IOCTL_UMRINIT, 3), "", nullptr, BRING_UP, HookCall::OUT_OF_MEMORY, "Out of memory"},
    {"UmrFileMissing", 4, NOTHING, "", "umr", BRING_UP, FATAL, "Can't open Unibus Map Xilinx file: {umr}"},
    // Logic images.
    {"InitIoAddress", 2, Driver(IOCTL_INITBOARD, 1), "", nullptr, BRING_UP, FATAL,
     "Unable to initialize board\nPlease make sure IoAddress is correct"},
    {"InitXilinx", 2, Driver(IOCTL_INITBOARD, 4, 1), "", nullptr, BRING_UP, FATAL,
     "Xilinx load failed.\nPlease make sure file {uco} is correct for your board type\n"
     "(you may need to run FWPICK) and IoAddress is correct"},
    {"InitXilinxKind1", 1, Driver(IOCTL_INITBOARD, 4, 2), "", nullptr, BRING_UP, FATAL,
     "Xilinx load failed.\nPlease make sure file {bin} is correct for your board type\n"
     "(you may need to run FWPICK) and IoAddress is correct"},
    {"InitCompare", 6, Driver(IOCTL_INITBOARD, 5, 3), "", nullptr, BRING_UP, FATAL,
     "Initialization data compare error: {iot}"},
    {"InitStatus", 7, Driver(IOCTL_INITBOARD, 0x21), "", nullptr, BRING_UP, FATAL,
     "Unknown response from InitBoard: 0021"},
    {"InitFileMissing", 3, NOTHING, "", "bin", BRING_UP, FATAL, "Can't open file: {bin}"},
    {"InitLoaderMissing", 8, NOTHING, "", "uld", BRING_UP, FATAL, "Can't open file: {uld}"},
    // The x86 program and its start.
    {"DownloadStatus", 2, Driver(IOCTL_DOWNLOADX86, 9), "", nullptr, BRING_UP, FATAL,
     "Unknown response from DownloadX86: 0009"},
    {"DownloadFileMissing", 5, NOTHING, "", "x86", BRING_UP, FATAL, "Can't open X86 file: {x86}"},
    {"InitFailed", 2, [](SimBoardSetup& s) { s.x86.initState = 2; }, "", nullptr, BRING_UP, FATAL,
     "X86 Initialization failure"},
    {"InitUnexpected", 5, [](SimBoardSetup& s) { s.x86.initState = 3; }, "", nullptr, BRING_UP, FATAL,
     "Unknown X86 initialization response: 0003"},
    {"InitNever", 6,
     [](SimBoardSetup& s) {
       // 0 is X86_INIT_STARTING, so the x86 never leaves its starting state and the wait has to
       // run out.
       s.x86.initState = 0;
       s.board.logCalls = false;  // the wait polls for two seconds
     },
     "", nullptr, BRING_UP, FATAL, "Timeout waiting for X86 initialization"},
    {"MailboxNotReady", 3, [](SimBoardSetup& s) { s.x86.mailboxState = 7; }, "", nullptr, BRING_UP, FATAL,
     "Invalid state word from X86: 0007"},
    // The interrupt self-test.
    {"NoInterrupt", 2, [](SimBoardSetup& s) { s.x86.interruptsPerTest = 0; }, "", nullptr, BRING_UP, FATAL,
     "Corvan board unable to interrupt on IRQ 10"},
    {"TwoInterrupts", 7,
     [](SimBoardSetup& s) {
       // The self-test asks for one interrupt, so a second one must be noticed as well as a
       // missing one.
       s.x86.interruptsPerTest = 2;
       // Differs from the IRQ 10 expected by the row above, which shows that the message takes the
       // number from the board's report.
       s.board.info.interrupt = 11;
     },
     "", nullptr, BRING_UP, FATAL, "Multiple interrupts recieved on IRQ 11"},
    // Mailbox commands the x86 does not answer (an error answer is none).
    {"InterruptTestUnanswered", 4, Answer(MBX_TESTINTERRUPT, SIM_ANSWER_NEVER), "", nullptr, BRING_UP, FATAL,
     "Timeout waiting for X86 ready"},
    {"ClockAnsweredWithError", 5, Answer(MBX_SETCLOCK, SIM_ANSWER_ERROR, "no clock"), "", nullptr, BRING_UP,
     FATAL, "Timeout waiting for X86 ready"},
    {"TemperatureUnanswered", 3, Answer(MBX_GETTEMPERATURE, SIM_ANSWER_NEVER), "", nullptr, BRING_UP, FATAL,
     "Timeout waiting for X86 ready"},
    {"SerialZero", 2, [](SimBoardSetup& s) { s.x86.serialNumber = 0; }, "", nullptr, BRING_UP, FATAL,
     "Serial number error: Serial number EEPROM checksum error\n"},
    // Memory that does not hold its pattern.
    {"X86StuckBit", 2, [](SimBoardSetup& s) { s.stuckBits.push_back(SimStuckBit{0x8010, 0x04, 0x00}); }, "", nullptr,
     BRING_UP, FATAL, "X86 Memory test failure"},
    {"X86StuckBitWithoutWindow", 5,
     [](SimBoardSetup& s) {
       // With the x86 window refused, bring-up has to carry on to the memory test and fail there,
       // not at the mapping.
       Inject(s, SimInjection{IOCTL_MAPWINDOW, MAP_WINDOW_X86, ERROR_GEN_FAILURE});
       // Byte 0x4010 belongs to word 4 of the block at 0x4000, whose pattern is 0x4004. Its low
       // byte 0x04 has bit 0x80 clear, so a bit stuck at one reads back as 0x84. Sizing writes
       // only the first two bytes of a KB and does not touch it.
       s.stuckBits.push_back(SimStuckBit{0x4010, 0x80, 0x80});
     },
     "", nullptr, BRING_UP, FATAL, "X86 Memory test failure"},
    // J11 memory.
    {"BoardTypeUnanswered", 2, Answer(MBX_SETBOARDTYPE, SIM_ANSWER_NEVER), "", nullptr, J11_MEMORY, FATAL,
     "Timeout waiting for X86 ready"},
    {"LoggingUnanswered", 6, Answer(MBX_SETLOGGING, SIM_ANSWER_NEVER), "LogFile = bus.log\n", nullptr, J11_MEMORY,
     FATAL, "Timeout waiting for X86 ready"},
    {"J11StuckBit", 3, [](SimBoardSetup& s) { s.stuckBits.push_back(SimStuckBit{0x400000 + 0x8000 + 5, 0x10, 0x10}); },
     "", nullptr, J11_MEMORY, FATAL, "J11 Memory test failure"},
    {"J11StuckBitWithoutWindow", 8,
     [](SimBoardSetup& s) {
       // The same refusal for the J11 window.
       Inject(s, SimInjection{IOCTL_MAPWINDOW, MAP_WINDOW_J11, ERROR_GEN_FAILURE});
       // This lies in the last 16 KB block of 4096 KB that start at 0x400000, so the test has to
       // reach the end of memory. Word 1 there holds 0x7FC001, and its low bit stuck at zero
       // spoils the compare.
       s.stuckBits.push_back(SimStuckBit{0x7FC004, 0x01, 0x00});
     },
     "", nullptr, J11_MEMORY, FATAL, "J11 Memory test failure"},
    {"J11ImageMissing", 5, NOTHING, "", "j11", J11_MEMORY, FATAL, "Unable to open {j11}"},
};

// Runs each table row as its own test on the shared start-up fixture.
class BringUpFails : public StartUp, public ::testing::WithParamInterface<FailCase> {
 protected:
  // Replaces each "{ext}" with the path Image gives for that extension, which is looked up while
  // the test runs and not when the table is built. For "{uco}" the closing brace is 4 characters
  // after the opening one, so 5 characters are replaced and the 3 between the braces are the
  // extension.
  std::string Expand(std::string text) {
    for (size_t at; (at = text.find('{')) != std::string::npos;) {
      size_t end = text.find('}', at);
      text.replace(at, end - at + 1, Image(text.substr(at + 1, end - at - 1).c_str()));
    }
    return text;
  }
};

}  // namespace

// The order matters: the kind is set first so that prepare can override its values, and both come
// before MakeBoard. The image is deleted after Configure and before the step that needs it.
TEST_P(BringUpFails, WithItsMessage) {
  const FailCase& c = GetParam();
  UseKind(c.kind);
  c.prepare(setup_);
  MakeBoard();
  Configure(c.lines);
  if (c.missingImage) {
    // Asserted, so a row whose extension matches no file stops here instead of running without its
    // fault.
    ASSERT_TRUE(DeleteFileA(Image(c.missingImage).c_str()));
  }
  // ExpectHook returns the call that ended the start-up, so its kind and text can be compared
  // below.
  HookCall call = ExpectHook([&] {
    if (c.step == BRING_UP) ThroughBringUp();
    else ThroughJ11Memory();
  });
  // The kind is compared as well as the text, because running out of memory ends through a
  // different hook from a fatal message.
  EXPECT_EQ(call.kind, c.hook);
  EXPECT_EQ(call.message, Expand(c.message));
}

// Names each test after its row, so a failure shows the case and not an index. GoogleTest needs
// these names to be unique and without spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Table, BringUpFails, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<FailCase>& info) { return std::string(info.param.name); });

namespace {

// Gives the tests below their own suite name, apart from the table's; most of them expect the
// start-up to succeed.
class BringUp : public StartUp {};

}  // namespace

// The same zero serial number ends the program on kind 2, as the SerialZero row shows; kind 1 must
// log it and go on.
TEST_F(BringUp, ASerialNumberErrorOnKind1IsOnlyAMessage) {
  UseKind(1);
  setup_.x86.serialNumber = 0;
  MakeBoard();
  Configure("");
  EXPECT_STARTS(ThroughBringUp());
  // The log ends its lines with CR LF, while the fatal message for the same error ends with a bare
  // line feed.
  EXPECT_NE(std::string(InitMessagesText()).find("Serial number error: Serial number EEPROM checksum error\r\n"),
            std::string::npos);
}

// Only a reported sensor error is tolerated: a temperature command that gets no answer ends the
// program, as the TemperatureUnanswered row shows.
TEST_F(BringUp, ATemperatureErrorIsOnlyAMessage) {
  UseKind(4);
  // 0xFFFF is the error mark. Read as signed hundredths it would be -0.01 degrees, so it has to be
  // recognised before any conversion.
  setup_.x86.temperature = 0xFFFF;
  MakeBoard();
  Configure("");
  EXPECT_STARTS(ThroughBringUp());
  EXPECT_NE(std::string(InitMessagesText()).find("Read temperature error: Temperature sensor not responding\r\n"),
            std::string::npos);
}

TEST_F(BringUp, ANegativeTemperatureInBothScales) {
  UseKind(3);
  // 0xF830 is 63536, which as a signed 16-bit value is -2000 hundredths. In Fahrenheit that is -20
  // * 1.8 + 32 = -4.00.
  setup_.x86.temperature = 0xF830;  // -20.00
  MakeBoard();
  Configure("");
  EXPECT_STARTS(ThroughBringUp());
  // The literals are split after \xB0 because C and F are hex digits and would otherwise be read
  // as part of the escape.
  EXPECT_NE(std::string(InitMessagesText()).find("Board temp = -20.00\xB0" "C (-4.00\xB0" "F)\r\n"), std::string::npos);
}

// Two rules in one text: it is cut at 256 characters, and its percent sequences must come out
// unchanged, not act as a format.
TEST_F(BringUp, TheX86sTextIsCutAtItsBufferAndShownAsItStands) {
  UseKind(2);
  // These 9 characters grow by tens until the length is at least 300, so the text ends up 309 long
  // and loses its last 53.
  std::string text = "%s%n%08X ";
  while (text.size() < 300) text += "0123456789";
  setup_.x86.serialNumber = 0;
  setup_.x86.serialText = text;  // fills the 256-byte buffer without its zero
  MakeBoard();
  Configure("");
  HookCall call = ExpectHook([&] { ThroughBringUp(); });
  // Expects exactly the first 256 characters, followed by the line feed that belongs to the
  // message.
  EXPECT_EQ(call.message, "Serial number error: " + text.substr(0, MAILBOX_TEXT_SIZE) + "\n");
}

TEST_F(BringUp, X86MemoryThatWrapsIsSizedAtTheWrap) {
  UseKind(2);
  // Half of the 512 KB limit. The write at n = 256 lands on the base word, which then reads 256
  // instead of 0, so sizing stops and returns 256.
  setup_.board.x86MemoryKb = 256;
  MakeBoard();
  Configure("");
  EXPECT_STARTS(ThroughBringUp());
  EXPECT_EQ(gBoardIdentity.x86MemoryKb, 256);
  EXPECT_NE(std::string(InitMessagesText()).find("Clearing X86 memory (256KB)\r\n"), std::string::npos);
}

// Checks both the bytes sent to the driver and the file name in the log, so neither can switch to
// the debug program without the other.
TEST_F(BringUp, TheDebugOptionDownloadsTheDebugProgram) {
  UseKind(5);
  MakeBoard();
  Configure("");
  gSettings.debugMode = 1;
  // The destructor switches debug mode off again however the test is left, so the tests after it
  // do not inherit the mode.
  struct DebugMode {
    DebugMode() { SetDebugMode(true); }
    ~DebugMode() { SetDebugMode(false); }
  } debug;
  EXPECT_STARTS(ThroughBringUp());
  std::vector<uint8_t> record = SimDownloadRecord(board_, IOCTL_DOWNLOADX86);
  // The image bytes follow the fixed record header, so the header is skipped before the
  // comparison.
  std::string program(record.begin() + sizeof(DownloadX86Record), record.end());
  EXPECT_EQ(program, "Corvan test image deb\r\n");
  EXPECT_NE(std::string(InitMessagesText()).find("X86 program file: " + Image("deb") + "\r\n"), std::string::npos);
}
