// The NI-488 type's tables and its request protocol, against the bus model:
// error texts and mapping, the status area, status events, parameter words,
// completion and abort, the library binding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

#include "core/framework/requests.h"
#include "core/log/buslog.h"
#include "devices/gpib/gpibcalls.h"
#include "devices/gpib/tests/gpibbench.h"
#include "testsupport/testing.h"

namespace {

TEST(GpibErrors, TextsNamesAndTheCompletionCodeOfEachDriverError) {
  struct Row {
    int32_t iberr;
    const char* name;
    const char* text;
    uint32_t code;  // for call code 12
    bool doneCleared;
  } const rows[] = {
      {0, "EDVR", "NI-488.2 driver not installed or bad board index", 1, false},
      {1, "ECIC", "AT-GPIB/TNT board is not C-I-C", 0x00080008, true},
      {2, "ENOL", "no listeners on GPIB", 0x000C0007, true},
      {3, "EADR", "AT-GPIB/TNT not addressed correctly", 1, false},
      {4, "EARG", "bad argument to NI-488 driver", 0x000C000B, false},
      {6, "EABO", "AT-GPIB/TNT I/O operation time out", 0x0004000D, false},
      {8, "EDMA", "DMA buffer above 16Mb -- need 'nivgpibd.386'", 1, false},
      {14, "EBUS", "no other devices on GPIB", 0x0006000C, true},
      {20, "ETAB", "bad table argument to NI-488 driver", 0x0003000B, false},
      {21, "ELCK", "address or AT-GPIB/TNT is locked", 1, false},
      {22, nullptr, "NI-488 driver undefined error", 1, false},
      {-1, nullptr, "NI-488 driver undefined error", 1, false},
  };
  GpibUnit g{};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.iberr);
    EXPECT_STREQ(GpibErrorText(r.iberr), r.text);
    if (r.name) {
      EXPECT_STREQ(GpibErrorName(r.iberr), r.name);
    } else {
      EXPECT_EQ(GpibErrorName(r.iberr), nullptr);
    }
    gIb = {IBSTA_ERR, r.iberr, 0};
    g.packet.done = 77;
    EXPECT_EQ(GpibCheckError(&g, 12, "x"), r.code);
    EXPECT_EQ(g.packet.done + 0u, r.doneCleared ? 0u : 77u);
  }
  gIb = {IBSTA_ERR, NI_EARG, 0};
  EXPECT_EQ(GpibCheckError(&g, 9, "ibrsp"), 0x0009000Bu);
  gIb = {IBSTA_CMPL, NI_ENOL, 0};
  EXPECT_EQ(GpibCheckError(&g, 12, "x"), 1u) << "without ERR nothing is an error";
}

TEST(GpibStatusArea, LinesAndStatusMakeTheControllersRegisters) {
  struct Row {
    uint32_t ibsta;
    uint16_t lines;
    uint32_t value;
  } const rows[] = {
      {IBSTA_CIC | IBSTA_ATN, 0x4040, 0x00028020},  // ATN asserted and valid
      {IBSTA_CIC | IBSTA_ATN, 0x4000, 0x00020000},  // asserted but not valid
      {IBSTA_CIC, 0x0040, 0x00030000},              // valid, not asserted: standby
      {0, 0xFFFF, 0x0001FF20},                      // every line; not in charge
      {IBSTA_REM | IBSTA_LOK | IBSTA_LACS | IBSTA_TACS, 0, 0x000100C6},
      {IBSTA_SRQI | IBSTA_CIC, 0, 0x00030400},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(GpibStatusAreaValue(r.ibsta, r.lines), r.value) << std::hex << r.ibsta << " " << r.lines;
  }
}

TEST(GpibStatusEvents, ChangesPassTheEnabledBitsOnly) {
  struct Row {
    uint32_t before, after;
    uint16_t mask, event;
  } const rows[] = {
      {0, IBSTA_LACS, 0, 0},                                  // no mask, no event
      {0, IBSTA_LACS, 0x0012, 0x0012},                        // became listener
      {IBSTA_LACS, 0, 0x0012, 0},                             // lost it: 0x0008 not enabled
      {IBSTA_LACS, 0, 0x0008, 0x0008},
      {0, IBSTA_TACS, 0xFFFF, 0x0024},
      {0, IBSTA_SRQI, 0xFFFF, 0x0001},
      {IBSTA_REM, 0, 0xFFFF, 0x0100},                         // REM either way
      {0, IBSTA_REM, 0x0100, 0x0100},
      {0, IBSTA_CIC, 0xFFFF, 0x0200},
      {IBSTA_CIC, 0, 0xFFFF, 0},
      {IBSTA_CMPL, IBSTA_CMPL | IBSTA_END, 0xFFFF, 0},        // nothing of interest
  };
  for (const Row& r : rows) {
    EXPECT_EQ(GpibStatusEvent(r.before, r.after, r.mask), r.event) << std::hex << r.before << "->" << r.after;
  }
}

