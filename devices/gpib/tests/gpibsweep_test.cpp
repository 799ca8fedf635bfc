// Random sequences of command blocks of every kind against the bus model,
// with each driver report timed at random (early, late, held until the next
// arming, unnoticed until later; on an idle board every report says CMPL)
// and one driver call answering ERR, with each iberr in turn, at a random
// step. The model is the PDP-11's side of the protocol: what each block
// asked of the bus and what the bus gives back. After every step:
// - a block ends once, and only while it runs: with 12 when the PDP-11
//   aborted it, with the error table's answer for its own call when one
//   failed, else with the bus's answer (a request for service runs until
//   aborted);
// - an instrument hears only the data of the running write, each byte once
//   and in order, and only when that write addressed it (or addressed
//   nobody while it listened); command bytes go out only as the running
//   block asks them;
// - a read hands over the bytes of the talker it addressed (or of the one
//   addressed before, when it named none);
// and at the end, with the driver catching up (and no request), no block
// waits for ever.
// A failure names the seed and the steps taken, to be replayed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "devices/gpib/tests/gpibbench.h"

namespace {

constexpr uint32_t SEEDS = 460;  // 20 for each iberr 0-22
constexpr uint32_t STEPS = 120;
constexpr uint32_t DRAIN_ROUNDS = 2000;

// What each instrument says when it has a new reading; 10: nobody.
const std::map<int, std::string> TALK = {{5, "FIVE\n"}, {6, "SIX.SIX\n"}};
bool Present(int pad) { return TALK.count(pad) != 0; }

// The bus as the PDP-11's blocks left it.
struct Bus {
  bool cic = true;
  bool systemController = true;
  bool boardListens = false;
  std::set<int> listeners;
  int talker = -1;
};

void SendCommand(Bus* bus, uint8_t c) {
  if (c >= 0x20 && c <= 0x3E) {
    if ((c & 0x1F) == 0) bus->boardListens = true;
    else if (Present(c & 0x1F)) bus->listeners.insert(c & 0x1F);
  } else if (c == 0x3F) {
    bus->listeners.clear();
    bus->boardListens = false;
  } else if (c >= 0x40 && c <= 0x5E) {
    bus->talker = c & 0x1F;
  } else if (c == 0x5F) {
    bus->talker = -1;
  }
}

void ClearInterface(Bus* bus) {
  bus->cic = true;
  bus->listeners.clear();
  bus->boardListens = false;
  bus->talker = -1;
}

// One block as the PDP-11 asks it, and what the bus should make of it.
struct Block {
  uint16_t command = 0;
  std::vector<uint16_t> parameters;
  BoardAddress buffer = 0;
  uint32_t count = 0;
  std::string bytes;  // written at buffer first: the data, list or pairs
  // Expected, when nothing fails and nobody aborts.
  uint32_t answer = 0;  // 0: runs until aborted
  uint32_t done = 0;
  std::vector<uint8_t> commands;  // command bytes sent
  std::set<int> hearers;          // who hears the data of a write
  std::string reply;              // the bytes a read hands over
  Bus after;
  std::string text;  // for the replay
};

constexpr BoardAddress CMD_BYTES = 0x400000 + 0x21000;
constexpr BoardAddress PP_PAIRS = 0x400000 + 0x22000;
constexpr BoardAddress REPLY = 0x400000 + 0x23000;
constexpr uint32_t REPLY_WATCHED = 32;

std::string Hex(uint32_t v) {
  std::ostringstream s;
  s << std::hex << v;
  return s.str();
}

class GpibSweep : public GpibBench {
 protected:
  void Run(uint32_t seed);

 private:
  // What was asked, and what happened to it.
  struct Running {
    FarPointer at = 0;
    Block block;
    bool aborted = false;
    std::string failedCall;  // the call that answered ERR during it
    bool ended = false;
    std::map<int, size_t> heardAtStart;
    size_t commandsAtStart = 0;
  };

