// Identification, and the start-up messages of identification, bring-up
// and J11 memory as they stand.
#include <gtest/gtest.h>

#include <windows.h>

#include <cctype>
#include <thread>

#include "core/board/boarddriver.h"
#include "core/bringup/identity.h"
#include "core/bringup/tests/startup.h"
#include "core/clock/clock.h"
#include "core/log/initmsg.h"
#include "core/log/syserror.h"
#include "testsupport/waits.h"

namespace {

// Takes a simulated board through identification, and in some tests on to the J11 memory step or
// the device pass, then compares the start-up messages and the recorded identity with what the
// board was set up to report. The kind and board information go into setup_ before MakeBoard,
// which builds the board from them. Full message texts are compared in the successful message
// tests, so an added, missing or reordered line fails them. Refusals are caught through the error
// hook and judged by its message.
class Identify : public StartUp {};

// Gives the log as a std::string, so that tests can compare it by content and search it.
std::string Messages() { return InitMessagesText(); }

}  // namespace

// The values differ from one another, so a swapped field would show. Addresses print as four hex
// digits (0x2A0 becomes 02A0), the interrupt in decimal and the type as eight hex digits.
TEST_F(Identify, AnIsaBoardShowsItsAddressesAndType) {
  UseKind(3);
  setup_.board.info.ioAddress = 0x2A0;
  setup_.board.info.umrAddress = 0x2E0;
  setup_.board.info.interrupt = 5;
  setup_.board.info.boardType = 0x12345678;
  MakeBoard();
  Configure("");
  EXPECT_STARTS(ThroughIdentify());
  EXPECT_EQ(Messages(), "Opening device " + name_ +
                            "\r\n"
                            "    I/O Address = 02A0\r\n"
                            "    Umr Address = 02E0\r\n"
                            "    Interrupt = 5\r\n"
                            "    Type = 12345678\r\n");
  EXPECT_EQ(gBoardIdentity.kind, 3);
  EXPECT_EQ(gBoardIdentity.ioAddress, 0x2A0);
  // The kind's clock defaults are in place for pass 2.
  EXPECT_EQ(gClock.boardKind, 3);
  // This maximum is filled in from the board kind, as the configuration here sets nothing.
  EXPECT_DOUBLE_EQ(gClock.j11Maximum, 20.0);
}

TEST_F(Identify, APciBoardShowsBusSlotTypeRevisionAndSerial) {
  UseKind(6);
  // On PCI kinds this word holds two values: the high half, 7, is the hardware type and the low
  // half, 5, the firmware revision. ISA kinds print the same field whole as the type.
  setup_.board.info.boardType = 0x00070005;
  setup_.board.info.serialNumber = 0xA1B2C3;
  MakeBoard();
  Configure("");
  EXPECT_STARTS(ThroughIdentify());
  EXPECT_EQ(Messages(), "Opening device " + name_ +
                            "\r\n"
                            "    PCI Bus = 1\r\n"
                            "    PCI Slot = 4\r\n"
                            "    Interrupt = 10\r\n"
                            "    Hardware Type = 7\r\n"
                            "    Firmware Rev. = 5\r\n"
                            "    Serial number = 00A1B2C3\r\n");
  EXPECT_EQ(gBoardIdentity.serialNumber, 0xA1B2C3u);
  // The revision must reach the clock settings as well as the messages.
  EXPECT_EQ(gClock.firmwareRevision, 5);
}

// The refusal has to come after the identity is logged, so the user can still read the serial
// number of the board being refused.
TEST_F(Identify, Kind9IsRefusedAfterItsIdentity) {
  UseKind(9);
  MakeBoard();
  Configure("");
  HookCall call = ExpectHook([&] { ThroughIdentify(); });
  EXPECT_EQ(call.message, "Specified board has uninitialized EEPROM: " + name_);
  EXPECT_NE(Messages().find("    Serial number = 00012345\r\n"), std::string::npos);
}

