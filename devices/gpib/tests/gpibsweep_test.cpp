// Sequences of command blocks against the bus model: random ones of every
// kind, with each driver report timed at random (early, late, held until
// the next arming, unnoticed until later; on an idle board every report
// says CMPL), instruments requesting service, and one driver call answering
// ERR, with each iberr in turn, at a random step; and, exhaustively, every
// sequence of one or two blocks of a chosen set under every order of what
// the driver does, and with a failure at each call the sequence makes. The
// model is the PDP-11's side of the protocol: what each block asked of the
// bus and what the bus gives back. After every step:
// - a block ends once, and only while it runs: with 12 when the PDP-11
//   aborted it, with the error table's answer for its own call when one
//   failed, with 7/14 when it waits on SRQ and an instrument asserts it
//   while its transfer runs, else with the bus's answer (a request for
//   service runs until aborted);
// - an instrument hears only the data of the running write, each byte once
//   and in order, and only when that write addressed it (or addressed
//   nobody while it listened); command bytes go out only as the running
//   block asks them;
// - a read hands over the bytes of the talker it addressed (or of the one
//   addressed before, when it named none);
// - done counts what moved: nothing after an error that says so, what an
//   aborted command string sent;
// and at the end, with the driver catching up (and no request), no block
// waits for ever.
// A failure names what replays it and the steps taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "devices/gpib/tests/gpibbench.h"
#include "testsupport/testing.h"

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
  bool srqWait = false;           // MOD 0x02: a request for service ends it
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

// Enumerates every path of choices, depth first: each run takes the path's
// choice at each point (the first beyond it), and Next moves to the next
// path. Only the first MAX_DEPTH points are enumerated; later ones take
// their first choice.
class Chooser {
 public:
  explicit Chooser(size_t maxDepth) : maxDepth_(maxDepth) {}
  uint32_t Choose(uint32_t n) {
    if (n <= 1 || depth_ >= maxDepth_) return 0;
    if (depth_ == path_.size()) {
      path_.push_back(0);
      counts_.push_back(n);
    }
    counts_[depth_] = n;
    return path_[depth_++] % n;
  }
  bool Next() {
    path_.resize(depth_);
    counts_.resize(depth_);
    depth_ = 0;
    while (!path_.empty() && path_.back() + 1 >= counts_.back()) {
      path_.pop_back();
      counts_.pop_back();
    }
    if (path_.empty()) return false;
    path_.back()++;
    return true;
  }

 private:
  size_t maxDepth_;
  size_t depth_ = 0;
  std::vector<uint32_t> path_, counts_;
};

// What a driver call's failure must do, by the protocol: end the block that
// made it with the error table's answer, change nothing of the block's
// answer (the stop and the withdrawal of a request when a block ends are
// not checked), or end the program (the board's reset, a descriptor's
// configuration).
enum FaultOutcome { FAULT_MAPPED, FAULT_IGNORED, FAULT_FATAL };

struct Injection {
  std::string call;
  uint32_t skip;  // calls of that name that pass first
  int32_t iberr;
  FaultOutcome outcome;
};

// A block of the exhaustive set: the plan's choices for it, whether an
// instrument requests service as soon as it is raised, and the step of its
// driving at which the PDP-11 aborts it (0: never).
struct Scripted {
  std::vector<uint32_t> picks;
  bool srq;
  uint32_t abortAt = 0;
};

constexpr int SRQ_PAD = 6;