TEST(GpibBinding, AMissingLibraryOrEntryFailsTheCallWithEdvrAndTheSystemError) {
  GpibSetResolver([](const char*, uint32_t* error) -> void* {
    *error = 126;
    return nullptr;
  });
  EXPECT_EQ(NiStop(0), static_cast<int>(IBSTA_ERR));
  EXPECT_EQ(gIb.ibsta, IBSTA_ERR);
  EXPECT_EQ(gIb.iberr, NI_EDVR);
  EXPECT_EQ(gIb.ibcntl, 126u);
  // The library is there, one entry is not.
  GpibSetResolver([](const char* name, uint32_t* error) -> void* {
    if (std::string(name) == "ibsic") {
      *error = 127;
      return nullptr;
    }
    return SimGpibExport(name);
  });
  SimGpibReset();
  SimGpibSetBoard(0, true);
  NiStop(0);
  EXPECT_EQ(gIb.ibsta & IBSTA_ERR, 0u);
  NiSic(0);
  EXPECT_EQ(gIb.ibsta, IBSTA_ERR);
  EXPECT_EQ(gIb.ibcntl, 127u);
  EXPECT_EQ(SimGpibCalls(), std::vector<std::string>{"ibstop(0)"}) << "the missing entry was never called";
}

class GpibProtocol : public GpibBench {};

TEST_F(GpibProtocol, ParameterWordsStopAtCodeZeroAndAddressesOutsideTheirRangeAreIgnored) {
  g->logging = 0;
  Execute(C_GCT, {Parameter(P_SPR, 0x12), Parameter(0, 0x99), Parameter(P_PPR, 0x34)});
  EXPECT_EQ(g->spollResponse, 0x12);
  EXPECT_EQ(g->ppConfig, 0) << "the word after code 0 was applied";
  Execute(C_GCT, {Parameter(P_TAD, 0x5F), Parameter(P_LAD, 0x3F), Parameter(P_MTC, 0x0A), Parameter(14, 1)});
  EXPECT_EQ(g->talker, GPIB_NO_ADDRESS);
  EXPECT_EQ(g->listener, GPIB_NO_ADDRESS);
  EXPECT_TRUE(g->eosEnabled);
  EXPECT_EQ(g->eosByte, 0x0A);
  Execute(C_GCT, {Parameter(P_TAD, 0x45), Parameter(P_LAD, 0x26), Parameter(P_EML, 0x12), Parameter(P_EMH, 0x01),
                  Parameter(P_IML, 0x21), Parameter(P_IMH, 0x00), Parameter(P_PAD, 3), Parameter(P_SAD, 0x61)});
  EXPECT_EQ(g->talker, 0x45);
  EXPECT_EQ(g->listener, 0x26);
  EXPECT_EQ(g->eventMask, 0x0112);
  EXPECT_EQ(g->stsControl, 0x0021);
  EXPECT_EQ(g->primaryAddress, 3u);
  EXPECT_EQ(g->secondaryAddress, 0x61u);
  EXPECT_FALSE(g->eosEnabled) << "per-command state starts afresh";
}

TEST_F(GpibProtocol, AnUnknownCommandCompletesWithErrorTwoWithoutTouchingTheBus) {
  const size_t mark = SimGpibCalls().size();
  BlockPacket back = Execute(16, {}, DATA, 10);
  EXPECT_EQ(back.status + 0u, 11);
  EXPECT_EQ(BenchWord(FarToLinear(FarAdd(BLOCK, GPIB_BLOCK_ERROR))), 2);
  for (const std::string& call : CallsSince(mark)) {
    EXPECT_TRUE(call.rfind("ibstop", 0) == 0 || call.rfind("ibrsv", 0) == 0 || call.rfind("ibwait", 0) == 0 ||
                call.rfind("iblines", 0) == 0)
        << call;
  }
  const std::vector<BenchEvent> events = BenchTakeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].code, GPIB_EVENT_DONE);
  EXPECT_EQ(events[0].value, lastBlock);
}

TEST_F(GpibProtocol, AnAbortBeforeTheFirstBlockWritesNothing) {
  Request(REQUEST_GPIB_EXECUTE, 0);
  EXPECT_TRUE(BenchTakeEvents().empty());
  EXPECT_EQ(BenchRead(0, 26), std::string(26, '\0')) << "a block at address 0 was written";
}