// MakeBoard is left out on purpose, so the open fails. The expected text is fetched from the
// system itself, which keeps the test independent of the system's language.
TEST_F(Identify, ANameWithoutBoardEndsWithTheSystemsText) {
  Configure("");  // no board of that name
  HookCall call = ExpectHook([&] { ThroughIdentify(); });
  char text[256];
  EXPECT_EQ(call.message, "Unable to open device " + name_ + ":\n" +
                              SystemErrorMessage(ERROR_FILE_NOT_FOUND, text, sizeof text));
}

// Another program holds the board: the driver's error has no text of the
// system's, so the message names its number.
TEST_F(Identify, ASecondProgramOnTheBoardIsToldTheErrorNumber) {
  MakeBoard();
  Configure("");
  std::string mutexName = name_;
  // The mutex that guards a board carries its name in capitals. The cast to unsigned char is
  // needed because toupper is undefined for negative values.
  for (char& c : mutexName) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  // The first program's hold on the board, from a thread of its own: the
  // board's mutex does not count as held by its owner's own thread.
  HANDLE held = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::thread first([&] {
    // TRUE makes this thread the owner from the start. A mutex belongs to a thread, so the same
    // thread must also release it.
    HANDLE mutex = CreateMutexA(nullptr, TRUE, mutexName.c_str());
    SetEvent(held);
    WaitForSingleObject(done, INFINITE);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
  });
  // Identification may start only once the mutex is held; otherwise it could open the board first
  // and no error would come.
  ASSERT_EQ(WaitForSingleObject(held, HANG_WAIT_MS), WAIT_OBJECT_0);
  HookCall call = ExpectHook([&] { ThroughIdentify(); });
  // The thread waits for this event without a limit, so it must be set before the join. The
  // handles are closed after the join because the thread still uses them until then.
  SetEvent(done);
  first.join();
  CloseHandle(held);
  CloseHandle(done);
  EXPECT_EQ(call.message, "Unable to open device " + name_ + ":\nError 2404");
}

// The board opens, but the request for its information fails. The message then names the board
// alone, without the system's error text.
TEST_F(Identify, ABoardWithoutInformationIsNoBoard) {
  setup_.board.injections[0] = SimInjection{IOCTL_GETBOARDINFO, SIM_ANY, ERROR_GEN_FAILURE};
  // The count has to match the entries filled in above.
  setup_.board.injectionCount = 1;
  MakeBoard();
  Configure("");
  HookCall call = ExpectHook([&] { ThroughIdentify(); });
  EXPECT_EQ(call.message, "Device is not an Corvan board: " + name_);
}

TEST_F(Identify, TheStartUpMessagesOfAnIsaBoard) {
  UseKind(2);
  MakeBoard();
  Configure(BASIC_DEVICES);
  EXPECT_STARTS(ThroughJ11Memory());
  // The degree sign's literal is split from the C and the F because both are hex digits and would
  // be read as part of the escape. 25.00 C gives 25 * 9 / 5 + 32 = 77.00 F, and 2048KW are 4096 KB
  // in 16-bit words.
  EXPECT_EQ(Messages(), "Opening device " + name_ +
                            "\r\n"
                            "    I/O Address = 0300\r\n"
                            "    Umr Address = 0340\r\n"
                            "    Interrupt = 10\r\n"
                            "    Type = 00000002\r\n"
                            "Initializing Hardware\r\n"
                            "X86 Crystal = 33.3333 MHz\r\n"
                            "Microcode loader file: " + Image("uld") + "\r\n"
                            "Microcode file: " + Image("uco") + "\r\n"
                            "I/O Type file: " + Image("iot") + "\r\n"
                            "Firmware file: " + Image("bin") + "\r\n"
                            "Sizing x86 memory\r\n"
                            "Testing x86 memory\r\n"
                            "Clearing X86 memory (512KB)\r\n"
                            "X86 program file: " + Image("x86") + "\r\n"
                            "Testing board interrupt\r\n"
                            "Board serial number = 00C0FFEE\r\n"
                            "Board temp = 25.00\xB0" "C (77.00\xB0" "F)\r\n"
                            "J11 Crystal = 18.0000 MHz\r\n"
                            "Sizing J11 memory\r\n"
                            "Testing J11 memory\r\n"
                            "Clearing J11 memory (2048KW)\r\n"
                            "J11 memory image file: " + Image("j11") + "\r\n");
}

