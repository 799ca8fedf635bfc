// The sixteen commands as scripts against the bus model: the board in
// charge talks to instruments at primary addresses 5 and 6.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "testsupport/testing.h"

using namespace std::string_literals;

#include "devices/gpib/gpibcalls.h"
#include "devices/gpib/tests/gpibbench.h"

namespace {

// The period of 23 doesn't divide 512, so a second piece starts with 'G' (512 % 23 is 6) and a
// piece repeated or put in the wrong place shows up in the comparison.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = static_cast<char>('A' + i % 23);
  return s;
}

class GpibCommands : public GpibBench {
 protected:
  void SetUp() override {
    GpibBench::SetUp();
    SimGpibAddInstrument({0, 5});
    SimGpibAddInstrument({0, 6});
  }
  // The error word lies in the unit's device block, not in the packet, so it must be read before
  // the next command replaces it.
  uint16_t ErrorWord() { return BenchWord(FarToLinear(FarAdd(BLOCK, GPIB_BLOCK_ERROR))); }
  // Compares the whole text, arguments included: "ibln(0,5,0)" doesn't count a call for address 9.
  size_t Count(const std::string& call) {
    const std::vector<std::string> calls = SimGpibCalls();
    return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
  }
};

class GpibCommandsBothModes : public GpibCommands, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    GpibCommands::SetUp();
    // Set after the base SetUp, which allocates the unit. With true the transfers go through ibwrt
    // and ibrd, with false through ibwrta and ibrda and a later notification.
    g->sync = GetParam();
  }
};

TEST_P(GpibCommandsBothModes, AWriteOfAtMost512BytesWithModeEightSendsEoiWithItsLastByte) {
  TakeCharge();
  BenchWrite(DATA, Pattern(300).data(), 300);
  BlockPacket back = Execute(C_WLB, {Parameter(P_LAD, 0x25), Parameter(P_MOD, 0x08)}, DATA, 300);
  // The + 0u turns a packet field into a plain unsigned value, so the macro binds its reference to
  // a temporary and not to the record's field.
  EXPECT_EQ(back.status + 0u, 1);
  EXPECT_EQ(back.done + 0u, 300u);
  const SimGpibInstrument five = SimGpibInstrumentAt(0, 5);
  EXPECT_EQ(five.heard, Pattern(300));
  // The instrument notes how many bytes it had heard when EOI came: once, after byte 300.
  EXPECT_EQ(five.ends, std::vector<size_t>{300});
  EXPECT_TRUE(Called("ibeot(0,2)"));
  EXPECT_TRUE(SimGpibInstrumentAt(0, 6).heard.empty());
  // A listen address is 0x20 plus the primary address, so 0x25 names instrument 5.
  EXPECT_EQ(SimGpibBoard(0).commands, (std::vector<uint8_t>{0x3F, 0x25})) << "unlisten, then the listener";
}

TEST_P(GpibCommandsBothModes, ALongWriteGoesIn512BytePiecesWithEoiOnlyBeforeTheLast) {
  // TakeCharge drops the records of its own set-up, so the three checked at the end come from this
  // write alone.
  g->pipeName = const_cast<char*>("monitor");
  TakeCharge();
  BenchWrite(DATA, Pattern(700).data(), 700);
  BlockPacket back = Execute(C_WLB, {Parameter(P_LAD, 0x25), Parameter(P_MOD, 0x08)}, DATA, 700);
  EXPECT_EQ(back.status + 0u, 1);
  EXPECT_EQ(back.done + 0u, 700u);
  const SimGpibInstrument five = SimGpibInstrumentAt(0, 5);
  EXPECT_EQ(five.heard, Pattern(700));
  EXPECT_EQ(five.ends, std::vector<size_t>{700});
  const std::vector<std::string> calls = SimGpibCalls();
  const std::string write = g->sync ? "ibwrt" : "ibwrta";
  // Gives the place of the first call with this text, or the length of the list when there is
  // none.
  auto at = [&](const std::string& c) { return std::find(calls.begin(), calls.end(), c) - calls.begin(); };
  // 700 bytes go as 512 and 188. EOI must be off before the first piece, or the instrument would
  // take byte 512 for the end of the message, and on before the second.
  EXPECT_LT(at("ibeot(0,0)"), at(write + "(0,512)"));
  EXPECT_LT(at(write + "(0,512)"), at("ibeot(0,2)"));
  EXPECT_LT(at("ibeot(0,2)"), at(write + "(0,188)"));
  const std::vector<std::string> records = BenchTakeMonitor();
  ASSERT_EQ(records.size(), 3u);
  // A record starts with two little-endian words, kind and length: here kind 0 and 2 bytes. The
  // lengths are spelled out because the literals hold zeros.
  EXPECT_EQ(records[0], std::string("\0\0\x02\0\x3F\x25", 6)) << "the addressing's command bytes";
  EXPECT_EQ(records[1], std::string("\x02\0\0\x02", 4) + Pattern(512));
  // 0xBC is 188, the size of the second piece.
  EXPECT_EQ(records[2], std::string("\x02\0\xBC\0", 4) + Pattern(700).substr(512));
}