TEST_F(GpibProtocol, AnAbortWhileIdleReportsThePreviousBlockAgain) {
  Execute(C_GCT);
  const FarPointer previous = lastBlock;
  BenchTakeEvents();
  Request(REQUEST_GPIB_EXECUTE, 0);
  BlockPacket back{};
  BoardReadMemory(FarToLinear(previous), &back, sizeof back);
  EXPECT_EQ(back.status + 0u, 12);
  EXPECT_EQ(BenchWord(FarToLinear(FarAdd(BLOCK, GPIB_BLOCK_ERROR))), 6);
  const std::vector<BenchEvent> events = BenchTakeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].value, previous);
}

TEST_F(GpibProtocol, AnAbortWhileAWriteIsUnderWayStopsItAndCompletesIt) {
  SimGpibAddInstrument({0, 5});
  TakeCharge();
  SimGpibHoldAsync(true);
  const std::string data(100, 'w');
  BenchWrite(DATA, data.data(), 100);
  BlockPacket back = Execute(C_WLB, {Parameter(P_LAD, 0x25)}, DATA, 100);
  EXPECT_EQ(back.status + 0u, 0) << "the addressing is still under way";
  EXPECT_TRUE(BenchTakeEvents().empty());
  const size_t mark = SimGpibCalls().size();
  Request(REQUEST_GPIB_EXECUTE, 0);
  BoardReadMemory(FarToLinear(lastBlock), &back, sizeof back);
  EXPECT_EQ(back.status + 0u, 12);
  EXPECT_EQ(back.done + 0u, 0u);
  EXPECT_EQ(CallsSince(mark).at(0), "ibstop(0)");
  EXPECT_FALSE(SimGpibBoard(0).asyncBusy);
  ASSERT_EQ(BenchTakeEvents().size(), 1u);
}

