// NI-488 units in CORVANSIM.exe under Wine with the GPIB-32.DLL stand-in,
// found on the PATH: the test plays the PDP-11's driver through the
// board's control pipe (parameter words, command blocks, GPIB_EXECUTE) and
// reads the monitor pipe; the instruments are the stand-in's, from the file
// GPIB32_SIM names.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/board/x86records.h"
#include "core/framework/requests.h"
#include "devices/gpib/gpibunit.h"
#include "devices/gpib/tests/gpibbench.h"
#include "sim/board/simclient.h"
#include "sim/firmware/x86state.h"
#include "sim/program/tests/simprogram.h"
#include "testsupport/waits.h"

namespace {

constexpr DWORD FATAL = 0xFFFFFFFF;  // exit code -1
constexpr uint16_t GPIB_UNIT = 1;    // after the CPU
// The CPU's control block (48 bytes), then the IEQ11's device block.
constexpr BoardAddress BLOCK_AT = X86_HEAP_START + 48;

constexpr FarPointer COMMAND_BLOCK = MakeFarPointer(0x0F00, 0);  // above the device heap
constexpr BoardAddress DATA = J11_MEMORY_BASE + 0x1000;

std::map<std::string, std::string> GpibEnvironment(const std::string& instruments, const std::string& log) {
  static char path[32768];
  GetEnvironmentVariableA("PATH", path, sizeof path);
  return {{"PATH", BinPath("gpib") + ";" + path}, {"GPIB32_SIM", instruments}, {"GPIB32_SIM_LOG", log}};
}

class CorvanSimGpib : public ::testing::Test {
 protected:
  // A command block with its parameter words, raised as the firmware does;
  // the block as the host wrote it back with GPIB_DONE.
  BlockPacket Execute(uint16_t command, std::vector<uint16_t> parameters = {}, uint32_t count = 0) {
    BlockPacket p{};
    p.function = command;
    p.buffer = DATA;
    p.count = count;
    std::vector<uint8_t> bytes(2 + 2 * parameters.size());
    const uint16_t n = static_cast<uint16_t>(parameters.size());
    memcpy(bytes.data(), &n, 2);
    if (n) memcpy(bytes.data() + 2, parameters.data(), 2 * n);
    EXPECT_TRUE(board.WriteMemory(BLOCK_AT, bytes));
    std::vector<uint8_t> packet(sizeof p);
    memcpy(packet.data(), &p, sizeof p);
    EXPECT_TRUE(board.WriteMemory(FarToLinear(COMMAND_BLOCK), packet));
    EXPECT_TRUE(board.RaiseRequest(UnitRequest{GPIB_UNIT, REQUEST_GPIB_EXECUTE, COMMAND_BLOCK}));
    bool done = false;
    for (int waits = 0; !done && waits < 50 && board.WaitEvents(1, HANG_WAIT_MS); waits++) {
      std::vector<BoardEvent> events;
      EXPECT_TRUE(board.TakeEvents(&events));
      for (const BoardEvent& e : events) done |= e.code == GPIB_EVENT_DONE && e.value == COMMAND_BLOCK;
    }
    EXPECT_TRUE(done) << "no GPIB_DONE for command " << command;
    std::vector<uint8_t> back;
    EXPECT_TRUE(board.ReadMemory(FarToLinear(COMMAND_BLOCK), sizeof p, &back));
    if (back.size() == sizeof p) memcpy(&p, back.data(), sizeof p);
    return p;
  }
  // The program takes the monitor's connection on a thread of its own and
  // sends it nothing before it has. One-byte writes, each of a letter of its
  // own, until the monitor hears one; what it heard up to then is dropped.
  bool AttachMonitor(PipeClient* watcher) {
    for (char mark = 'A'; mark <= 'z'; mark++) {
      EXPECT_TRUE(board.WriteMemory(DATA, {static_cast<uint8_t>(mark)}));
      EXPECT_EQ(Execute(C_WLB, {Parameter(P_LAD, 0x25), Parameter(P_MOD, 0x08)}, 1).status + 0u, 1u);
      const std::string heard = watcher->ReadUntil(mark, 1000);
      if (!heard.empty() && heard.back() == mark) return true;
    }
    return false;
  }
  uint16_t ErrorWord() {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(board.ReadMemory(BLOCK_AT + GPIB_BLOCK_ERROR, 2, &bytes));
    return bytes.size() == 2 ? static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)) : 0xFFFF;
  }

  SimProgram program;
  SimControlClient board;
};