TEST_P(GpibCommandsBothModes, AReadAddressesTheTalkerThenEndsWithTheInstrumentsEoi) {
  TakeCharge();
  SimGpibSetTalk(0, 6, "+1.25E-3\n");
  // 0x46 is talk address 6 (0x40 + 6) and 0x20 is the board's own listen address 0. On the bus
  // 0x5F (untalk) goes before the one and 0x3F (unlisten) before the other.
  BlockPacket back = Execute(C_RLB, {Parameter(P_TAD, 0x46), Parameter(P_LAD, 0x20)}, DATA, 100);
  EXPECT_EQ(back.status + 0u, 2) << "the addressing step completes the block without data";
  EXPECT_EQ(ErrorWord(), 0x300);
  EXPECT_EQ(back.done + 0u, 0u);
  EXPECT_EQ(SimGpibBoard(0).commands, (std::vector<uint8_t>{0x5F, 0x46, 0x3F, 0x20}));
  // Addressed now: the block again, without addresses, reads at once.
  back = Execute(C_RLB, {}, DATA, 100);
  EXPECT_EQ(back.status + 0u, 1);
  EXPECT_EQ(ErrorWord(), 0x100);
  EXPECT_EQ(back.done + 0u, 9u);
  EXPECT_EQ(BenchRead(DATA, 9), "+1.25E-3\n");
}

TEST_P(GpibCommandsBothModes, ATransferThatFailsCompletesWithItsDriverErrorAndNoBytes) {
  TakeCharge();
  BenchWrite(DATA, "x", 1);
  // Nobody listens at 10: the write fails, at once or when it ends.
  BlockPacket back = Execute(C_WLB, {Parameter(P_LAD, 0x2A)}, DATA, 1);
  EXPECT_EQ(back.status + 0u, 7);
  // 12 is the protocol's error code for this kind of call, not the driver's iberr.
  EXPECT_EQ(ErrorWord(), 12) << "ENOL";
  EXPECT_EQ(back.done + 0u, 0u);
  EXPECT_TRUE(SimGpibInstrumentAt(0, 5).heard.empty());
  // Nobody talks at 10: the block addresses, then its read times out.
  EXPECT_EQ(Execute(C_RLB, {Parameter(P_TAD, 0x4A), Parameter(P_LAD, 0x20)}, DATA, 10).status + 0u, 2);
  back = Execute(C_RLB, {}, DATA, 10);
  EXPECT_EQ(back.status + 0u, 13);
  EXPECT_EQ(ErrorWord(), 4) << "EABO";
  EXPECT_EQ(back.done + 0u, 0u);
}

// Runs every test of the suite twice, asynchronous (false) and synchronous (true).
INSTANTIATE_TEST_SUITE_P(SyncAndAsync, GpibCommandsBothModes, ::testing::Bool());

TEST_F(GpibCommands, AReadNotInChargeMovesOnePieceAndReportsTheShortfall) {
  // INI without STS leaves the board out of charge; the model then addresses it as a listener
  // directly.
  Execute(C_INI);
  SimGpibSetTalk(0, 5, Pattern(600));
  SimGpibAddressBoard(0, false, true, 5);
  Settle();
  BlockPacket back = Execute(C_RLB, {}, DATA, 1000);
  EXPECT_EQ(back.status + 0u, 2);
  EXPECT_EQ(ErrorWord(), 0x300);
  // 600 bytes are waiting and 1000 are wanted, yet the block ends after one piece of 512. The
  // status 2 tells the host that the count was not reached.
  EXPECT_EQ(back.done + 0u, 512u);
  EXPECT_EQ(BenchRead(DATA, 512), Pattern(512));
  EXPECT_TRUE(Called("ibrda(0,512)"));
}

TEST_F(GpibCommands, AReadEndsOnTheEndOfStringByte) {
  Execute(C_INI);
  SimGpibSetTalk(0, 5, "12;34");
  SimGpibAddressBoard(0, false, true, 5);
  BlockPacket back = Execute(C_RLB, {Parameter(P_MTC, ';')}, DATA, 100);
  EXPECT_EQ(back.status + 0u, 1);
  EXPECT_EQ(back.done + 0u, 3u);
  // 1083 is 0x43B: the driver's flag 0x400, which ends a read on the end-of-string byte, plus 0x3B
  // for ';'. The read stops after "12;", so done is 3 and "34" stays behind.
  EXPECT_TRUE(Called("ibeos(0,1083)"));
}