TEST_F(GpibProtocol, AnAbortedCommandStringCountsTheBytesThatWentAndNoOthers) {
  // A write of 3 bytes goes first, so that the driver's last count is 3.
  struct Case {
    const char* what;
    bool sentBeforeTheAbort;  // the board had sent the bytes, unreported
    uint32_t done;
  } const cases[] = {{"stopped before it sent", false, 0}, {"sent, its report not yet heard", true, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (&c != cases) {
      TearDown();
      SetUp();
      handled = blocks = 0;
    }
    SimGpibAddInstrument({0, 5});
    TakeCharge();
    BenchWrite(DATA, "abc", 3);
    ASSERT_EQ(Execute(C_WLB, {Parameter(P_LAD, 0x25)}, DATA, 3).status + 0u, 1u);
    SimGpibHoldAsync(true);
    BenchWrite(LIST, "\x3F\x26", 2);
    ASSERT_EQ(Execute(C_CMD, {}, LIST, 2).status + 0u, 0u);
    const size_t sent = SimGpibBoard(0).commands.size();
    if (c.sentBeforeTheAbort) {
      ASSERT_TRUE(SimGpibCompleteAsync(0));
      ASSERT_EQ(SimGpibBoard(0).commands.size(), sent + 2);
    }
    GpibServeRequest(g, REQUEST_GPIB_EXECUTE, 0);
    BlockPacket back{};
    BoardReadMemory(FarToLinear(lastBlock), &back, sizeof back);
    EXPECT_EQ(back.status + 0u, 12u);
    EXPECT_EQ(back.done + 0u, c.done);
  }
}

TEST_F(GpibProtocol, AResetOfTheInterfaceStopsATransferUnderWayAndTheProgramGoesOn) {
  // The PDP-11 resets its interface (after a time-out, or rebooting) while
  // a block waits on the bus: the reset's stop ends the transfer, and the
  // driver answers it with EABO.
  SimGpibAddInstrument({0, 5});
  struct Case {
    const char* name;
    uint16_t command;
  } const cases[] = {{"idle", C_GCT}, {"read", C_RLB}, {"write", C_WLB}, {"command bytes", C_CMD}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TakeCharge();
    SimGpibHoldAsync(true);
    BenchWrite(DATA, "\x3F", 1);
    const bool underWay = c.command != C_GCT;
    EXPECT_EQ(Execute(c.command, {}, DATA, 1).status == 0, underWay);
    EXPECT_EQ(SimGpibBoard(0).asyncBusy, underWay);
    Request(REQUEST_GPIB_INIT);
    EXPECT_FALSE(SimGpibBoard(0).asyncBusy);
    EXPECT_FALSE(GpibCommandInProgress(g));
    SimGpibHoldAsync(false);
    TakeCharge();
    BenchWrite(DATA, "r", 1);
    BlockPacket back = Execute(C_WLB, {Parameter(P_LAD, 0x25)}, DATA, 1);
    EXPECT_EQ(back.status + 0u, 1) << "the interface works after the reset";
    EXPECT_EQ(back.done + 0u, 1u);
  }
  EXPECT_EQ(SimGpibInstrumentAt(0, 5).heard, "rrrr");
}

TEST_F(GpibProtocol, TheResetTakesOnlyAStopThatEndedATransferForAnAnswer) {
  // Every answer of ibstop to the reset of GPIB_INIT, INI and STS: EABO (a
  // transfer was stopped) lets the reset go on; any other error is the
  // driver's failure and ends the program.
  struct Reset {
    const char* name;
    std::function<void()> run;
  } const resets[] = {
      {"GPIB_INIT", [&] { Request(REQUEST_GPIB_INIT); }},
      {"INI", [&] { Execute(C_INI); }},
      {"STS on line", [&] { Execute(C_STS, {Parameter(P_IML, 0x01)}); }},
  };
  for (const Reset& reset : resets) {
    for (int32_t iberr = 0; iberr <= 22; iberr++) {
      SCOPED_TRACE(std::string(reset.name) + " iberr " + std::to_string(iberr));
      g->packet.status = 1;
      SimGpibInject({"ibstop", iberr});
      const size_t mark = SimGpibCalls().size();
      if (iberr == NI_EABO) {
        reset.run();
        const std::vector<std::string> calls = CallsSince(mark);
        EXPECT_NE(std::find(calls.begin(), calls.end(), "ibrsc(0,0)"), calls.end()) << "the reset went on to its end";
        continue;
      }
      HookCall call = ExpectHook(reset.run);
      EXPECT_EQ(call.kind, HookCall::FATAL);
      EXPECT_EQ(call.message, std::string("\r\nPellix GPIB board 0: ") + GpibErrorText(iberr) + " (reset ibstop)");
    }
  }
}

TEST_F(GpibProtocol, TheStatusAreaIsWrittenOnlyWhenItChanges) {
  GpibRefreshStatus(g);
  EXPECT_EQ(BenchWord(AREA + 2), 1) << "not controller in charge";
  BenchWrite(AREA, "\x55\x55\x55\x55", 4);
  GpibRefreshStatus(g);
  EXPECT_EQ(BenchRead(AREA, 4), "\x55\x55\x55\x55") << "rewritten without a change";
  TakeCharge();
  EXPECT_EQ(BenchWord(AREA), 0x8020) << "ATN asserted after the interface clear";
  EXPECT_EQ(BenchWord(AREA + 2), 2);
}

TEST_F(GpibProtocol, GpibInitDisarmsAndInitArmsTheWantedConditions) {
  Execute(C_INI);
  EXPECT_EQ(g->wantedMask, GPIB_WANTED_MASK);
  EXPECT_TRUE(Called("ibnotify(0,12796)"));
  Request(REQUEST_GPIB_INIT);
  EXPECT_EQ(g->wantedMask, 0u);
  EXPECT_EQ(g->armedMask, 0u);
  EXPECT_EQ(SimGpibBoard(0).notifyMask, 0u);
  EXPECT_EQ(SimGpibCalls().back().rfind("iblines", 0), 0u) << "the status is refreshed last";
}

TEST_F(GpibProtocol, TheBoardBecomingListenerPostsTheEnabledStatusEvent) {
  TakeCharge();
  Execute(C_EMK, {Parameter(P_EML, 0x12)});
  BenchTakeEvents();
  SimGpibAddressBoard(0, false, true, -1);
  Settle();
  std::vector<BenchEvent> events = BenchTakeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].code, GPIB_EVENT_STATUS);
  EXPECT_EQ(events[0].value, 0x0012u);
  SimGpibAddressBoard(0, false, false, -1);
  Settle();
  EXPECT_TRUE(BenchTakeEvents().empty()) << "losing listener state is not enabled";
}

TEST_F(GpibProtocol, TheBoardReceivingControlTakesSystemControlAndClearsTheInterface) {
  Execute(C_INI);
  EXPECT_FALSE(SimGpibBoard(0).systemController);
  const size_t mark = SimGpibCalls().size();
  SimGpibGiveControl(0);
  Settle();
  const std::vector<std::string> calls = CallsSince(mark);
  auto at = [&](const std::string& c) { return std::find(calls.begin(), calls.end(), c) - calls.begin(); };
  ASSERT_LT(at("ibrsc(0,1)"), static_cast<long>(calls.size()));
  EXPECT_LT(at("ibrsc(0,1)"), at("ibsic(0)"));
  EXPECT_TRUE(SimGpibBoard(0).systemController);
  EXPECT_TRUE(g->previousStatus & IBSTA_CIC);
}

