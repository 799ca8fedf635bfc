// CORVANSIM.exe started on the simulated board and driven through its
// pipes: the start-up's order, the console windows at its end, the board
// monitor's fatal findings, PROM and EEPROM write-back at exit, and the
// restart.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/board/boardaddress.h"
#include "core/cpu/cpublock.h"
#include "core/program/resource.h"
#include "sim/board/simclient.h"
#include "sim/firmware/x86state.h"
#include "sim/program/tests/simprogram.h"
#include "testsupport/waits.h"

namespace {

constexpr DWORD FATAL = 0xFFFFFFFF;
constexpr char CPU_ONLY[] = "CPU = J11\n";
// The CPU line is the first device: its control block is the first block
// of the simulated x86's heap.
constexpr FarPointer CPU_BLOCK = MakeFarPointer(X86_HEAP_START >> 4, 0);

std::string Report(const SimProgram& program) { return program.ReadText("CORVANSIM.DMP"); }

// The lines appear in this order (other lines may come between).
void ExpectInOrder(const std::string& log, const std::vector<std::string>& lines) {
  size_t at = 0;
  for (const std::string& line : lines) {
    size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << "\"" << line << "\" not found in order in:\n" << log;
    at = found + line.size();
  }
}

FILETIME LastWrite(const std::string& path) {
  FILETIME time = {};
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  GetFileTime(file, nullptr, nullptr, &time);
  CloseHandle(file);
  return time;
}

std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; i++) bytes[i] = static_cast<uint8_t>(seed + i * 13);
  return bytes;
}

}  // namespace

// The start-up messages follow the steps' order: identification after
// pass 1, bring-up after pass 2, J11 memory after pass 3, then the device
// pass. A board fault afterwards keeps them in the crash log. Kind 5 needs
// a console line besides the CPU: without one its device pass ends the
// start-up with that message.
TEST(Run, StartUpMessagesComeInTheStepsOrder) {
  SimProgram isa, pci;
  ASSERT_TRUE(isa.Start(CPU_ONLY, "Kind = 1\n"));
  ASSERT_TRUE(pci.Start(CPU_ONLY, "Kind = 5\n"));
  PipeClient client;
  ASSERT_TRUE(isa.OpenControlPipe(&client));
  SimControlClient board;
  ASSERT_TRUE(board.Open(isa.controlPipe()));
  std::string reply;
  ASSERT_TRUE(board.Call("FAULT 1", &reply));
  EXPECT_EQ(isa.ExitCode(), FATAL);
  ExpectInOrder(Report(isa), {"Opening device " + isa.board() + "\n", "    I/O Address = 0300\n",
                              "Initializing Hardware\n", "Firmware file: ", "Sizing x86 memory\n",
                              "X86 program file: ", "Testing board interrupt\n", "Board serial number = ",
                              "Sizing J11 memory\n", "J11 memory image file: ", "Begin virtual device setup\n",
                              "Completed virtual device setup\n",
                              "\nBitslice Microcode/SAGE parity error detected\n", "Started on ",
                              "Crashed on "});

  EXPECT_EQ(pci.ExitCode(), FATAL);
  ExpectInOrder(Report(pci), {"Opening device " + pci.board() + "\n", "    PCI Bus = ", "    Serial number = ",
                              "Initializing Hardware\n", "Sizing x86 memory\n", "X86 program file: ",
                              "Sizing J11 memory\n", "Begin virtual device setup\n",
                              "\nNo ODT defined in " + pci.File("CONFIG.CNF") + "\n"});
}

