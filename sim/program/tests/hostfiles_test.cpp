// CORVANSIM.exe with CLOCK, DOSDEVICE and FLATPROM lines: the PDP-11's
// software opens, reads, writes, searches and closes host files through the
// DOS device, with request blocks placed and DOSDEVICE_CALL raised through
// the simulated board's control pipe; a PROM image too large for its window
// stops the start.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/board/boardaddress.h"
#include "core/board/x86records.h"
#include "core/framework/requests.h"
#include "devices/misc/dosrequest.h"
#include "sim/board/simclient.h"
#include "sim/program/tests/blockfirmware.h"
#include "sim/program/tests/simprogram.h"
#include "testsupport/waits.h"

namespace {

// The tests act as the PDP-11 side of the DOS device while the real program serves it. Driver
// writes a request block and its name or data into simulated PDP-11 memory, raises the request
// with the block's address, waits for the done event and reads the answer out of the same block.
// The program must be started and the board client open before a Driver is used. The second test
// needs neither pipe, since it judges the failed start by exit code and crash log.
constexpr DWORD FATAL = 0xFFFFFFFF;
// Units take the physical table's slots in the order of their lines.
constexpr uint16_t DOS_UNIT = 3;
// The areas must not overlap: a request block has 256 bytes before the name, and the name has 3840
// bytes before the data.
constexpr uint32_t BLOCK_AT = 0x1000, NAME_AT = 0x1100, DATA_AT = 0x2000;  // PDP-11 addresses

// The order of the device lines fixes DOS_UNIT: the CPU takes slot 0, the two clocks 1 and 2,
// DOSDEVICE 3. A device line added above it shifts that number.
std::string Lines(const std::string& prom, const char* window) {
  return "FatalX86Timeout = 3000\n"
         "CPU = J11\n"
         "CLOCK = KW11L\n"
         "CLOCK = KW11L 100\n"
         "DOSDEVICE = DOSDEV 177300 210\n"
         "FLATPROM /Name:'" + prom + "' = FLATPROM " + window + "\n";
}

// The PDP-11's driver, through the control pipe.
class Driver {
 public:
  // The pointer is kept, not owned, so the client must outlive the Driver.
  explicit Driver(SimControlClient* board) : board_(board), memory_(board) {}

  // The memory base is added here, so callers use the same bare addresses that go into the request
  // block.
  void Put(uint32_t at, const std::string& bytes) { memory_.Put(J11_MEMORY_BASE + at, bytes); }
  std::string Get(uint32_t at, uint32_t count) { return memory_.Get(J11_MEMORY_BASE + at, count); }
  // One call: the block at BLOCK_AT, DOSDEVICE_CALL, then DOSDEVICE_DONE.
  DosRequest Call(uint16_t function, uint16_t handle, uint16_t mode, uint16_t count, uint32_t address) {
    // The result starts as 0xEEEE, so a block that was never answered shows up in the checks.
    DosRequest r{function, 0xEEEE, handle, mode, count, address};
    Put(BLOCK_AT, std::string(reinterpret_cast<const char*>(&r), sizeof r));
    EXPECT_TRUE(board_->RaiseRequest(UnitRequest{DOS_UNIT, REQUEST_DOSDEVICE_CALL, BLOCK_AT}));
    bool done = false;
    // Unsigned subtraction keeps the elapsed time right when the tick count wraps. A failed wait
    // or take only leads back to this check.
    for (DWORD start = GetTickCount(); !done && GetTickCount() - start < HANG_WAIT_MS;) {
      std::vector<BoardEvent> events;
      if (!board_->WaitEvents(1, 2000) || !board_->TakeEvents(&events)) continue;
      for (const BoardEvent& event : events) done |= event.code == EVENT_DOSDEVICE_DONE;
    }
    EXPECT_TRUE(done) << "no DOSDEVICE_DONE for function " << function;
    // The answer overwrites the request in place. After a short read the remaining fields keep the
    // values that were sent.
    std::string back = Get(BLOCK_AT, sizeof r);
    memcpy(&r, back.data(), std::min(back.size(), sizeof r));
    return r;
  }
  // A count of 0 stands for the name's length with its terminating zero, so "A.TXT" sends 6.
  // Searches pass a count of their own, because the found name comes back in the same buffer.
  DosRequest Named(uint16_t function, const std::string& name, uint16_t mode = 0, uint16_t count = 0) {
    Put(NAME_AT, name + '\0');
    return Call(function, 0, mode, count ? count : static_cast<uint16_t>(name.size() + 1), NAME_AT);
  }