TEST_F(GpibProtocol, DriverFailuresEndTheProgramNamingBoardTextAndCall) {
  g->boardIndex = 0;
  SimGpibInject({"ibwait", 30});
  HookCall call = ExpectHook([&] { GpibRefreshStatus(g); });
  EXPECT_EQ(call.kind, HookCall::FATAL);
  EXPECT_EQ(call.message, "\r\nPellix GPIB board 0: NI-488 driver undefined error (ibwait)");
  SimGpibInject({"ibnotify", NI_ENEB});
  call = ExpectHook([&] { Execute(C_INI); });
  EXPECT_EQ(call.message, "\r\nPellix GPIB board 0: AT-GPIB/TNT not installed or configured wrong (ibnotify)");
}

// The driver reports a transfer's end on a thread of its own, which may
// run late: after the PDP-11 has aborted the block and sent the next one.
class GpibLateReports : public GpibBench {
 protected:
  static constexpr BoardAddress NEXT_DATA = DATA + 0x100;

  void Restart() {
    TearDown();
    SetUp();
    handled = 0;
  }
  // Every callback made run through its pass and every transfer held run to
  // its end, until nothing is left.
  void SettleAll() {
    for (int round = 0; round < 100; round++) {
      ASSERT_TRUE(SimGpibQuiet(5000));
      if (BenchCallbacks() > handled) GpibNotifyPass(g, BenchCallback(handled++));
      else if (!SimGpibCompleteAsync(0)) return;
    }
    ADD_FAILURE() << "the unit did not settle";
  }
  BlockPacket Block(FarPointer at) {
    BlockPacket p{};
    BoardReadMemory(FarToLinear(at), &p, sizeof p);
    return p;
  }
  uint16_t ErrorWord() { return BenchWord(FarToLinear(FarAdd(BLOCK, GPIB_BLOCK_ERROR))); }
  static size_t Dones(const std::vector<BenchEvent>& events, FarPointer block) {
    return static_cast<size_t>(std::count_if(events.begin(), events.end(), [&](const BenchEvent& e) {
      return e.code == GPIB_EVENT_DONE && e.value == block;
    }));
  }
};

TEST_F(GpibLateReports, AFailedTransfersReportIsTakenByItsOwnBlockOnly) {
  // Block A writes to 10, where nobody listens: its write fails when it
  // ends, and the driver's report of that (C, the callback) and its pass
  // (P) come in every order with the PDP-11's abort of A (X) and its next
  // block (N), whose first transfer ends at once or later. A is answered
  // with its failure when the pass comes first, and by the abort; N, a
  // good block, is answered as if A had never failed.
  struct Next {
    const char* name;
    uint16_t command;
    std::vector<uint16_t> parameters;
    std::string data;
    uint32_t count;
    uint16_t error;
    uint32_t done;
  } const nexts[] = {
      {"write", C_WLB, {Parameter(P_LAD, 0x25)}, "n", 1, 0, 1},
      {"read", C_RLB, {}, "", 16, 0x100, 8},  // talker 5 addressed before A
      {"command bytes", C_CMD, {}, "\x3F", 1, 0, 1},
  };
  const char* const orders[] = {"CPXN", "CXPN", "CXNP", "XCPN", "XCNP", "XNCP"};
  for (const Next& next : nexts) {
    for (const char* order : orders) {
      for (bool early : {true, false}) {
        SCOPED_TRACE(std::string(next.name) + " " + order + (early ? ", first transfer ends at once" : ""));
        Restart();
        SimGpibAddInstrument({0, 5, "READING\n"});
        TakeCharge();
        if (next.command == C_RLB) Execute(C_RLB, {Parameter(P_TAD, 0x45), Parameter(P_LAD, 0x20)}, DATA, 1);
        BenchWrite(DATA, "x", 1);
        BenchWrite(NEXT_DATA, next.data.data(), static_cast<uint32_t>(next.data.size()));
        SimGpibHoldAsync(true);
        const FarPointer a = Raise(C_WLB, {Parameter(P_LAD, 0x2A)}, DATA, 1);
        Request(REQUEST_GPIB_EXECUTE, a);
        ASSERT_TRUE(SimGpibCompleteAsync(0)) << "A's addressing";
        Settle();
        ASSERT_TRUE(SimGpibBoard(0).asyncBusy) << "A's write";
        SimGpibHoldCallbacks(true);
        ASSERT_TRUE(SimGpibCompleteAsync(0)) << "A's write fails";
        BenchTakeEvents();
        bool answeredBeforeAbort = false, aborted = false;
        FarPointer n = 0;
        for (const char* step = order; *step; step++) {
          switch (*step) {
            case 'C':
              SimGpibHoldCallbacks(false);
              ASSERT_TRUE(SimGpibQuiet(5000));
              break;
            case 'P':
              ASSERT_GT(BenchCallbacks(), handled);
              GpibNotifyPass(g, BenchCallback(handled++));
              if (!aborted) {
                answeredBeforeAbort = true;
                EXPECT_EQ(Block(a).status + 0u, 7);
                EXPECT_EQ(ErrorWord(), 12) << "ENOL";
              }
              break;
            case 'X':
              GpibServeRequest(g, REQUEST_GPIB_EXECUTE, 0);
              aborted = true;
              break;
            default:
              n = Raise(next.command, next.parameters, NEXT_DATA, next.count);
              GpibServeRequest(g, REQUEST_GPIB_EXECUTE, n);
              if (early) SimGpibCompleteAsync(0);
              break;
          }
        }
        SimGpibHoldCallbacks(false);
        SettleAll();
        const std::vector<BenchEvent> events = BenchTakeEvents();
        EXPECT_EQ(Dones(events, a), answeredBeforeAbort ? 2u : 1u);
        EXPECT_EQ(Block(a).status + 0u, 12) << "aborted";
        EXPECT_EQ(Dones(events, n), 1u);
        const BlockPacket back = Block(n);
        EXPECT_EQ(back.status + 0u, 1);
        EXPECT_EQ(ErrorWord(), next.error);
        EXPECT_EQ(back.done + 0u, next.done);
        if (next.command == C_WLB) {
          EXPECT_EQ(SimGpibInstrumentAt(0, 5).heard, "n");
        } else if (next.command == C_RLB) {
          EXPECT_EQ(BenchRead(NEXT_DATA, 8), "READING\n");
        } else {
          EXPECT_EQ(SimGpibBoard(0).commands.back(), 0x3F);
        }
      }
    }
  }
}