TEST_F(GpibCommands, AReadCompletionPastTheCountTakesOnlyWhatFits) {
  // The completion is called directly on a packet made by hand, so that the driver's count can be
  // one that the model would not report.
  g->packet = BlockPacket{};
  g->packet.buffer = DATA;
  g->packet.count = 10;
  g->packet.done = 8;
  memcpy(g->buffer, "XYZ", 3);
  // Done 8 plus the reported 5 would be 13 with a count of 10, so 2 bytes are taken: 'X' and 'Y'
  // land at DATA + 8, and DATA + 10 keeps its zero.
  gIb = {IBSTA_CMPL | IBSTA_END, 0, 5};
  EXPECT_EQ(GPIB_COMMANDS[C_RLB].Completion(g, IBSTA_CMPL | IBSTA_END), GPIB_DONE) << "END is ignored";
  EXPECT_EQ(g->packet.done + 0u, 10u);
  EXPECT_EQ(BenchRead(DATA + 8, 3), std::string("XY\0", 3));
}

// A completion with the driver's count and status; the bytes after the
// block's buffer are watched.
struct CompletionCase {
  // The first three values prepare the packet, the next ones become the driver's globals in gIb,
  // and the last two are the completion's expected answer and the packet's done count after it.
  uint16_t command;
  uint32_t count, done, ibcntl;
  uint32_t ibsta;
  int32_t iberr;
  bool addressing;
  uint32_t code, doneAfter;
};

TEST_F(GpibCommands, ACompletionMovesDoneNoFurtherThanTheBlocksCountWhateverCountTheDriverReports) {
  const uint32_t CMPL = IBSTA_CMPL;
  // The sum must not be formed in 32 bits and then compared: 10 + 0xFFFFFFFF gives 9 and 10 +
  // 0xFFFFFFF7 gives 1, both of which look as if they fit in 100. The smaller rows pass the end
  // without wrapping, such as 0x20 + 8 = 0x28 against 0x26. Each row ends with done equal to
  // count, so the answer is GPIB_DONE.
  const CompletionCase cases[] = {
      {C_RLB, 100, 10, 0xFFFFFFFF, CMPL, 0, false, GPIB_DONE, 100},  // 10 + 0xFFFFFFFF wraps in 32 bits
      {C_RLB, 100, 10, 0xFFFFFFF7, CMPL | IBSTA_END, 0, false, GPIB_DONE, 100},
      {C_RLB, 10, 8, 5, CMPL, 0, false, GPIB_DONE, 10},
      {C_WLB, 1, 0, 2, CMPL, 0, false, GPIB_DONE, 1},
      {C_WLB, 100, 10, 0xFFFFFFFF, CMPL, 0, false, GPIB_DONE, 100},
      {C_CMD, 0x26, 0x20, 8, CMPL, 0, false, GPIB_DONE, 0x26},
      {C_CMD, 100, 10, 0xFFFFFFFF, CMPL, 0, false, GPIB_DONE, 100},
  };
  for (const CompletionCase& c : cases) {
    SCOPED_TRACE(std::string(GPIB_COMMANDS[c.command].name) + " done " + std::to_string(c.done) + " ibcntl " +
                 std::to_string(c.ibcntl));
    BenchWrite(DATA, std::string(0x300, '.').data(), 0x300);
    // The unit's buffer holds 'R' and the board memory '.', so a copy that runs past the block's
    // end leaves an 'R' among the watched dots.
    memset(g->buffer, 'R', sizeof g->buffer);
    g->packet = BlockPacket{};
    g->packet.function = c.command;
    g->packet.buffer = DATA;
    g->packet.count = c.count;
    g->packet.done = c.done;
    g->addressing = c.addressing;
    gIb = {c.ibsta, c.iberr, c.ibcntl};
    EXPECT_EQ(GPIB_COMMANDS[c.command].Completion(g, c.ibsta), c.code);
    EXPECT_EQ(g->packet.done + 0u, c.doneAfter);
    EXPECT_EQ(BenchRead(DATA + c.count, 0x300 - c.count), std::string(0x300 - c.count, '.'))
        << "written past the block's buffer";
  }
}

TEST_F(GpibCommands, ACompletionOfATransferThatFailedMapsItsDriverError) {
  const uint32_t FAILED = IBSTA_CMPL | IBSTA_ERR;
  // Where data had moved before the failure, done keeps it: 100 of 700 for the write, 4 of 10 for
  // the read. In the two addressing rows nothing counts, since those bytes were commands and not
  // the block's data.
  const CompletionCase cases[] = {
      {C_WLB, 1, 0, 0, FAILED, NI_ENOL, false, GPIB_NO_HANDLER, 0},
      {C_WLB, 700, 0, 100, FAILED | IBSTA_TIMO, NI_EABO, false, GPIB_TIMEOUT, 100},  // what went before the time-out
      {C_CMD, 600, 0, 0, FAILED, NI_ECIC, false, GPIB_NOT_CIC, 0},
      {C_RLB, 10, 0, 4, FAILED | IBSTA_TIMO, NI_EABO, false, GPIB_TIMEOUT, 4},
      {C_RLB, 10, 0, 0, FAILED, NI_ECIC, true, GPIB_NOT_CIC, 0},  // the addressing's bytes
      {C_WLB, 10, 0, 0, FAILED, NI_EBUS, true, GPIB_ABORTED, 0},
  };
  for (const CompletionCase& c : cases) {
    SCOPED_TRACE(std::string(GPIB_COMMANDS[c.command].name) + " iberr " + std::to_string(c.iberr));
    // Taken for each row, so the check below sees the calls of this completion alone.
    const size_t mark = SimGpibCalls().size();
    memset(g->buffer, 'R', sizeof g->buffer);
    g->packet = BlockPacket{};
    g->packet.function = c.command;
    g->packet.buffer = DATA;
    g->packet.count = c.count;
    g->addressing = c.addressing;
    gIb = {c.ibsta, c.iberr, c.ibcntl};
    EXPECT_EQ(GPIB_COMMANDS[c.command].Completion(g, c.ibsta), c.code);
    EXPECT_EQ(g->packet.done + 0u, c.doneAfter);
    EXPECT_TRUE(CallsSince(mark).empty()) << "the failed transfer was started again";
  }
  // Left by the read of 4 bytes. The other rows put nothing at DATA, so the check can wait until
  // after the loop.
  EXPECT_EQ(BenchRead(DATA, 4), "RRRR") << "what a failed read brought in is kept";
}