 private:
  SimControlClient* board_;
  BlockFirmware memory_;  // its memory access
};

TEST(HostFiles, ThePdp11OpensReadsWritesSearchesAndClosesHostFiles) {
  SimProgram program;
  const std::string input = program.dir().Write("FILES\\IN.TXT", "Read by the PDP-11.\r\n");
  const std::string output = program.File("FILES\\OUT.TXT");
  // The window of octal 20 is 16 words, so 32 bytes fill it exactly and the start goes on.
  const std::string prom = program.dir().Write("BOOT.PRM", std::string(32, 'P'));
  ASSERT_TRUE(program.Start(Lines(prom, "20"), "Kind = 1\n"));
  PipeClient control;
  ASSERT_TRUE(program.OpenControlPipe(&control)) << program.ReadText("CORVANSIM.DMP");
  SimControlClient board;
  ASSERT_TRUE(board.Open(program.controlPipe()));
  Driver pdp(&board);

  DosRequest open = pdp.Named(DOS_OPEN, input, 1 | 1 << 2);
  ASSERT_EQ(open.result, DOS_OK);
  // The file holds 21 bytes, 19 characters and the line end, so asking for 100 gives DOS_SHORT
  // with the true count.
  DosRequest read = pdp.Call(DOS_READ, open.handle, 0, 100, DATA_AT);
  EXPECT_EQ(read.result, DOS_SHORT);
  EXPECT_EQ(read.count, 21);
  EXPECT_EQ(pdp.Get(DATA_AT, 21), "Read by the PDP-11.\r\n");
  EXPECT_EQ(pdp.Call(DOS_CLOSE, open.handle, 0, 0, 0).result, DOS_OK);

  EXPECT_EQ(pdp.Named(DOS_CREATE, output).result, DOS_OK);
  // The handle for writing comes from this open; of the create before it only the result is used.
  DosRequest out = pdp.Named(DOS_OPEN, output, 2);
  ASSERT_EQ(out.result, DOS_OK);
  pdp.Put(DATA_AT, "Written by the PDP-11.");
  DosRequest write = pdp.Call(DOS_WRITE, out.handle, 0, 22, DATA_AT);
  EXPECT_EQ(write.result, DOS_OK);
  EXPECT_EQ(write.count, 22);
  EXPECT_EQ(pdp.Call(DOS_CLOSE, out.handle, 0, 0, 0).result, DOS_OK);
  EXPECT_EQ(TempDir::Read(output), "Written by the PDP-11.");

  std::set<std::string> found;
  // 250 is the room for a found name, not the length of the pattern.
  DosRequest entry = pdp.Named(DOS_FINDFIRST, program.File("files\\*.txt"), 0, 250);
  // The limit of five turns ends a search that never runs out; the result is then still DOS_OK and
  // the check after the loop fails.
  for (int turns = 0; entry.result == DOS_OK && turns < 5; turns++) {
    // The returned count includes the terminating zero, which is left off here.
    found.insert(pdp.Get(NAME_AT, entry.count - 1u));
    entry = pdp.Call(DOS_FINDNEXT, 0, 0, 250, NAME_AT);
  }
  EXPECT_EQ(entry.result, DOS_NOT_FOUND);
  std::string folder = program.File("FILES\\");
  // Found names are expected in upper case, though the pattern was given in lower case, so the
  // folder is raised to match.
  for (char& c : folder) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(found, (std::set<std::string>{folder + "IN.TXT", folder + "OUT.TXT"}));

  board.Close();
  ASSERT_TRUE(control.Write("X"));
  EXPECT_EQ(program.ExitCode(), 0u);
  std::string log = program.ReadText("CORVANSIM.DMP");
  // An orderly exit leaves no crash log; if there is one, its text explains the failure.
  EXPECT_FALSE(program.Exists("CORVANSIM.DMP")) << log;
}

TEST(HostFiles, APromImageLargerThanItsWindowStopsTheStart) {
  SimProgram program;
  // One byte more than the 32 that the window holds.
  const std::string prom = program.dir().Write("BIG.PRM", std::string(33, 'P'));
  ASSERT_TRUE(program.Start(Lines(prom, "20"), "Kind = 1\n"));  // 16 words
  EXPECT_EQ(program.ExitCode(), FATAL);
  std::string log = program.ReadText("CORVANSIM.DMP");
  EXPECT_NE(log.find("Loading FlatProm with " + prom), std::string::npos) << log;
  EXPECT_NE(log.find("Size of " + prom + " (33) exceeds limit of 32"), std::string::npos) << log;
}

}  // namespace