TEST_F(GpibLateReports, ARequestForServiceIsNotEndedByAReportFromBeforeIt) {
  TakeCharge();
  // The board is put in remote just as the PDP-11 asks to request service;
  // the driver's report of it comes after the block has started.
  SimGpibHoldCallbacks(true);
  SimGpibSetRemote(0, true, false);
  const FarPointer rsv = Raise(C_RSV, {Parameter(P_SPR, 0x41)});
  GpibServeRequest(g, REQUEST_GPIB_EXECUTE, rsv);
  SimGpibHoldCallbacks(false);
  ASSERT_TRUE(SimGpibQuiet(5000));
  ASSERT_GT(BenchCallbacks(), handled);
  Settle();
  EXPECT_EQ(Block(rsv).status + 0u, 0) << "still requesting service";
  EXPECT_EQ(SimGpibBoard(0).statusByte, 0x41);
  Request(REQUEST_GPIB_EXECUTE, 0);
  EXPECT_EQ(Block(rsv).status + 0u, 12);
}

// Every report called back on the thread whose call fired it, so that the
// order of reports, passes and requests is the test's.
class GpibReportOrders : public GpibLateReports {
 protected:
  void SetUp() override {
    GpibLateReports::SetUp();
    SimGpibSetTiming([this] { return timing; });
  }
  SimGpibTiming timing = SIM_TIMING_EARLY;
};

TEST_F(GpibReportOrders, ARequestForServiceIsNotEndedByAReportThatTheBoardIsIdle) {
  SimGpibAddInstrument({0, 5});
  TakeCharge();
  // STS arms every condition and the driver calls back at once; that
  // report's pass waits while the PDP-11 asks for service.
  GpibServeRequest(g, REQUEST_GPIB_EXECUTE, Raise(C_STS, {Parameter(P_IML, 0x01)}));
  ASSERT_GT(BenchCallbacks(), handled);
  const FarPointer rsv = Raise(C_RSV, {Parameter(P_SPR, 0x41)});
  timing = SIM_TIMING_UNNOTICED;  // the driver looks at this arming a little later
  GpibServeRequest(g, REQUEST_GPIB_EXECUTE, rsv);
  timing = SIM_TIMING_EARLY;
  EXPECT_EQ(Block(rsv).status + 0u, 0);
  EXPECT_EQ(SimGpibBoard(0).notifyMask & IBSTA_CMPL, 0u) << "armed for CMPL with no transfer to end";
  SimGpibNotice(0);
  Settle();
  EXPECT_EQ(Block(rsv).status + 0u, 0) << "ended by CMPL from an idle board, error word " << ErrorWord();
  EXPECT_EQ(SimGpibBoard(0).statusByte, 0x41) << "still requesting service";
  EXPECT_EQ(Dones(BenchTakeEvents(), rsv), 0u);
  Request(REQUEST_GPIB_EXECUTE, 0);
  EXPECT_EQ(Block(rsv).status + 0u, 12);
}