TEST_F(GpibCommands, CommandBytesWithSelectedDeviceClearsClearThemThroughTheDriver) {
  TakeCharge();
  // Two pairs, each a listen address (5, then 6) followed by 0x14. The driver clears the
  // instruments, so none of these four bytes appears among the commands on the bus.
  const uint8_t bytes[] = {0x25, 0x14, 0x26, 0x14};
  BenchWrite(DATA, bytes, 4);
  // Held before the block is raised; otherwise Settle would run the untalk to its end and the
  // state halfway could not be seen.
  SimGpibHoldAsync(true);
  BlockPacket back = Execute(C_CMD, {}, DATA, 4);
  EXPECT_EQ(back.status + 0u, 0);
  // Read from the unit's packet, as the block is still in progress. The fourth byte is counted
  // when the untalk completes.
  EXPECT_EQ(g->packet.done + 0u, 3u) << "the clears count before the untalk is sent";
  EXPECT_EQ(SimGpibInstrumentAt(0, 5).clears, 1u);
  EXPECT_EQ(SimGpibInstrumentAt(0, 6).clears, 1u);
  EXPECT_TRUE(Called("ibcmda(0,1)"));
  ASSERT_TRUE(SimGpibCompleteAsync(0));
  Settle();
  // Execute returned its copy while the block was in progress, so the host's packet is read again.
  BoardReadMemory(FarToLinear(lastBlock), &back, sizeof back);
  EXPECT_EQ(back.status + 0u, 1);
  EXPECT_EQ(back.done + 0u, 4u);
  EXPECT_EQ(SimGpibBoard(0).commands, std::vector<uint8_t>{0x5F});
}

TEST_F(GpibCommands, ALongCommandStringGoesInPieces) {
  TakeCharge();
  std::string bytes(600, '\x3F');
  BenchWrite(DATA, bytes.data(), 600);
  BlockPacket back = Execute(C_CMD, {}, DATA, 600);
  EXPECT_EQ(back.status + 0u, 1);
  EXPECT_EQ(back.done + 0u, 600u);
  EXPECT_EQ(SimGpibBoard(0).commands.size(), 600u);
  // 600 bytes go as 512 and 88, and done adds up over both completions.
  EXPECT_TRUE(Called("ibcmda(0,512)"));
  EXPECT_TRUE(Called("ibcmda(0,88)"));
}

TEST_F(GpibCommands, SerialPollsAnswerFromTheListAndStopAtAByteThatIsNoTalkAddress) {
  g->pipeName = const_cast<char*>("monitor");
  TakeCharge();
  SimGpibRequestService(0, 5, 0x01);
  // Lets the unit take the service request before the poll; without one, or mode 8, no poll is
  // made.
  Settle();
  // The poll goes through the list in order: 0x45 and 0x46 are talk addresses, 0x3F is not, and
  // the last entry is never reached. That gives done 2 with status 11 and error 9.
  const uint8_t list[] = {0x45, 0x46, 0x3F, 0x45};
  BenchWrite(LIST, list, 4);
  EXPECT_EQ(Execute(C_SPO, {}, LIST, 4).status + 0u, 1);
  BlockPacket back = Execute(C_SPR, {Parameter(P_MOD, 0x08)}, DATA, 4);
  EXPECT_EQ(back.status + 0u, 11);
  EXPECT_EQ(ErrorWord(), 9);
  EXPECT_EQ(back.done + 0u, 2u);
  // Instrument 5 answers 0x41, its status 0x01 with the RQS bit 0x40, and instrument 6 answers 0.
  // The s suffix keeps that zero byte in the string.
  EXPECT_EQ(BenchRead(DATA, 2), "\x41\x00"s);
  EXPECT_EQ(SimGpibInstrumentAt(0, 5).spoll, 0x01) << "the poll cleared RQS";
  const std::vector<std::string> records = BenchTakeMonitor();
  ASSERT_EQ(records.size(), 2u);
  // Kind 3, length 2, then the talk address and the status byte it answered with.
  EXPECT_EQ(records[0], std::string("\x03\0\x02\0\x45\x41", 6));
}