// A kind 5 board with a console line and the debugger console starts up
// to the end: the console windows come after the device pass, the
// debugger console's minimised and the line's on top while the J11 runs;
// a halt brings the debugger console forward. VT100.CNF is found in the
// working folder.
TEST(Run, AKind5StartUpEndsWithTheConsoleWindows) {
  SimProgram program;
  program.dir().Write("VT100.CNF", "TYPE = VT100\n");
  ASSERT_TRUE(program.Start(std::string(CPU_ONLY) + "PellixODT = ODT\nCON /UNITNAME:Line = DL11 177560 60\n",
                            "Kind = 5\nConsoleBanner = \"Hello\"\n"));
  PipeClient client;
  ASSERT_TRUE(program.OpenControlPipe(&client)) << Report(program);
  HWND line = program.WaitForConsoleWindow("Line");
  HWND odt = program.WaitForConsoleWindow("ODT");
  ASSERT_NE(line, nullptr);
  ASSERT_NE(odt, nullptr);
  HWND mdiClient = GetParent(line);
  auto active = [&] { return reinterpret_cast<HWND>(SendMessageA(mdiClient, WM_MDIGETACTIVE, 0, 0)); };
  // The windows can be found while they are being made (minimised after
  // their creation, brought forward in turn): the start-up has put them in
  // place once the line is on top over the minimised debugger console.
  auto inPlace = [&] { return IsIconic(odt) && !IsIconic(line) && active() == line; };
  for (DWORD start = GetTickCount(); !inPlace() && GetTickCount() - start < HANG_WAIT_MS;) Sleep(50);
  EXPECT_TRUE(IsIconic(odt));
  EXPECT_FALSE(IsIconic(line));
  EXPECT_EQ(active(), line) << "ODT " << odt << ", Line " << line;

  ASSERT_TRUE(client.Write("H"));
  for (DWORD start = GetTickCount(); active() != odt && GetTickCount() - start < HANG_WAIT_MS;) Sleep(50);
  EXPECT_EQ(active(), odt);
  EXPECT_FALSE(IsIconic(odt));

  SimControlClient board;
  ASSERT_TRUE(board.Open(program.controlPipe()));
  std::string reply;
  ASSERT_TRUE(board.Call("FAULT 1", &reply));
  EXPECT_EQ(program.ExitCode(), FATAL);
  ExpectInOrder(Report(program), {"Opening device " + program.board() + "\n", "    PCI Bus = ",
                                  "Initializing Hardware\n", "Sizing J11 memory\n", "Begin virtual device setup\n",
                                  "Completed virtual device setup\n",
                                  "\nBitslice Microcode/SAGE parity error detected\n"});
}

// What the board monitor finds ends the program with its message. A
// stopped x86 shows when two heartbeat samples, FatalX86Timeout apart, are
// alike: those cases set a limit of their own.
TEST(Run, TheBoardMonitorEndsTheProgramOnWhatItFinds) {
  struct Case {
    const char* name;
    const char* settings;
    const char* scenario;
    bool fault;
    const char* message;
  } cases[] = {
      {"fault flag", "", "Kind = 1\n", true, "Bitslice Microcode/SAGE parity error detected"},
      {"stopped heartbeat", "FatalX86Timeout = 3000\n", "Kind = 1\nStopHeartbeat = 300\n", false,
       "X86 Error: X86 has stopped polling"},
      {"x86 interrupt", "FatalX86Timeout = 3000\n", "Kind = 1\nUnexpectedInterrupt = 300 0D F000 1234\n", false,
       "X86 Error: X86 Int 0D from F000:1234"},
      {"x86 error text", "", "Kind = 1\nReportError = 300 \"Board on fire\"\n", false, "X86 Error: Board on fire"},
  };
  std::vector<std::unique_ptr<SimProgram>> programs;
  for (const Case& c : cases) {
    programs.push_back(std::make_unique<SimProgram>());
    ASSERT_TRUE(programs.back()->Start(c.settings + std::string(CPU_ONLY), c.scenario));
  }
  for (size_t i = 0; i < programs.size(); i++) {
    SCOPED_TRACE(cases[i].name);
    SimProgram& program = *programs[i];
    if (cases[i].fault) {
      PipeClient client;
      ASSERT_TRUE(program.OpenControlPipe(&client));
      SimControlClient board;
      ASSERT_TRUE(board.Open(program.controlPipe()));
      std::string reply;
      ASSERT_TRUE(board.Call("FAULT 1", &reply));
    }
    EXPECT_EQ(program.ExitCode(), FATAL);
    std::string log = Report(program);
    EXPECT_NE(log.find(std::string("\n\n") + cases[i].message + "\n"), std::string::npos) << log;
  }
}