class GpibSweep : public GpibBench {
 protected:
  void Run(uint32_t seed);
  // The blocks in turn, the driver's choices from the chooser (each report's
  // timing, or timing for all reports when it is given; with leadTiming, the
  // first block's reports all take that one and its driving takes the first
  // choice each time) and one fault.
  void Scenario(const std::vector<Scripted>& blocks, bool sync, Chooser* choices, int timing,
                const Injection* fault, int leadTiming = -1);
  void SweepSequence(const std::vector<Scripted>& list, bool sync, const std::string& where);
  void Fresh() {
    TearDown();
    SetUp();
    handled = 0;
    blocks = 0;
  }
  bool Failed() const { return failed; }
  std::string replay;  // what replays the run alone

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
  uint32_t Choose(uint32_t n) {
    if (script.empty()) return rng() % n;
    const uint32_t c = script.front() % n;
    script.erase(script.begin());
    return c;
  }
  void Start(uint32_t seed, bool sync, std::function<SimGpibTiming()> timing);
  void Drive(uint32_t abortAt);
  void CatchUp();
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
      ADD_FAILURE() << what << "\n" << replay << (g->sync ? " (sync)" : " (async)") << ", steps:\n" << steps.str();
    }
    failed = true;
  }
  bool InProgress() const { return !runs.empty() && !runs.back().ended; }
  // The driver looks at its armed conditions; the reports made so far.
  uint32_t Notice() {
    SimGpibNotice(0);
    return BenchCallbacks();
  }
  // The driver looks and calls back at once.
  uint32_t NoticeNow() {
    catchingUp = true;
    const uint32_t n = Notice();
    catchingUp = false;
    return n;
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
  // The injected failure: the call of that name after faultSkip others
  // answers ERR with that iberr, from the step it is injected at (the call
  // log starts afresh).
  std::string faultCall;
  uint32_t faultSkip = 0;
  int32_t faultIberr = 0;
  FaultOutcome faultOutcome = FAULT_MAPPED;
  bool faultInjected = false;
  bool faultTaken = false;
  // The plan's choices of the scripted block being raised; none: random.
  std::vector<uint32_t> script;
  Chooser* chooser = nullptr;
  int uniformTiming = -1;  // every report's timing; -1: the chooser's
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
  auto pick = [&](std::initializer_list<int> items) {
    return items.begin()[Choose(static_cast<uint32_t>(items.size()))];
  };
  // Control given away must be taken back first.
  int kind = static_cast<int>(Choose(GPIB_COMMAND_COUNT));
  if (!now.cic) kind = C_STS;
  b.command = static_cast<uint16_t>(kind);
  b.buffer = DATA;
  std::ostringstream text;
  text << GPIB_COMMANDS[kind].name;
  // A read or write may wait on SRQ too.
  auto srqMode = [&] {
    if (!pick({0, 1})) return;
    b.parameters.push_back(Parameter(P_MOD, 0x02));
    b.srqWait = true;
    text << " MOD 2";
  };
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
      srqMode();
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
      srqMode();
      if (talker) {
        b.parameters.insert(b.parameters.end(),
                            {Parameter(P_TAD, static_cast<uint8_t>(talker)), Parameter(P_LAD, 0x20)});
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
      b.bytes = STRINGS[Choose(static_cast<uint32_t>(STRINGS.size()))];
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
  const bool moves = b.command == C_WLB || b.command == C_RLB || b.command == C_CMD;
  // A request for service seen while the transfer of a block that waits on
  // SRQ runs ends it, stopped: what it moved before stays its own, and a
  // read takes nothing from its talker.
  const bool srqEnded = b.srqWait && !r.aborted && r.failedCall.empty() && answer == GPIB_SRQ_WAIT;
  if (srqEnded) {
    if (!(SimGpibInstrumentAt(0, SRQ_PAD).spoll & 0x40)) return Fail(b.text + " ended by SRQ, which nobody asserts");
    for (int pad : b.hearers) {
      if (SimGpibInstrumentAt(0, pad).heard.size() - r.heardAtStart[pad] != back.done) {
        return Fail(b.text + " ended by SRQ with done " + std::to_string(back.done) + " where " +
                    std::to_string(pad) + " heard otherwise");
      }
    }
    if (b.command == C_RLB && b.parameters.size() == 1 && Present(bus.talker) &&
        (back.done || SimGpibInstrumentAt(0, bus.talker).talk != talks.at(bus.talker))) {
      return Fail(b.text + " ended by SRQ, yet took bytes from its talker");
    }
  } else if (!expected) {
    return Fail(b.text + " ended, answer " + Hex(answer) + ", while it should request service");
  } else if (answer != expected) {
    return Fail(b.text + " answered " + Hex(answer) + " where " + Hex(expected) + " was due" +
                (r.failedCall.empty() ? "" : " (" + r.failedCall + " failed)"));
  }
  // An aborted command string counts what went: the device clears, and the
  // bytes its stopped transfers put on the bus.
  if (r.aborted && b.command == C_CMD) {
    const size_t clears = b.bytes[1] == '\x14' ? b.bytes.size() - 1 : 0;
    const size_t sent = SimGpibBoard(0).commands.size() - r.commandsAtStart;
    if (back.done != clears + sent) {
      return Fail(b.text + " aborted came back with done " + std::to_string(back.done) + " where " +
                  std::to_string(clears + sent) + " went");
    }
  }
  // The errors that say nothing moved.
  if (!r.failedCall.empty() && moves && back.done != 0 &&
      (faultIberr == NI_ECIC || faultIberr == NI_ENOL || faultIberr == NI_EBUS)) {
    return Fail(b.text + " failed with iberr " + std::to_string(faultIberr) + ", yet came back with done " +
                std::to_string(back.done));
  }
  const bool asked = !r.aborted && r.failedCall.empty() && !srqEnded;
  if (asked) {
    if ((moves || b.command == C_SPO || b.command == C_PPC) && back.done != b.done) {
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
  if (faultInjected && !faultTaken && CallsNamed(faultCall) > faultSkip) {
    faultTaken = true;
    steps << "  (" << faultCall << " answered ERR " << faultIberr << ")\n";
    if (faultOutcome == FAULT_MAPPED) {
      if (!InProgress()) return Fail(faultCall + " failed while no block ran");
      runs.back().failedCall = faultCall;
    }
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

void GpibSweep::Start(uint32_t s, bool sync, std::function<SimGpibTiming()> timing) {
  seed = s;
  failed = faultInjected = faultTaken = false;
  faultSkip = 0;
  faultOutcome = FAULT_MAPPED;
  steps.str("");
  bus = Bus();
  talks = TALK;
  pollList = 0;
  runs.clear();
  script.clear();
  rng.seed(seed);
  g->sync = sync;
  SimGpibAddInstrument({0, 5, TALK.at(5)});
  SimGpibAddInstrument({0, 6, TALK.at(6)});
  SimGpibSetTiming([this, timing] { return catchingUp ? SIM_TIMING_EARLY : timing(); });
  catchingUp = true;
  TakeCharge();
  catchingUp = false;
  SimGpibHoldAsync(true);
}

void GpibSweep::Run(uint32_t s) {
  replay = "seed " + std::to_string(s) + " (GPIB_SWEEP_SEED=" + std::to_string(s) + " replays it alone)";
  timingRng.seed(s * 7919 + 1);
  Start(s, s & 1, [this] {
    static const SimGpibTiming TIMINGS[] = {SIM_TIMING_EARLY, SIM_TIMING_EARLY, SIM_TIMING_LATE, SIM_TIMING_LATE,
                                            SIM_TIMING_NEXT_ARM, SIM_TIMING_UNNOTICED};
    return TIMINGS[timingRng() % 6];
  });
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
    } else if (roll == 17) {
      steps << "  " << SRQ_PAD << " requests service\n";
      SimGpibRequestService(0, SRQ_PAD, 0x01);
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

// The running block's driver, until it ends: each step one of what can
// happen next (a pass on a report made, a late report delivered, the
// transfer ending), as the chooser says; with none, the driver looks again
// at what it is armed for, then a request for service is aborted (nothing
// else ends it), then the driver catches up with what it holds. A block
// that still waits then waits for ever.
void GpibSweep::Drive(uint32_t abortAt) {
  enum Step { PASS, LATE, ASYNC };
  for (uint32_t round = 0; round < DRAIN_ROUNDS && !failed && InProgress(); round++) {
    if (round + 1 == abortAt) {
      Abort();
      Check();
      continue;
    }
    Step enabled[3];
    uint32_t n = 0;
    if (BenchCallbacks() > handled) enabled[n++] = PASS;
    if (SimGpibLateCount()) enabled[n++] = LATE;
    if (SimGpibBoard(0).asyncBusy) enabled[n++] = ASYNC;
    const uint32_t before = BenchCallbacks();
    if (n) {
      switch (enabled[chooser->Choose(n)]) {
        case PASS: Pass(); break;
        case LATE:
          SimGpibDeliverLate();
          steps << "  late report delivered\n";
          break;
        case ASYNC:
          SimGpibCompleteAsync(0);
          steps << "  transfer ends\n";
          break;
      }
    } else if (NoticeNow() > before) {
      steps << "  driver notices\n";
    } else if (runs.back().block.answer == 0 && runs.back().failedCall.empty()) {
      Abort();
    } else if (SimGpibDeliverHeld()) {
      steps << "  held reports delivered\n";
    } else {
      return Fail(runs.back().block.text + " waits for ever");
    }
    Check();
  }
  if (!failed && InProgress()) Fail(runs.back().block.text + ": the unit did not settle");
}

// Between blocks, the driver delivers every report it holds or has not yet
// noticed.
void GpibSweep::CatchUp() {
  steps << "  (the driver catches up)\n";
  catchingUp = true;
  for (uint32_t round = 0; round < DRAIN_ROUNDS && !failed; round++) {
    const uint32_t before = BenchCallbacks();
    if (BenchCallbacks() > handled) Pass();
    else if (!SimGpibDeliverHeld() && Notice() == before) break;
    Check();
  }
  catchingUp = false;
}

void GpibSweep::Scenario(const std::vector<Scripted>& list, bool sync, Chooser* choices, int timing,
                         const Injection* fault, int leadTiming) {
  static const SimGpibTiming TIMINGS[] = {SIM_TIMING_EARLY, SIM_TIMING_LATE, SIM_TIMING_NEXT_ARM,
                                          SIM_TIMING_UNNOTICED};
  Chooser first(0);
  chooser = leadTiming >= 0 ? &first : choices;
  uniformTiming = leadTiming >= 0 ? leadTiming : timing;
  Start(1, sync, [this] { return TIMINGS[uniformTiming >= 0 ? uniformTiming : chooser->Choose(4)]; });
  SimGpibClearCalls();
  if (fault) {
    faultInjected = true;
    faultCall = fault->call;
    faultSkip = fault->skip;
    faultIberr = fault->iberr;
    faultOutcome = fault->outcome;
    SimGpibInject({fault->call, fault->iberr, fault->skip});
    steps << "  (" << fault->call << " number " << fault->skip + 1 << " answers ERR " << fault->iberr << ")\n";
  }
  try {
    for (size_t k = 0; k < list.size() && !failed; k++) {
      if (k == 1 && leadTiming >= 0) {
        chooser = choices;
        uniformTiming = timing;
      }
      if (k && chooser->Choose(2)) CatchUp();
      script = list[k].picks;
      RaiseNext();
      Check();
      if (list[k].srq) {
        steps << "  " << SRQ_PAD << " requests service\n";
        SimGpibRequestService(0, SRQ_PAD, 0x01);
        Check();
      }
      Drive(list[k].abortAt);
    }
    if (!failed && Drain()) {
      for (const Running& r : runs) {
        if (!r.ended) Fail(r.block.text + " never ended");
      }
    }
  } catch (const HookCall& call) {
    if (!fault || fault->outcome != FAULT_FATAL) return Fail("the program ended: " + call.message);
    return;
  }
  if (fault && fault->outcome == FAULT_FATAL) Fail(fault->call + " failed, and the program went on");
}

// What a failure of each call of a run must do, from the run's calls: the
// board's reset (a stop, then the withdrawal of the request for service,
// then the configuration) and a new descriptor's configuration end the
// program; the stop and withdrawal when a block ends change nothing; any
// other call's failure is the block's. Calls whose every failure ends the
// program (status reads, armings) and the stop are not failed here.
std::vector<Injection> FaultPoints(const std::vector<std::string>& calls) {
  static const std::set<std::string> FAILED = {
      "ibcmd", "ibcmda", "ibrd",  "ibrda", "ibwrt", "ibwrta", "ibeos",  "ibeot",    "ibrsp", "ibppc",
      "ibrpp", "ibist",  "ibpct", "ibsic", "ibsre", "ibclr",  "ibpad",  "ibsad",    "ibonl", "ibdev",
      "ibrsv", "ibrsc",  "ibln"};
  auto name = [&](size_t k) { return k < calls.size() ? calls[k].substr(0, calls[k].find('(')) : std::string(); };
  std::vector<Injection> points;
  std::map<std::string, uint32_t> seen;
  size_t resetEnd = 0;
  for (size_t k = 0; k < calls.size(); k++) {
    const std::string call = name(k);
    const uint32_t skip = seen[call]++;
    if (call == "ibstop" && calls.size() > k + 2 && calls[k + 2].rfind("ibconfig(0,8,", 0) == 0) resetEnd = k + 13;
    if (!FAILED.count(call) && call != "ibconfig") continue;
    FaultOutcome outcome = FAULT_MAPPED;
    if (k < resetEnd) outcome = FAULT_FATAL;
    else if (call == "ibrsv" && k && calls[k - 1] == "ibstop(0)") outcome = FAULT_IGNORED;
    else if (call == "ibconfig" && calls[k].rfind("ibconfig(0,", 0) != 0) outcome = FAULT_FATAL;
    points.push_back({call, skip, 0, outcome});
  }
  return points;
}

// The exhaustive set: a write addressed to an instrument, to nobody, and on
// the addressing left, in one piece and in two; a read's addressing and a
// read on it; each of them waiting on SRQ while an instrument asserts it;
// command bytes and device clears; a request for service that stays and one
// that does not; a serial poll, parallel-poll configuration, an interface
// clear, a timing change, passing control and taking it back.
// Each leads a pair when it can leave something behind for the next block:
// a transfer, its reports, a request for service, the bus's control (which
// a block given control away must take back first).
enum Leads { LEADS_NONE, LEADS_ANY, LEADS_STS };
const struct {
  const char* name;
  Scripted block;
  Leads leads;
} EXHAUSTIVE_BLOCKS[] = {
    {"WLB 25", {{C_WLB, 0, 1, 0}, false}, LEADS_ANY},
    {"WLB 2A", {{C_WLB, 2, 1, 0}, false}, LEADS_ANY},
    {"WLB", {{C_WLB, 3, 1, 0}, false}, LEADS_ANY},
    {"WLB 25 600", {{C_WLB, 0, 2, 0}, false}, LEADS_ANY},
    {"WLB 25 SRQ", {{C_WLB, 0, 1, 1}, true}, LEADS_ANY},
    {"RLB 45", {{C_RLB, 0, 1, 0}, false}, LEADS_ANY},
    {"RLB", {{C_RLB, 3, 1, 0}, false}, LEADS_ANY},
    {"RLB SRQ", {{C_RLB, 3, 1, 1}, true}, LEADS_ANY},
    {"CMD 3F 25", {{C_CMD, 1}, false}, LEADS_ANY},
    {"CMD 25 14", {{C_CMD, 5}, false}, LEADS_ANY},
    {"RSV 41", {{C_RSV, 0}, false}, LEADS_ANY},
    {"RSV 01", {{C_RSV, 1}, false}, LEADS_NONE},
    {"SPR", {{C_SPR}, false}, LEADS_NONE},
    {"PPC", {{C_PPC}, false}, LEADS_NONE},
    {"AUX 8F", {{C_AUX, 4}, false}, LEADS_ANY},
    {"AUX 95", {{C_AUX, 1}, false}, LEADS_NONE},
    {"PCT", {{C_PCT}, false}, LEADS_STS},
    {"STS", {{C_STS}, false}, LEADS_ANY},
    {"WLB 25 aborted", {{C_WLB, 0, 1, 0}, false, 1}, LEADS_NONE},
    {"WLB 25 600 aborted", {{C_WLB, 0, 2, 0}, false, 3}, LEADS_NONE},
    {"RLB aborted", {{C_RLB, 3, 1, 0}, false, 1}, LEADS_NONE},
    {"CMD 3F 25 aborted", {{C_CMD, 1}, false, 1}, LEADS_NONE},
    {"CMD 25 14 aborted", {{C_CMD, 5}, false, 1}, LEADS_NONE},
};
constexpr uint32_t EXHAUSTIVE_COUNT = sizeof EXHAUSTIVE_BLOCKS / sizeof EXHAUSTIVE_BLOCKS[0];
// The choices enumerated in a run: every report's timing and every order
// of what can happen next, up to this many points.
constexpr size_t SINGLE_DEPTH = 10;
constexpr size_t PAIR_DEPTH = 2;
// The failures injected: every iberr (and one past the table) in one block;
// in two, one of each way the error table answers: done, an error that
// says nothing moved, an error of the call's own code, another error.
const std::vector<int32_t> EVERY_IBERR = [] {
  std::vector<int32_t> all;
  for (int32_t iberr = 0; iberr <= 22; iberr++) all.push_back(iberr);
  return all;
}();
const std::vector<int32_t> IBERR_KINDS = {NI_EDVR, NI_ENOL, NI_EARG, NI_EABO};

// One sequence: every path of choices without a failure; then, for each
// timing of every report, a failure at each call of the run, with each of
// the iberrs in turn over the timings.
void GpibSweep::SweepSequence(const std::vector<Scripted>& list, bool sync, const std::string& where) {
  const bool pair = list.size() > 1;
  // One block: every path. Two: the first block's reports each way in turn,
  // then every path from its end on.
  for (int lead = pair ? 0 : -1; lead < (pair ? 4 : 0) && !failed; lead++) {
    Chooser choices(pair ? PAIR_DEPTH : SINGLE_DEPTH);
    uint32_t path = 0;
    do {
      Fresh();
      replay = where + ", lead " + std::to_string(lead) + ", path " + std::to_string(path++);
      Scenario(list, sync, &choices, -1, nullptr, lead);
    } while (!failed && choices.Next());
  }
  const std::vector<int32_t>& iberrs = pair ? IBERR_KINDS : EVERY_IBERR;
  for (int timing = 0; timing < 4 && !failed; timing++) {
    Fresh();
    Chooser none(0);
    replay = where + ", timing " + std::to_string(timing);
    Scenario(list, sync, &none, timing, nullptr);
    for (const Injection& point : FaultPoints(SimGpibCalls())) {
      // A failure that ends the program ends it whatever the iberr, and
      // whatever block came before.
      if (point.outcome == FAULT_FATAL && (pair || timing)) continue;
      const size_t step = point.outcome == FAULT_FATAL ? iberrs.size() : 4;
      for (size_t e = static_cast<size_t>(timing); e < iberrs.size() && !failed; e += step) {
        Injection fault = point;
        fault.iberr = iberrs[e];
        Fresh();
        Scenario(list, sync, &none, timing, &fault);
      }
    }
  }
}

TEST_F(GpibSweep, EveryShortSequenceOfBlocksUnderEveryReportTimingAndEveryFailedCall) {
  // GPIB_EXHAUSTIVE=sync,first,second (second -1 for one block) replays one
  // sequence alone.
  const char* one = getenv("GPIB_EXHAUSTIVE");
  int only[3] = {-1, -1, -1};
  if (one) sscanf(one, "%d,%d,%d", &only[0], &only[1], &only[2]);
  const int count = static_cast<int>(EXHAUSTIVE_COUNT);
  for (int sync = 0; sync < 2 && !Failed(); sync++) {
    for (int first = 0; first < count && !Failed(); first++) {
      for (int second = -1; second < count && !Failed(); second++) {
        if (one && (sync != only[0] || first != only[1] || second != only[2])) continue;
        const Leads leads = EXHAUSTIVE_BLOCKS[first].leads;
        if (second >= 0 && (leads == LEADS_NONE ||
                            (leads == LEADS_STS && EXHAUSTIVE_BLOCKS[second].block.picks[0] != C_STS))) {
          continue;
        }
        std::vector<Scripted> list = {EXHAUSTIVE_BLOCKS[first].block};
        std::string name = EXHAUSTIVE_BLOCKS[first].name;
        if (second >= 0) {
          list.push_back(EXHAUSTIVE_BLOCKS[second].block);
          name += std::string(", ") + EXHAUSTIVE_BLOCKS[second].name;
        }
        SweepSequence(list, sync, "GPIB_EXHAUSTIVE=" + std::to_string(sync) + "," + std::to_string(first) + "," +
                                      std::to_string(second) + " replays " + name);
      }
    }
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