TEST_F(GpibCommands, ASerialPollWithoutSrqDoesNothingUnlessModeEightOrAutopoll) {
  TakeCharge();
  const uint8_t list[] = {0x45};
  BenchWrite(LIST, list, 1);
  Execute(C_SPO, {}, LIST, 1);
  // Taken after SPO, so that only the calls of the poll command itself are looked at.
  const size_t mark = SimGpibCalls().size();
  BlockPacket back = Execute(C_SPR, {}, DATA, 1);
  EXPECT_EQ(back.status + 0u, 1);
  EXPECT_EQ(back.done + 0u, 0u);
  // rfind with position 0 finds the name only at the start of the call, and npos means that it
  // isn't there.
  for (const std::string& call : CallsSince(mark)) EXPECT_EQ(call.rfind("ibrsp", 0), std::string::npos) << call;
}

TEST_F(GpibCommands, AnInstrumentThatNeverDropsRqsIsPolledABoundedNumberOfTimes) {
  // The status 0x42 has the RQS bit 0x40 set, and this instrument keeps it set after a poll.
  SimGpibAddInstrument({0, 7, "", "", {}, 0x42, true});
  TakeCharge();
  const uint8_t list[] = {0x47};
  BenchWrite(LIST, list, 1);
  Execute(C_SPO, {}, LIST, 1);
  BlockPacket back = Execute(C_SPR, {Parameter(P_MOD, 0x08)}, DATA, 3);
  EXPECT_EQ(back.status + 0u, 1);
  EXPECT_EQ(back.count + 0u, 1u) << "the count is cut to the poll list";
  EXPECT_EQ(back.done + 0u, 1u);
  // The repeated polls all concern one list entry, so they yield one answer byte. Without the
  // limit the command would go on polling for as long as the bit stays up.
  EXPECT_EQ(BenchRead(DATA, 1), "\x42");
  EXPECT_EQ(Count("ibrsp(263)"), GPIB_POLL_LIMIT);
}

TEST_F(GpibCommands, ParallelPollConfigurationAndPoll) {
  TakeCharge();
  // Pairs of listen address and configuration: bit 0x08 is the sense and the low three bits are
  // the line. The driver gets 0x60 plus the value, so 0x0B becomes 0x6B and 0x01 becomes 0x61.
  const uint8_t pairs[] = {0x25, 0x08 | 0x03, 0x26, 0x01};
  BenchWrite(DATA, pairs, 4);
  EXPECT_EQ(Execute(C_PPC, {}, DATA, 4).status + 0u, 1);
  EXPECT_EQ(SimGpibInstrumentAt(0, 5).ppConfig, 0x6B);
  EXPECT_EQ(SimGpibInstrumentAt(0, 6).ppConfig, 0x61);
  EXPECT_EQ(Execute(C_PPC, {}, DATA, 3).status + 0u, 11);
  EXPECT_EQ(ErrorWord(), 5) << "odd count";
  // 0x45 is a talk address where a pair must begin with a listen address.
  const uint8_t bad[] = {0x45, 0x01};
  BenchWrite(DATA, bad, 2);
  EXPECT_EQ(Execute(C_PPC, {}, DATA, 2).status + 0u, 11);
  EXPECT_EQ(ErrorWord(), 10) << "no listen address";
  // Instrument 6 answers on line 1 with its status clear (sense 0).
  EXPECT_EQ(Execute(C_PPO).status + 0u, 1);
  EXPECT_EQ(BenchWord(FarToLinear(FarAdd(BLOCK, GPIB_BLOCK_PPOLL_RESPONSE))), 0x02);
  EXPECT_EQ(BenchWord(FarToLinear(FarAdd(BLOCK, GPIB_BLOCK_PPOLL_FLAG))), 2);
}

TEST_F(GpibCommands, TheBoardsOwnParallelPollResponse) {
  TakeCharge();
  // The value is a mask of the response line: 0x04 is bit 2, which gives 0x60 + 0x08 (sense 1) + 2
  // = 0x6A. With ist set to 1 to match the sense, the board answers polls on that line.
  EXPECT_EQ(Execute(C_PPL, {Parameter(P_PPR, 0x04)}).status + 0u, 1);
  EXPECT_EQ(SimGpibBoard(0).ppc, 0x6A);
  EXPECT_EQ(SimGpibBoard(0).ist, 1);
  EXPECT_EQ(Execute(C_PPL, {Parameter(P_PPR, 0)}).status + 0u, 1);
  // With no line chosen the response is disabled, for which 0x70 is the command byte, and ist is
  // cleared.
  EXPECT_EQ(SimGpibBoard(0).ppc, 0x70);
  EXPECT_EQ(SimGpibBoard(0).ist, 0);
}