  Block Plan(const Bus& bus);
  void RaiseNext();
  void Abort();
  void Pass();
  void Check();
  void CheckEnd(Running& r, const BlockPacket& back, uint16_t error);
  bool Drain();
  uint16_t ErrorWord() { return BenchWord(FarToLinear(FarAdd(BLOCK, GPIB_BLOCK_ERROR))); }
  size_t CallsNamed(const std::string& name) const;
  void Fail(const std::string& what) {
    if (!failed) {
      ADD_FAILURE() << what << "\nseed " << seed << (g->sync ? " (sync)" : " (async)")
                    << " (GPIB_SWEEP_SEED=" << seed << " replays it alone), steps:\n"
                    << steps.str();
    }
    failed = true;
  }
  bool InProgress() const { return !runs.empty() && !runs.back().ended; }
  // The driver looks at its armed conditions; the reports made so far.
  uint32_t Notice() {
    SimGpibNotice(0);
    return BenchCallbacks();
  }

  std::mt19937 rng;
  std::mt19937 timingRng;
  bool catchingUp = false;
  uint32_t seed = 0;
  bool failed = false;
  std::ostringstream steps;
  Bus bus;
  std::map<int, std::string> talks;  // what each instrument has left to say
  uint32_t pollList = 0;
  std::vector<Running> runs;
  // The injected failure: the next call of that name answers ERR with that
  // iberr, from the step it is injected at (the call log starts afresh).
  std::string faultCall;
  int32_t faultIberr = 0;
  bool faultInjected = false;
  bool faultTaken = false;
};

size_t GpibSweep::CallsNamed(const std::string& name) const {
  size_t n = 0;
  for (const std::string& call : SimGpibCalls()) {
    if (call.compare(0, name.size() + 1, name + "(") == 0) n++;
  }
  return n;
}

Block GpibSweep::Plan(const Bus& now) {
  Block b;
  b.after = now;
  b.answer = GPIB_DONE;
  auto pick = [&](std::initializer_list<int> items) { return items.begin()[rng() % items.size()]; };
  // Control given away must be taken back first.
  const int kind = !now.cic ? C_STS : static_cast<int>(rng() % GPIB_COMMAND_COUNT);
  b.command = static_cast<uint16_t>(kind);
  b.buffer = DATA;
  std::ostringstream text;
  text << GPIB_COMMANDS[kind].name;
  switch (kind) {
    case C_WLB: {
      const int listener = pick({0x25, 0x26, 0x2A, 0});
      b.count = static_cast<uint32_t>(pick({1, 3, 600, 0}));
      for (uint32_t i = 0; i < b.count; i++) b.bytes += static_cast<char>('a' + rng() % 26);
      if (listener) {
        b.parameters.push_back(Parameter(P_LAD, static_cast<uint8_t>(listener)));
        b.commands = {0x3F, static_cast<uint8_t>(listener)};
      }
      text << " LAD " << Hex(listener) << " count " << b.count;
      if (!b.count) {
        b.answer = GPIB_BAD_COUNT;
        b.commands.clear();
        break;
      }
      for (uint8_t c : b.commands) SendCommand(&b.after, c);
      b.hearers = b.after.listeners;
      b.answer = b.hearers.empty() ? GPIB_NO_HANDLER : GPIB_DONE;  // ENOL: nobody listens
      b.done = b.hearers.empty() ? 0 : b.count;
      break;
    }
    case C_RLB: {
      const int talker = pick({0x45, 0x46, 0x4A, 0});
      b.buffer = REPLY;
      b.count = static_cast<uint32_t>(pick({2, 5, 16}));
      text << " TAD " << Hex(talker) << " count " << b.count;
      if (talker) {
        b.parameters = {Parameter(P_TAD, static_cast<uint8_t>(talker)), Parameter(P_LAD, 0x20)};
        b.commands = {0x5F, static_cast<uint8_t>(talker)};
        // The board is not addressed again while it listens already.
        if (!now.boardListens) b.commands.insert(b.commands.end(), {0x3F, 0x20});
        for (uint8_t c : b.commands) SendCommand(&b.after, c);
        b.answer = GPIB_READ_SHORT;  // the addressing alone; the data comes with the next block
        break;
      }
      if (!Present(now.talker)) {
        b.answer = GPIB_TIMEOUT;  // nobody talks: EABO
        break;
      }
      const std::string& talk = talks.at(now.talker);
      b.reply = talk.substr(0, b.count);
      b.done = static_cast<uint32_t>(b.reply.size());
      b.answer = b.reply.size() == talk.size() ? GPIB_READ_END : GPIB_DONE;
      break;
    }
    case C_CMD: {
      static const std::vector<std::string> STRINGS = {"\x3F", "\x3F\x25", "\x3F\x26\x25", "\x5F\x45",
                                                       "\x5F\x46", "\x25\x14", "\x25\x14\x26\x14"};
      b.bytes = STRINGS[rng() % STRINGS.size()];
      b.buffer = CMD_BYTES;
      b.count = static_cast<uint32_t>(b.bytes.size());
      for (char c : b.bytes) text << " " << Hex(static_cast<uint8_t>(c));
      // Selected device clears go through the driver; an untalk is sent in
      // place of the last clear byte.
      if (b.bytes[1] == '\x14') b.commands = {0x5F};
      else b.commands.assign(b.bytes.begin(), b.bytes.end());
      for (uint8_t c : b.commands) SendCommand(&b.after, c);
      b.done = b.count;
      break;
    }
    case C_SPO:
      b.bytes = "\x45\x46";
      b.buffer = LIST;
      b.count = 2;
      b.done = 2;
      break;
    case C_SPR:
      b.parameters = {Parameter(P_MOD, 0x08)};
      b.count = 2;
      break;
    case C_PPC:
      b.bytes = "\x25\x05";
      b.buffer = PP_PAIRS;
      b.count = 2;
      b.done = 2;
      break;
    case C_PPL:
      b.parameters = {Parameter(P_PPR, 0x04)};
      break;
    case C_RSV: {
      const uint8_t status = static_cast<uint8_t>(pick({0x41, 0x01}));
      b.parameters = {Parameter(P_SPR, status)};
      if (status & 0x40) b.answer = 0;
      text << " " << Hex(status);
      break;
    }
    case C_PCT:
      b.parameters = {Parameter(P_TAD, 0x45)};
      b.after.cic = b.after.systemController = false;
      break;
    case C_AUX: {
      const uint8_t aux = static_cast<uint8_t>(pick({0x8B, 0x95, 0x15, 0x90, 0x8F, 0x98}));
      b.parameters = {Parameter(P_AUX, aux)};
      // An interface clear needs system control; refused, it counts as done.
      if (aux == 0x8F && now.systemController) ClearInterface(&b.after);
      text << " " << Hex(aux);
      break;
    }
    case C_EMK:
      b.parameters = {Parameter(P_EML, static_cast<uint8_t>(pick({0x00, 0x12, 0x01}))),
                      Parameter(P_EMH, static_cast<uint8_t>(pick({0x00, 0x01})))};
      break;
    case C_STS:
      b.parameters = {Parameter(P_IML, 0x25), Parameter(P_PAD, 0)};
      b.after.systemController = true;
      ClearInterface(&b.after);
      break;
    case C_INI:
      b.after.systemController = false;
      break;
    default:  // PPO, GCT, GTS
      break;
  }
  b.text = text.str();
  return b;
}

void GpibSweep::RaiseNext() {
  // An instrument that has said all it had takes a new reading.
  for (auto& [pad, talk] : talks) {
    if (!talk.empty()) continue;
    talk = TALK.at(pad);
    SimGpibSetTalk(0, pad, talk);
  }
  Running r;
  r.block = Plan(bus);
  if (!r.block.bytes.empty()) {
    BenchWrite(r.block.buffer, r.block.bytes.data(), static_cast<uint32_t>(r.block.bytes.size()));
  }
  BenchWrite(REPLY, std::string(REPLY_WATCHED, '.').data(), REPLY_WATCHED);
  for (const auto& [pad, talk] : TALK) r.heardAtStart[pad] = SimGpibInstrumentAt(0, pad).heard.size();
  r.commandsAtStart = SimGpibBoard(0).commands.size();
  r.at = Raise(r.block.command, r.block.parameters, r.block.buffer, r.block.count);
  steps << "  raise " << r.block.text << "\n";
  runs.push_back(r);
  GpibServeRequest(g, REQUEST_GPIB_EXECUTE, r.at);
}

void GpibSweep::Abort() {
  steps << "  abort\n";
  runs.back().aborted = true;
  GpibServeRequest(g, REQUEST_GPIB_EXECUTE, 0);
}

void GpibSweep::Pass() {
  steps << "  pass of report " << handled << "\n";
  GpibNotifyPass(g, BenchCallback(handled++));
}

void GpibSweep::CheckEnd(Running& r, const BlockPacket& back, uint16_t error) {
  const Block& b = r.block;
  const uint32_t answer = back.status | static_cast<uint32_t>(error) << 16;
  uint32_t expected = b.answer;
  if (r.aborted) {
    expected = GPIB_ABORTED;
  } else if (!r.failedCall.empty()) {
    const uint16_t c = r.failedCall == "ibrsp" ? 9 : (r.failedCall == "ibppc" && b.command == C_PPC) ? 10 : 12;
    expected = BenchMappedAnswer(faultIberr, c);
  }
  if (!expected) return Fail(b.text + " ended, answer " + Hex(answer) + ", while it should request service");
  if (answer != expected) {
    return Fail(b.text + " answered " + Hex(answer) + " where " + Hex(expected) + " was due" +
                (r.failedCall.empty() ? "" : " (" + r.failedCall + " failed)"));
  }
  const bool asked = !r.aborted && r.failedCall.empty();
  if (asked) {
    const bool moves = b.command == C_WLB || b.command == C_RLB || b.command == C_CMD || b.command == C_SPO ||
                       b.command == C_PPC;
    if (moves && back.done != b.done) {
      return Fail(b.text + " came back with done " + std::to_string(back.done) + " where " +
                  std::to_string(b.done) + " was due");
    }
    for (int pad : b.hearers) {
      const std::string heard = SimGpibInstrumentAt(0, pad).heard.substr(r.heardAtStart[pad]);
      if (heard != b.bytes) {
        return Fail(b.text + ": " + std::to_string(pad) + " heard " + std::to_string(heard.size()) + " bytes");
      }
    }
    if (b.command == C_RLB && BenchRead(b.buffer, REPLY_WATCHED).substr(0, b.reply.size()) != b.reply) {
      return Fail(b.text + " handed over other bytes than its talker's");
    }
    const std::vector<uint8_t> commands = SimGpibBoard(0).commands;
    if (std::vector<uint8_t>(commands.begin() + static_cast<long>(r.commandsAtStart), commands.end()) != b.commands) {
      return Fail(b.text + " sent other command bytes than it asked");
    }
    bus = b.after;
    if (b.command == C_SPO) pollList = b.count;
    if (!b.reply.empty()) talks[bus.talker].erase(0, b.reply.size());
    return;
  }
  // Stopped or failed part way: the bus is what its own steps made of it.
  const SimGpibBoardView view = SimGpibBoard(0);
  bus.cic = view.cic;
  bus.systemController = view.systemController;
  bus.boardListens = view.lacs;
  bus.listeners = view.listeners;
  bus.talker = view.talker;
  for (auto& [pad, talk] : talks) talk = SimGpibInstrumentAt(0, pad).talk;
  if (b.command == C_SPO && r.failedCall.empty()) pollList = b.count;
  if ((b.command == C_RLB || b.command == C_WLB) && r.failedCall.rfind("ibcmd", 0) == 0 && back.done != 0) {
    Fail(b.text + ": its addressing failed, yet it moved " + std::to_string(back.done) + " bytes");
  }
}

void GpibSweep::Check() {
  if (failed) return;
  // The injected failure is taken by the block that runs when its call is made.
  if (faultInjected && !faultTaken && CallsNamed(faultCall) > 0) {
    faultTaken = true;
    if (!InProgress()) return Fail(faultCall + " failed while no block ran");
    runs.back().failedCall = faultCall;
    steps << "  (" << faultCall << " answered ERR " << faultIberr << ")\n";
  }
  for (const BenchEvent& e : BenchTakeEvents()) {
    if (e.code != GPIB_EVENT_DONE) continue;
    if (!InProgress() || e.value != runs.back().at) {
      return Fail("a GPIB_DONE for block " + Hex(e.value) + ", which does not run");
    }
    Running& r = runs.back();
    r.ended = true;
    BlockPacket back{};
    BoardReadMemory(FarToLinear(r.at), &back, sizeof back);
    steps << "  " << r.block.text << " ended: " << back.status << "/" << ErrorWord() << "\n";
    CheckEnd(r, back, ErrorWord());
    if (failed) return;
    // From its end on, nothing more may move for it.
    r.commandsAtStart = SimGpibBoard(0).commands.size();
    for (const auto& [pad, talk] : TALK) r.heardAtStart[pad] = SimGpibInstrumentAt(0, pad).heard.size();
  }
  // What went on the bus since the running block started, or the last ended.
  if (runs.empty()) return;
  const Running& r = runs.back();
  const std::vector<uint8_t> commands = SimGpibBoard(0).commands;
  const std::vector<uint8_t> sent(commands.begin() + static_cast<long>(r.commandsAtStart), commands.end());
  const std::vector<uint8_t> asked = r.ended ? std::vector<uint8_t>{} : r.block.commands;
  if (sent.size() > asked.size() || !std::equal(sent.begin(), sent.end(), asked.begin())) {
    return Fail(r.block.text + " put command bytes on the bus that it did not ask" +
                (r.ended ? std::string(", after its end") : ""));
  }
  for (const auto& [pad, talk] : TALK) {
    const std::string heard = SimGpibInstrumentAt(0, pad).heard.substr(r.heardAtStart.at(pad));
    if (heard.empty()) continue;
    if (r.ended || r.block.command != C_WLB || !r.block.hearers.count(pad)) {
      return Fail(std::to_string(pad) + " heard " + std::to_string(heard.size()) + " bytes of " + r.block.text +
                  ", which did not address it");
    }
    if (r.block.bytes.compare(0, heard.size(), heard) != 0 || heard.size() > r.block.bytes.size()) {
      return Fail(std::to_string(pad) + " heard other bytes than " + r.block.text + " sent, or some twice");
    }
  }
}

// The driver catches up: every transfer ends, every report it holds comes
// and it notices what holds, each report called back at once; with no
// request of the PDP-11's. False when a block still waits with nothing left
// to come.
bool GpibSweep::Drain() {
  catchingUp = true;
  steps << "  (the driver catches up)\n";
  for (uint32_t round = 0; round < DRAIN_ROUNDS && !failed; round++) {
    const uint32_t before = BenchCallbacks();
    if (BenchCallbacks() > handled) {
      Pass();
    } else if (SimGpibDeliverHeld()) {
      steps << "  held reports delivered\n";
    } else if (SimGpibCompleteAsync(0)) {
      steps << "  transfer ends\n";
    } else if (Notice() > before) {
      steps << "  driver notices\n";
    } else if (!InProgress() || runs.back().block.answer == 0) {
      return true;
    } else {
      Fail(runs.back().block.text + " waits for ever");
      return false;
    }
    Check();
  }
  if (!failed) Fail("the unit did not settle");
  return false;
}

void GpibSweep::Run(uint32_t s) {
  seed = s;
  failed = faultInjected = faultTaken = false;
  steps.str("");
  bus = Bus();
  talks = TALK;
  pollList = 0;
  runs.clear();
  rng.seed(seed);
  timingRng.seed(seed * 7919 + 1);
  g->sync = seed & 1;
  SimGpibAddInstrument({0, 5, TALK.at(5)});
  SimGpibAddInstrument({0, 6, TALK.at(6)});
  SimGpibSetTiming([this] {
    if (catchingUp) return SIM_TIMING_EARLY;
    static const SimGpibTiming TIMINGS[] = {SIM_TIMING_EARLY, SIM_TIMING_EARLY, SIM_TIMING_LATE, SIM_TIMING_LATE,
                                            SIM_TIMING_NEXT_ARM, SIM_TIMING_UNNOTICED};
    return TIMINGS[timingRng() % 6];
  });
  catchingUp = true;
  TakeCharge();
  catchingUp = false;
  SimGpibHoldAsync(true);
  static const char* const ASYNC_CALLS[] = {"ibcmda", "ibrda", "ibwrta"};
  static const char* const SYNC_CALLS[] = {"ibcmd", "ibrd", "ibwrt"};
  static const char* const OTHER_CALLS[] = {"ibeos", "ibeot", "ibrsp", "ibppc", "ibrpp", "ibist", "ibpct",
                                            "ibsic", "ibsre", "ibclr", "ibpad", "ibsad", "ibonl", "ibdev"};
  constexpr uint32_t OTHERS = sizeof OTHER_CALLS / sizeof OTHER_CALLS[0];
  const uint32_t faultStep = rng() % STEPS;
  const uint32_t which = rng() % (3 + OTHERS);
  faultCall = which < 3 ? (g->sync ? SYNC_CALLS : ASYNC_CALLS)[which] : OTHER_CALLS[which - 3];
  faultIberr = static_cast<int32_t>(seed % 23);
  bool remote = false;
  for (uint32_t step = 0; step < STEPS && !failed; step++) {
    if (step == faultStep) {
      SimGpibClearCalls();
      faultInjected = true;
      SimGpibInject({faultCall, faultIberr});
      steps << "  (the next " << faultCall << " answers ERR " << faultIberr << ")\n";
    }
    const uint32_t roll = rng() % 20;
    if (roll < 5) {
      if (!InProgress()) RaiseNext();
      else if (roll == 0 || (runs.back().block.answer == 0 && roll < 3)) Abort();
    } else if (roll < 10) {
      if (BenchCallbacks() > handled) Pass();
    } else if (roll < 13) {
      if (SimGpibCompleteAsync(0)) steps << "  transfer ends\n";
    } else if (roll < 15) {
      if (SimGpibDeliverLate()) steps << "  late report delivered\n";
    } else if (roll == 15) {
      steps << "  driver looks\n";
      SimGpibNotice(0);
    } else if (roll == 16) {
      steps << "  refresh\n";
      GpibServeRequest(g, REQUEST_GPIB_REFRESH, 0);
    } else {
      remote = !remote;
      steps << "  remote " << remote << "\n";
      SimGpibSetRemote(0, remote, false);
    }
    Check();
  }
  if (failed || !Drain()) return;
  if (InProgress()) {
    Abort();
    Check();
  }
  for (const Running& r : runs) {
    if (!r.ended) Fail(r.block.text + " never ended");
  }
}

TEST_F(GpibSweep, EveryBlockEndsOnceWithItsOwnAnswerWhateverTheReportsOrderAndAFailedCall) {
  const char* one = getenv("GPIB_SWEEP_SEED");
  const uint32_t first = one ? static_cast<uint32_t>(atoi(one)) : 1, last = one ? first : SEEDS;
  for (uint32_t seed = first; seed <= last && !HasFailure(); seed++) {
    if (seed > first) {
      TearDown();
      SetUp();
      handled = 0;
      blocks = 0;
    }
    Run(seed);
  }
}

}  // namespace