TEST_F(CorvanSimGpib, CommandBlocksTalkToASimulatedInstrumentAndTheMonitorSeesTheBytes) {
  const std::string monitor = UniquePipeName("GpibMonitor");
  const std::string instruments = program.dir().Write("BUS.GPB", "board 0 0\ninstrument 0 5 talk=ID:CORVAN-DVM\\n\n");
  ASSERT_TRUE(program.Start("CPU = J11\nNI-488 /PIPE:" + monitor + " = IEQ11 160150 420\n", "Kind = 1\n", "",
                            GpibEnvironment(instruments, program.File("CALLS.LOG"))));
  PipeClient remote;
  ASSERT_TRUE(program.OpenControlPipe(&remote)) << program.ReadText("CORVANSIM.DMP");
  ASSERT_TRUE(board.Open(program.controlPipe()));
  PipeClient watcher;
  ASSERT_TRUE(watcher.Open(monitor));

  ASSERT_TRUE(board.RaiseRequest(UnitRequest{GPIB_UNIT, REQUEST_GPIB_INIT, 0}));
  EXPECT_EQ(Execute(C_INI).status + 0u, 1u);
  EXPECT_EQ(Execute(C_STS, {Parameter(P_IML, 0x25)}).status + 0u, 1u);
  ASSERT_TRUE(AttachMonitor(&watcher)) << "the monitor heard none of the writes";
  std::vector<uint8_t> text(600);
  for (size_t i = 0; i < text.size(); i++) text[i] = static_cast<uint8_t>('0' + i % 10);
  ASSERT_TRUE(board.WriteMemory(DATA, text));
  BlockPacket back = Execute(C_WLB, {Parameter(P_LAD, 0x25), Parameter(P_MOD, 0x08)}, 600);
  EXPECT_EQ(back.status + 0u, 1u);
  EXPECT_EQ(back.done + 0u, 600u);
  // The addressing's command bytes, then the data in two records.
  const std::string records = watcher.Read(6 + 4 + 512 + 4 + 88, HANG_WAIT_MS);
  ASSERT_EQ(records.size(), 6u + 4 + 512 + 4 + 88);
  EXPECT_EQ(records.substr(0, 6), std::string("\0\0\x02\0\x3F\x25", 6));
  EXPECT_EQ(records.substr(6, 4), std::string("\x02\0\0\x02", 4));
  EXPECT_EQ(records.substr(522, 4), std::string("\x02\0\x58\0", 4));
  EXPECT_EQ(records.substr(10, 512) + records.substr(526), std::string(text.begin(), text.end()));

  EXPECT_EQ(Execute(C_RLB, {Parameter(P_TAD, 0x45), Parameter(P_LAD, 0x20)}, 100).status + 0u, 2u);
  back = Execute(C_RLB, {}, 100);
  EXPECT_EQ(back.status + 0u, 1u);
  EXPECT_EQ(ErrorWord(), 0x100) << "ended by the instrument's EOI";
  std::vector<uint8_t> read;
  ASSERT_TRUE(board.ReadMemory(DATA, back.done, &read));
  EXPECT_EQ(std::string(read.begin(), read.end()), "ID:CORVAN-DVM\n");
  const std::string calls = program.ReadText("CALLS.LOG");
  EXPECT_NE(calls.find("ibwrta(0,512)\nibwait(0,0)"), std::string::npos) << calls;
}

TEST_F(CorvanSimGpib, WithoutTheLibraryTheProgramEndsNamingTheDriverAndTheProbe) {
  ASSERT_TRUE(program.Start("CPU = J11\nNI-488 = IEQ11 160150 420\n"));
  EXPECT_EQ(program.ExitCode(), FATAL);
  EXPECT_EQ(program.answered(), std::vector<std::string>{"Fatal Error"});
  const std::string log = program.ReadText("CORVANSIM.DMP");
  EXPECT_NE(log.find("Pellix GPIB board 0: NI-488.2 driver not installed or bad board index (ibstop ping)"),
            std::string::npos)
      << log;
}

}  // namespace