TEST_F(GpibCommands, AuxiliaryCommandsSetTheT1Delay) {
  struct Step {
    uint8_t aux;
    // The order matters, as the result depends on the steps before. 0x95 and 0x97 switch on, 0x15
    // and 0x17 switch off: 0x15 after 0x97 leaves the timing at 3, and 0x17 then brings it back to
    // 1. The last step sets 2, the value that the refused change below must keep.
    uint16_t timing;
  } const steps[] = {{0x95, 2}, {0x97, 3}, {0x15, 3}, {0x17, 1}, {0x95, 2}};
  for (const Step& s : steps) {
    EXPECT_EQ(Execute(C_AUX, {Parameter(P_AUX, s.aux)}).status + 0u, 1);
    EXPECT_EQ(g->timing, s.timing) << std::hex << int(s.aux);
  }
  SimGpibInject({"ibconfig", NI_EARG});
  EXPECT_EQ(Execute(C_AUX, {Parameter(P_AUX, 0x15)}).status + 0u, 11);
  EXPECT_EQ(ErrorWord(), 12);
  EXPECT_EQ(g->timing, 2) << "a refused change keeps the old value";
}

TEST_F(GpibCommands, AuxiliaryInterfaceClearAndRemoteEnable) {
  Execute(C_INI);
  // ESAC has no completion code of its own: the command counts as done.
  EXPECT_EQ(Execute(C_AUX, {Parameter(P_AUX, 0x8F)}).status + 0u, 1);
  EXPECT_TRUE(Called("ibsic(0)"));
  EXPECT_FALSE(SimGpibBoard(0).cic);
  SimGpibInject({"ibsre", NI_ENOL});
  EXPECT_EQ(Execute(C_AUX, {Parameter(P_AUX, 0x90)}).status + 0u, 7);
  EXPECT_EQ(ErrorWord(), 12);
}

TEST_F(GpibCommands, RequestServiceStaysInProgressUntilAborted) {
  TakeCharge();
  BlockPacket back = Execute(C_RSV, {Parameter(P_SPR, 0x41)});
  EXPECT_EQ(back.status + 0u, 0);
  EXPECT_EQ(SimGpibBoard(0).statusByte, 0x41);
  // A refresh must neither complete the waiting block nor post an event for it.
  Request(REQUEST_GPIB_REFRESH);
  EXPECT_TRUE(BenchTakeEvents().empty());
  // An execute request with a null block address aborts the command in progress. It raises no new
  // block, so lastBlock still names the one with the service request.
  Request(REQUEST_GPIB_EXECUTE, 0);
  BoardReadMemory(FarToLinear(lastBlock), &back, sizeof back);
  EXPECT_EQ(back.status + 0u, 12);
  EXPECT_EQ(SimGpibBoard(0).statusByte, 0) << "completion withdraws the request";
}

TEST_F(GpibCommands, PassControlNeedsATalker) {
  TakeCharge();
  // Nobody has been addressed to talk yet, so there is no one to pass control to. This must run
  // before the block that names talker 5.
  EXPECT_EQ(Execute(C_PCT).status + 0u, 11);
  EXPECT_EQ(ErrorWord(), 9);
  EXPECT_EQ(Execute(C_PCT, {Parameter(P_TAD, 0x45)}).status + 0u, 1);
  EXPECT_TRUE(SimGpibInstrumentAt(0, 5).tookControl);
  // Having given control away, the board is no longer in charge.
  EXPECT_FALSE(SimGpibBoard(0).cic);
  EXPECT_EQ(BenchWord(AREA + 2), 1);
}

TEST_F(GpibCommands, SetStateRefusesHighControlBitsAndPreconfiguresOnce) {
  // Address 5 has an instrument in the model and address 9 has none; both are tried with ibln, but
  // ibdev follows only for 5.
  g->devicesMask = (1u << 5) | (1u << 9);
  g->cableLength = 3;
  const size_t mark = SimGpibCalls().size();
  BlockPacket back = Execute(C_STS, {Parameter(P_IML, 0x40)});
  EXPECT_EQ(back.status + 0u, 11);
  EXPECT_EQ(ErrorWord(), 3);
  // The refused command must not have touched the devices or the bus set-up: the calls allowed
  // here are those named in the condition, and neither ibln nor ibdev is among them.
  for (const std::string& call : CallsSince(mark)) {
    EXPECT_TRUE(call.rfind("ibstop", 0) == 0 || call.rfind("ibrsv", 0) == 0 || call.rfind("ibwait", 0) == 0 ||
                call.rfind("iblines", 0) == 0 || call.rfind("ibnotify", 0) == 0)
        << call;
  }
  TakeCharge();
  EXPECT_TRUE(Called("ibln(0,5,0)"));
  EXPECT_TRUE(Called("ibln(0,9,0)"));
  EXPECT_TRUE(Called("ibdev(0,5,0,0,0,0)"));
  EXPECT_FALSE(Called("ibdev(0,9,0,0,0,0)")) << "nobody listens at 9";
  EXPECT_TRUE(Called("ibcmd(0,2)"));
  // The cable length goes out as 0x60 + 3 = 0x63, after 0x1F.
  EXPECT_EQ(SimGpibBoard(0).commands, (std::vector<uint8_t>{0x1F, 0x63}));
  EXPECT_EQ(Count("ibln(0,5,0)"), 1u);
  // A second STS with the same bits must not look for the instruments again, so the count stays at
  // 1.
  Execute(C_STS, {Parameter(P_IML, 0x25)});
  EXPECT_EQ(Count("ibln(0,5,0)"), 1u) << "once per start";
}