// A PROM the PDP-11 changed is written back over its file at exit; an
// EEPROM it did not change keeps its file untouched.
TEST(Run, AChangedPromIsWrittenBackAndAnUnchangedEepromIsLeftAlone) {
  SimProgram program;
  std::vector<uint8_t> prom = Pattern(1024, 1), eeprom = Pattern(1024, 2), changed = Pattern(1024, 3);
  std::string promFile = program.dir().Write("IMAGE.PRM", std::string(prom.begin(), prom.end()));
  std::string eepromFile = program.dir().Write("IMAGE.EEP", std::string(eeprom.begin(), eeprom.end()));
  FILETIME eepromTime = LastWrite(eepromFile);
  ASSERT_TRUE(program.Start(std::string(CPU_ONLY) + "PrmFile = " + promFile + "\nEEPFile = " + eepromFile + "\n",
                            "Kind = 1\nProm = 1\nEeprom = 1\n"));
  PipeClient client;
  ASSERT_TRUE(program.OpenControlPipe(&client));
  SimControlClient board;
  ASSERT_TRUE(board.Open(program.controlPipe()));

  std::vector<uint8_t> block;
  ASSERT_TRUE(board.ReadMemory(FarToLinear(CPU_BLOCK), sizeof(CpuControlBlock), &block));
  CpuControlBlock fields;
  memcpy(&fields, block.data(), sizeof fields);
  ASSERT_EQ(fields.promSizeKb, 1);
  BoardAddress promAt = FarToLinear(fields.promContents);
  std::vector<uint8_t> loaded;
  ASSERT_TRUE(board.ReadMemory(promAt, 1024, &loaded));
  EXPECT_EQ(loaded, prom);

  // The PDP-11 writes its PROM.
  ASSERT_TRUE(board.WriteMemory(promAt, changed));
  ASSERT_TRUE(board.WriteMemory(FarToLinear(CpuBlockField(CPU_BLOCK, offsetof(CpuControlBlock, promChanged))),
                                {1, 0}));
  ASSERT_TRUE(client.Write("X"));
  EXPECT_EQ(program.ExitCode(), 0u);
  std::string written = TempDir::Read(promFile);
  EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.end()), changed);
  std::string kept = TempDir::Read(eepromFile);
  EXPECT_EQ(std::vector<uint8_t>(kept.begin(), kept.end()), eeprom);
  FILETIME after = LastWrite(eepromFile);
  EXPECT_EQ(CompareFileTime(&eepromTime, &after), 0);
}

// Shutdown and Restart ends this instance with code 0 and starts a new one
// before it ends; the new one waits for it, then takes the board and the
// remote-control pipe.
TEST(Run, ShutdownAndRestartStartsANewInstanceThatTakesTheBoardOver) {
  SimProgram program;
  ASSERT_TRUE(program.Start(CPU_ONLY, "Kind = 1\n"));
  PipeClient client;
  ASSERT_TRUE(program.OpenControlPipe(&client));
  HWND frame = program.WaitForFrame();
  ASSERT_NE(frame, nullptr);
  DWORD old = program.run().processId();
  PostMessageA(frame, WM_COMMAND, IDM_RESTART, 0);
  EXPECT_EQ(program.ExitCode(), 0u);
  DWORD next = ChildProcessOf(old);
  ASSERT_NE(next, 0u) << "no new instance";
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE, FALSE, next);
  ASSERT_NE(process, nullptr);

  // The new instance is not the run's own program: its pipe is waited for
  // while it runs.
  PipeClient again;
  bool connected = false;
  for (DWORD start = GetTickCount(); GetTickCount() - start < HANG_WAIT_MS && !connected;) {
    if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) break;
    connected = again.Open(program.board(), 5000);
    if (!connected) Sleep(50);
  }
  if (connected) {
    ULONG server = 0;
    GetNamedPipeServerProcessId(again.handle(), &server);
    EXPECT_EQ(server, next);
    // "CR" or "CH" on connecting (a run-state report may come first). The
    // new instance greets from its window's thread, which on a busy machine
    // may still be starting up: read until the greeting comes.
    std::string heard = again.ReadUntil('C', HANG_WAIT_MS);
    EXPECT_NE(heard.find('C'), std::string::npos) << heard;
    EXPECT_TRUE(again.Write("X"));
  }
  EXPECT_TRUE(connected) << "the new instance did not open the remote-control pipe";
  DWORD code = 0xDEAD;
  if (WaitForSingleObject(process, HANG_WAIT_MS) != WAIT_OBJECT_0) TerminateProcess(process, 0xDEAD);
  GetExitCodeProcess(process, &code);
  EXPECT_EQ(code, 0u);
  FILETIME created, exited, kernel, user, oldCreated, oldExited;
  GetProcessTimes(process, &created, &exited, &kernel, &user);
  GetProcessTimes(program.run().process(), &oldCreated, &oldExited, &kernel, &user);
  EXPECT_LT(CompareFileTime(&created, &oldExited), 0) << "started by the old instance before it ended";
  CloseHandle(process);
}
