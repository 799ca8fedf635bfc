// End to end: an NA90X line and an NA509 line in CORVANSIM.exe under Wine,
// each on a card of the simulated network driver, on the ISA board of kind 1
// and the PCI board of kind 5 (whose host reaches board memory through the
// windows). The test plays the PDP-11's DEQNA driver through the board's
// control pipe (descriptor lists in J11 memory, the network requests); the
// simulated firmware completes the transmissions; the wire's tap shows what
// the unit sends and carries frames to it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/ethernet/tests/deqnaprogram.h"
#include "sim/program/tests/simprogram.h"

namespace {

const uint8_t OUTSIDE[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

struct ProgramCase {
  const char* keyword;
  int kind;
};

class DeqnaProgram : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(DeqnaProgram, ANetworkLineExchangesFramesWithTheWire) {
  DeqnaSimService service;
  ASSERT_EQ(service.failure, "");
  SimProgram program;
  const std::string rom = program.dir().Write("XHBOOT.ROM", std::string(4096, '\x11'));
  ASSERT_TRUE(program.Start(DeqnaProgramConfig(rom, GetParam().keyword),
                            "Kind = " + std::to_string(GetParam().kind) + "\n"));
  PipeClient control;
  ASSERT_TRUE(program.OpenControlPipe(&control)) << program.ReadText("CORVANSIM.DMP");
  SimControlClient board;
  ASSERT_TRUE(board.Open(program.controlPipe()));
  SimWireTap wire;
  ASSERT_TRUE(wire.ok());
  wire.Drain();

  DeqnaDriver pdp(DeqnaControlPipeAccess(&board), DEQNA_PROGRAM_UNIT);
  std::vector<uint8_t> record = pdp.Reset();
  const uint8_t* station = record.data();
  EXPECT_EQ(station[0] & 1, 0);
  pdp.State(0x0101);  // normal mode, receiver on
  pdp.QueueReceive(1);

  // The PDP-11 sends; the firmware stores the status words it was given.
  auto out = DeqnaTestFrame(OUTSIDE, station, 300, 0x6003, 5);
  pdp.QueueTransmit({out});
  EXPECT_EQ(wire.WaitCapture(), out);
  ASSERT_TRUE(pdp.WaitFor(DEQNA_TEST_STATE, 0x0010)) << "completed, then the list's end";
  EXPECT_EQ(pdp.TxStatus(0).first & 0xC100, 0) << "sent without error";

  // A frame injected on the wire lands in the receive list and uses it up.
  auto in = DeqnaTestFrame(station, OUTSIDE, 400, 0x6003, 8);
  ASSERT_TRUE(wire.Inject(in));
  ASSERT_TRUE(pdp.WaitFor(DEQNA_TEST_STATE, 0x8020));
  EXPECT_EQ(pdp.Received(0, 400), in);
  EXPECT_EQ(pdp.RxStatus(0), std::make_pair(uint16_t{0x0180}, uint16_t{0x5454})) << "340 bytes shown";

  // The next lists, queued where the first lay, carry frames as well.
  pdp.QueueReceive(2);
  auto more = DeqnaTestFrame(OUTSIDE, station, 200, 0x6003, 6);
  pdp.QueueTransmit({more, out});
  EXPECT_EQ(wire.WaitCapture(), more);
  EXPECT_EQ(wire.WaitCapture(), out);
  ASSERT_TRUE(pdp.WaitFor(DEQNA_TEST_STATE, 0x0010)) << "the second list's end";
  EXPECT_EQ(pdp.TxStatus(1).first & 0xC100, 0);
  auto again = DeqnaTestFrame(station, OUTSIDE, 400, 0x6003, 9);
  ASSERT_TRUE(wire.Inject(again));
  ASSERT_TRUE(pdp.WaitFor(DEQNA_TEST_STATE, 0x8000));
  EXPECT_EQ(pdp.Received(0, 400), again);

  board.Close();
  ASSERT_TRUE(control.Write("X"));
  EXPECT_EQ(program.ExitCode(), 0u);
}

INSTANTIATE_TEST_SUITE_P(FamiliesAndBoards, DeqnaProgram,
                         ::testing::Values(ProgramCase{"NA90X", 1}, ProgramCase{"NA509", 1}, ProgramCase{"NA90X", 5},
                                           ProgramCase{"NA509", 5}),
                         [](const ::testing::TestParamInfo<ProgramCase>& info) {
                           return std::string(info.param.keyword) + "_Kind" + std::to_string(info.param.kind);
                         });

}  // namespace