TEST_F(GpibCommands, EventMaskForgetsTheMaskedBitsOfThePreviousStatusButRem) {
  g->previousStatus = IBSTA_LACS | IBSTA_REM | IBSTA_CIC;
  Execute(C_EMK, {Parameter(P_EML, 0x00), Parameter(P_EMH, 0x00)});
  g->previousStatus = IBSTA_LACS | IBSTA_REM | IBSTA_CIC;
  g->eventMask = 0;
  // Run is called directly, so nothing but the command itself can change the previous status
  // between the assignment and the check.
  GPIB_COMMANDS[C_EMK].Run(g);
  EXPECT_EQ(g->previousStatus, IBSTA_LACS | IBSTA_REM | IBSTA_CIC);
  g->eventMask = IBSTA_LACS | IBSTA_REM;
  GPIB_COMMANDS[C_EMK].Run(g);
  // LACS is masked and forgotten, so that it will count as a change again if still set. REM is
  // masked too but kept, and CIC is outside the mask and untouched.
  EXPECT_EQ(g->previousStatus, IBSTA_REM | IBSTA_CIC);
}

TEST_F(GpibCommands, DriverErrorsBecomeCompletionCodes) {
  TakeCharge();
  BenchWrite(DATA, "x", 1);
  struct Row {
    const char* call;
    int iberr;
    // NI_EADR is not in the mapping's list, so that row ends as done with error 0.
    uint16_t status, error;
  } const rows[] = {
      {"ibwrta", NI_ENOL, 7, 12}, {"ibwrta", NI_EADR, 1, 0}, {"ibwrta", NI_EABO, 13, 4}, {"ibeot", NI_ETAB, 11, 3},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.call);
    SimGpibInject({r.call, r.iberr});
    // No addresses are given, so the first driver calls are those of the transfer itself, and the
    // injected error meets ibeot or ibwrta.
    BlockPacket back = Execute(C_WLB, {}, DATA, 1);
    EXPECT_EQ(back.status + 0u, r.status);
    EXPECT_EQ(ErrorWord(), r.error);
  }
  EXPECT_EQ(Execute(C_WLB, {}, DATA, 0).status + 0u, 11);
  EXPECT_EQ(ErrorWord(), 1) << "count 0";
  // One byte more than 65536, refused before anything is read.
  EXPECT_EQ(Execute(C_RLB, {}, DATA, 65537).status + 0u, 11);
}

TEST_F(GpibCommands, AReadOrWriteWhoseAddressingFailsEndsWithThatCallsAnswerAndMovesNothing) {
  // An earlier block addressed instrument 5 to listen and to talk; this one
  // names 6, and its address commands fail. Whatever the error mapping
  // makes of the failure (done, for most errors), the block ends with it,
  // and nothing goes to 5 nor comes from it.
  SimGpibSetTalk(0, 5, "READING\n");
  for (bool sync : {false, true}) {
    // Error 0 is a driver error too. Most of these values map to status 1, which reads as success,
    // so a command that looked at the mapped status to decide whether to go on would send or read
    // on the old addressing.
    for (int32_t iberr = 0; iberr <= 22; iberr++) {
      for (uint16_t command : {C_WLB, C_RLB}) {
        SCOPED_TRACE(std::string(GPIB_COMMANDS[command].name) + (sync ? " sync" : " async") + " iberr " +
                     std::to_string(iberr));
        g->sync = sync;
        TakeCharge();
        BenchWrite(LIST, "\x3F\x25\x45", 3);
        // Leaves instrument 5 addressed both ways, which is what a wrongly continued transfer
        // would use.
        ASSERT_EQ(Execute(C_CMD, {}, LIST, 3).status + 0u, 1) << "listen 5, talk 5";
        BenchWrite(DATA, "x", 1);
        // The read's target is DATA + 1 onwards, clear of the write's one byte, and the dots show
        // whether anything was stored.
        BenchWrite(DATA + 1, std::string(16, '.').data(), 16);
        const SimGpibInstrument before = SimGpibInstrumentAt(0, 5);
        const std::vector<uint8_t> commands = SimGpibBoard(0).commands;
        // Injected after the preparing command block, which goes through the driver's command call
        // as well and would otherwise meet the error itself.
        SimGpibInject({sync ? "ibcmd" : "ibcmda", iberr});
        const BlockPacket back = command == C_WLB ? Execute(C_WLB, {Parameter(P_LAD, 0x26)}, DATA, 1)
                                                  : Execute(C_RLB, {Parameter(P_TAD, 0x46), Parameter(P_LAD, 0x20)},
                                                            DATA + 1, 16);
        const uint32_t code = BenchMappedAnswer(iberr, 12);
        EXPECT_EQ(back.status + 0u, code & 0xFFFF);
        EXPECT_EQ(ErrorWord(), code >> 16);
        EXPECT_EQ(back.done + 0u, 0u);
        // Were the flag left set, the next transfer's completion would be taken for the end of an
        // addressing step.
        EXPECT_FALSE(g->addressing);
        EXPECT_EQ(SimGpibInstrumentAt(0, 5).heard, before.heard) << "5 heard a block that never named it";
        EXPECT_EQ(SimGpibBoard(0).commands, commands);
        EXPECT_EQ(BenchRead(DATA + 1, 16), std::string(16, '.')) << "a reply was taken on the old addressing";
        EXPECT_FALSE(Called(sync ? "ibrd(0,16)" : "ibrda(0,16)"));
        // Called searches the whole list, so it is emptied for the next round.
        SimGpibClearCalls();
      }
    }
  }
}