TEST_F(GpibReportOrders, ATransferThatWaitsOnSrqEndsAtOneAssertedBeforeItBegan) {
  // 6 requests service before the read starts; 5 has nothing to say, so
  // the read waits on the bus until something ends it.
  SimGpibAddInstrument({0, 5});
  SimGpibAddInstrument({0, 6});
  TakeCharge();
  ASSERT_EQ(Execute(C_RLB, {Parameter(P_TAD, 0x45), Parameter(P_LAD, 0x20)}, DATA, 4).status + 0u, 2u);
  SimGpibHoldAsync(true);
  SimGpibRequestService(0, 6, 0x01);
  Settle();
  for (const bool sync : {false, true}) {
    SCOPED_TRACE(sync ? "sync" : "async");
    g->sync = sync;
    BlockPacket back = Execute(C_RLB, {Parameter(P_MOD, 0x02)}, DATA, 4);
    if (sync) {
      // The read is over before the report: it ends with its own answer.
      EXPECT_EQ(back.status + 0u, 13u) << "nobody talks: EABO";
      continue;
    }
    EXPECT_EQ(back.status + 0u, 7u) << "still waiting on the bus";
    EXPECT_EQ(ErrorWord(), 14);
    EXPECT_FALSE(SimGpibBoard(0).asyncBusy) << "the read was not stopped";
  }
}

TEST_F(GpibReportOrders, ATransfersEndIsHeardWhenAPassOnAnEarlierReportRunsAfterIt) {
  // The addressing's end is reported twice (its own report, and the
  // report of a request's re-arming while its pass waits). Its first pass
  // starts the write, which ends before the driver notices; then the
  // second report's pass runs and arms again. A driver told to wait for
  // no CMPL never reports the write's end.
  SimGpibAddInstrument({0, 5});
  TakeCharge();
  SimGpibHoldAsync(true);
  BenchWrite(DATA, "w", 1);
  const FarPointer wlb = Raise(C_WLB, {Parameter(P_LAD, 0x25)}, DATA, 1);
  GpibServeRequest(g, REQUEST_GPIB_EXECUTE, wlb);
  const uint32_t first = BenchCallbacks();
  ASSERT_TRUE(SimGpibCompleteAsync(0)) << "the addressing";
  GpibServeRequest(g, REQUEST_GPIB_REFRESH, 0);
  ASSERT_EQ(BenchCallbacks(), first + 2) << "the addressing's end, reported twice";
  while (handled < first + 1) GpibNotifyPass(g, BenchCallback(handled++));
  ASSERT_TRUE(SimGpibBoard(0).asyncBusy) << "the write";
  timing = SIM_TIMING_UNNOTICED;
  ASSERT_TRUE(SimGpibCompleteAsync(0)) << "the write";
  timing = SIM_TIMING_EARLY;
  GpibNotifyPass(g, BenchCallback(handled++));
  SimGpibNotice(0);
  Settle();
  EXPECT_EQ(Dones(BenchTakeEvents(), wlb), 1u) << "the write's end was never heard";
  EXPECT_EQ(Block(wlb).status + 0u, 1);
  EXPECT_EQ(Block(wlb).done + 0u, 1u);
  EXPECT_EQ(SimGpibInstrumentAt(0, 5).heard, "w");
}

TEST_F(GpibReportOrders, AReportHeldUntilTheNextArmingIsAskedForAgainByTheNextRequest) {
  // The command bytes end and the driver holds its report until it is
  // armed again; the bus looks as it did, so nothing else would arm it.
  TakeCharge();
  SimGpibHoldAsync(true);
  BenchWrite(DATA, "\x3F", 1);
  const FarPointer cmd = Raise(C_CMD, {}, DATA, 1);
  GpibServeRequest(g, REQUEST_GPIB_EXECUTE, cmd);
  timing = SIM_TIMING_NEXT_ARM;
  ASSERT_TRUE(SimGpibCompleteAsync(0));
  timing = SIM_TIMING_EARLY;
  Settle();
  ASSERT_EQ(Block(cmd).status + 0u, 0);
  Request(REQUEST_GPIB_REFRESH);
  EXPECT_EQ(Dones(BenchTakeEvents(), cmd), 1u) << "the report is still held";
  EXPECT_EQ(Block(cmd).status + 0u, 1);
  EXPECT_EQ(Block(cmd).done + 0u, 1u);
}