TEST_F(Identify, TheStartUpMessagesOfAPciBoard) {
  UseKind(7);
  setup_.x86.serialNumber = 0;  // never asked on PCI kinds
  MakeBoard();
  Configure("Qbus = on\n");
  EXPECT_STARTS(ThroughJ11Memory());
  // Unlike the ISA list, the J11 crystal comes right after the x86 crystal, the serial number
  // stands with the identity, and no temperature is shown. The two Qbus files are named before the
  // crystals, and the IOT data has a loading step of its own.
  EXPECT_EQ(Messages(), "Opening device " + name_ +
                            "\r\n"
                            "    PCI Bus = 1\r\n"
                            "    PCI Slot = 4\r\n"
                            "    Interrupt = 10\r\n"
                            "    Hardware Type = 5\r\n"
                            "    Firmware Rev. = 3\r\n"
                            "    Serial number = 00012345\r\n"
                            "Initializing Hardware\r\n"
                            "Qbus cache loader file: " + Image("cld") + "\r\n"
                            "Qbus adapter interface file: " + Image("fwa") + "\r\n"
                            "X86 Crystal = 36.0000 MHz\r\n"
                            "J11 Crystal = 18.0000 MHz\r\n"
                            "Microcode loader file: " + Image("uld") + "\r\n"
                            "Microcode file: " + Image("uco") + "\r\n"
                            "I/O Type file: " + Image("iot") + "\r\n"
                            "Firmware file: " + Image("bin") + "\r\n"
                            "Sizing x86 memory\r\n"
                            "Testing x86 memory\r\n"
                            "Clearing X86 memory (512KB)\r\n"
                            "Loading IOT data\r\n"
                            "X86 program file: " + Image("x86") + "\r\n"
                            "Testing board interrupt\r\n"
                            "Sizing J11 memory\r\n"
                            "Testing J11 memory\r\n"
                            "Clearing J11 memory (2048KW)\r\n"
                            "J11 memory image file: " + Image("j11") + "\r\n");
}

TEST_F(Identify, TheSimulatorsOwnImagesBringTheBoardUp) {
  const char* bin = getenv("CORVAN_BIN_DIR");
  // Stops here when the variable is unset, since building a string from a null pointer is
  // undefined.
  ASSERT_NE(bin, nullptr);
  std::string folder = std::string("Z:") + bin;
  // A folder given as /a/b becomes Z:\a\b.
  for (char& c : folder) c = c == '/' ? '\\' : c;
  UseKind(5);
  MakeBoard();
  std::string lines;
  for (const char* ext : {"BIN", "X86", "ULD", "UCO", "IOT", "J11"}) {
    std::string key = std::string(ext) + "File";
    // Lowers the second and third letters to form the setting's name: BIN gives BinFile and ULD
    // gives UldFile, while X86 and J11 have digits there and stay as they are.
    for (size_t i = 1; i < 3; i++) key[i] = static_cast<char>(tolower(key[i]));
    // The quotes keep a path with blanks together as one token.
    lines += key + " = '" + folder + "\\CORVANSIM." + ext + "'\n";
  }
  Configure(lines + BASIC_DEVICES);
  EXPECT_STARTS(ThroughDevicePass());
  EXPECT_TRUE(SimX86Started(x86_));
  std::string program(32, '\0');
  ASSERT_TRUE(SimReadMemory(board_, J11_MEMORY_BASE, program.data(), 32));
  // The length of 4 is needed because the literal contains a zero byte, which would otherwise end
  // it after two. Read as little-endian words the bytes are octal 012706 and 001000, the
  // instruction and its operand.
  EXPECT_EQ(program.substr(0, 4), std::string("\xC6\x15\x00\x02", 4));  // MOV #1000,SP
}