TEST_F(GpibCommands, ACommandWhoseDeviceCannotBeReachedEndsWithThatCallsAnswerAndDoesNothingToIt) {
  // ibdev fails for instrument 5: it is neither polled, configured, given
  // control nor cleared, and the block ends with the failed call's answer,
  // whatever the error mapping makes of it.
  struct Case {
    const char* name;
    uint16_t command;
    std::vector<uint16_t> parameters;
    std::string bytes;
  } const cases[] = {
      {"SPR", C_SPR, {Parameter(P_MOD, 0x08)}, ""},
      {"PPC", C_PPC, {}, "\x25\x05"},
      {"PCT", C_PCT, {Parameter(P_TAD, 0x45)}, ""},
      {"CMD", C_CMD, {}, "\x25\x14"},
  };
  // Three kinds of answer: NI_ECIC gives status 8, NI_EARG status 11, and NI_ENEB falls under the
  // default and ends as done.
  for (int32_t iberr : {NI_ECIC, NI_EARG, NI_ENEB}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " iberr " + std::to_string(iberr));
      TakeCharge();
      BenchWrite(LIST, "\x45", 1);
      ASSERT_EQ(Execute(C_SPO, {}, LIST, 1).status + 0u, 1);
      // Descriptors are made afresh, as at the unit's start.
      std::fill(std::begin(g->deviceHandleValid), std::end(g->deviceHandleValid), 0u);
      BenchWrite(DATA, c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
      const SimGpibInstrument before = SimGpibInstrumentAt(0, 5);
      const std::vector<uint8_t> commands = SimGpibBoard(0).commands;
      const size_t mark = SimGpibCalls().size();
      SimGpibInject({"ibdev", iberr});
      const BlockPacket back =
          Execute(c.command, c.parameters, DATA, c.bytes.empty() ? 1 : static_cast<uint32_t>(c.bytes.size()));
      // 12 also for SPR and PPC: the call that failed is ibdev, not ibrsp or ibppc with their
      // codes 9 and 10.
      const uint32_t code = BenchMappedAnswer(iberr, 12);
      EXPECT_EQ(back.status + 0u, code & 0xFFFF);
      EXPECT_EQ(ErrorWord(), code >> 16);
      if (c.command != C_PPC) {
        EXPECT_EQ(back.done + 0u, 0u);
      }
      const SimGpibInstrument after = SimGpibInstrumentAt(0, 5);
      EXPECT_EQ(after.clears, before.clears);
      EXPECT_EQ(after.ppConfig, before.ppConfig);
      EXPECT_FALSE(after.tookControl);
      EXPECT_TRUE(SimGpibBoard(0).cic);
      EXPECT_EQ(SimGpibBoard(0).commands, commands) << "command bytes sent for a block that failed";
      for (const std::string& call : CallsSince(mark)) {
        // rfind gives 0 when the call starts with the name, so the condition fails as soon as one
        // of the five names matches.
        EXPECT_TRUE(call.rfind("ibrsp", 0) && call.rfind("ibppc", 0) && call.rfind("ibpct", 0) &&
                    call.rfind("ibclr", 0) && call.rfind("ibcmd", 0))
            << call;
      }
    }
  }
}

TEST_F(GpibCommands, ExtendedAddressingInTheSerialPollListEndsTheProgram) {
  // The mode bit 0x02 asks for extended addresses. ExpectHook runs the command and hands back the
  // message for comparison. LIST is never filled, as its contents play no part.
  HookCall call = ExpectHook([&] { Execute(C_SPO, {Parameter(P_MOD, 0x02)}, LIST, 1); });
  EXPECT_EQ(call.message, "\r\nPellix GPIB board 0: serial poll extended addressing not supported (TF_EAD)");
}

}  // namespace