TEST_F(GpibReportOrders, ControlTakenBackByAStateChangeThatFailsLaterIsNotTakenAgainUnderTheNextBlock) {
  SimGpibAddInstrument({0, 5});
  TakeCharge();
  ASSERT_EQ(Execute(C_PCT, {Parameter(P_TAD, 0x45)}).status + 0u, 1);
  // The PDP-11 takes control back; the state change fails after its
  // interface clear (ESAC counts as done), and the driver's reports come
  // late, after the next block has addressed its listener.
  timing = SIM_TIMING_LATE;
  SimGpibHoldAsync(true);
  SimGpibInject({"ibpad", NI_ESAC});
  const FarPointer sts = Raise(C_STS, {Parameter(P_IML, 0x25)});
  GpibServeRequest(g, REQUEST_GPIB_EXECUTE, sts);
  ASSERT_EQ(Block(sts).status + 0u, 1);
  ASSERT_TRUE(SimGpibBoard(0).cic);
  BenchWrite(DATA, "w", 1);
  const FarPointer wlb = Raise(C_WLB, {Parameter(P_LAD, 0x25)}, DATA, 1);
  GpibServeRequest(g, REQUEST_GPIB_EXECUTE, wlb);
  ASSERT_TRUE(SimGpibCompleteAsync(0)) << "the addressing";
  timing = SIM_TIMING_EARLY;
  while (SimGpibDeliverLate() || SimGpibCompleteAsync(0) || BenchCallbacks() > handled) Settle();
  EXPECT_EQ(Block(wlb).status + 0u, 1) << "error word " << ErrorWord();
  EXPECT_EQ(SimGpibInstrumentAt(0, 5).heard, "w");
}

class GpibTraces : public GpibBench {
 protected:
  void SetUp() override {
    GpibBench::SetUp();
    ASSERT_TRUE(BusLogOpen(dir.File("BUS.LOG").c_str()));
    g->logging = 1;
  }
  std::string Log() {
    BusLogClose();
    std::ifstream in(dir.File("BUS.LOG"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  TempDir dir;
};

TEST_F(GpibTraces, AFailedCallWritesItsShortNameCallAndStatusBits) {
  gIb = {IBSTA_ERR | IBSTA_CIC | IBSTA_CMPL, NI_EARG, 0};
  EXPECT_EQ(GpibCheckError(g, 12, "ibrd"), 12u * 0x10000 + 0x0B);
  EXPECT_NE(Log().find("EARG ibrdIBSTA  ERR CMPL CIC"), std::string::npos);
}

TEST_F(GpibTraces, DataDumpsHaveSixteenBytesALineAndATextColumn) {
  std::string bytes = "ABCDEFGHIJKLMNOP\x01\x02xy";
  GpibLogData(reinterpret_cast<const uint8_t*>(bytes.data()), 20, true);
  GpibLogData(reinterpret_cast<const uint8_t*>(bytes.data()), 0, true);
  GpibLogData(reinterpret_cast<const uint8_t*>(bytes.data()), 2, false);
  const std::string first = "\r\n 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50   ABCDEFGHIJKLMNOP";
  const std::string second = "\r\n 01 02 78 79" + std::string(39, ' ') + "..xy" + std::string(12, ' ');
  const std::string third = "\r\n 41 42" + std::string(45, ' ');
  EXPECT_EQ(first.size(), 69u);
  EXPECT_EQ(Log(), first + second + third);
}

TEST_F(GpibTraces, TheConfigurationAndCallTracesCarryStatusAndValue) {
  Execute(C_INI);
  g->pp2 = 0;
  Execute(C_PPL, {Parameter(P_PPR, 0x04)});
  const std::string log = Log();
  EXPECT_NE(log.find("\r\nS0 >INI:00000000"), std::string::npos) << log;
  EXPECT_NE(log.find("\r\nibconfig/timing:0100:0001"), std::string::npos) << log;
  EXPECT_NE(log.find("\r\nibnotify:0100:31FC"), std::string::npos) << log;
  const size_t ppl = log.find("\r\nS0 >PPL:");
  ASSERT_NE(ppl, std::string::npos) << log;
  EXPECT_NE(log.find("\r\nibconfig/pp2:0100:0001\r\nibppc:0100:006A\r\nibist:0100:0001", ppl), std::string::npos)
      << log;
  EXPECT_EQ(log.find("ibconfig/pp2", log.find("\r\nibist:", ppl)), std::string::npos)
      << "the one-line mode comes back untraced";
}

}  // namespace
