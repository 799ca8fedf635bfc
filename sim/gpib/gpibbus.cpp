/*
 * Models up to four GPIB boards and the instruments on them behind the library's ib calls. A call
 * takes the model's lock through Locked, passes Enter (log, injected faults, descriptor check),
 * works on its Board and sets the user_ variables through Result or Error. Changes of state lead
 * to Notify, which fires the board's armed callback when the status meets its mask: on a thread,
 * on the caller's way out, or held until a test lets it go. Asynchronous I/O is parked in the
 * Board and carried out by FinishAsync, from a thread or from a test's control. The SimGpib
 * functions set up the bus, inject faults and choose the timing.
 */
#include "sim/gpib/gpibbus.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#if defined(SIM_GPIB_DLL)
// In the DLL build the calls and variables are exported; otherwise they are linked in with plain C
// names. SimGpibExport finds them by name in both.
#define SIM_GPIB_EXPORT extern "C" __declspec(dllexport)
#define SIM_GPIB_VARIABLE __declspec(dllexport)
#else
#define SIM_GPIB_EXPORT extern "C"
#define SIM_GPIB_VARIABLE
#endif

extern "C" {
// One set for the whole process, not one per thread: a call on another thread overwrites them. A
// callback therefore gets its status, error and count as arguments.
SIM_GPIB_VARIABLE int user_ibsta = 0;
SIM_GPIB_VARIABLE int user_iberr = 0;
SIM_GPIB_VARIABLE long user_ibcntl = 0;
}

namespace {

constexpr int BOARDS = 4;
constexpr int DEVICE_BASE = 0x100;  // device descriptors: base + board * 32 + pad
constexpr int NO_TALKER = -1;

enum AsyncKind { ASYNC_NONE, ASYNC_READ, ASYNC_WRITE, ASYNC_COMMAND };

// One board's state. The status word is not stored: BoardStatus works it out from these fields
// whenever it is needed, so a change here shows in the next status.
struct Board {
  bool present = false, online = true, systemController = false, cic = false, atn = false;
  bool ren = false, rem = false, lok = false, tacs = false, lacs = false, end = false;
  // talker is the pad of the instrument whose bytes a read takes. When a command addresses the
  // board itself to talk, tacs is set and talker goes back to NO_TALKER.
  int pad = 0, sad = 0, talker = NO_TALKER;
  std::set<int> listeners;
  int eos = 0, eot = 1, ist = 0, ppc = 0, statusByte = 0;
  // Keyed by option and pad together; ibconfig builds the key.
  std::map<int, int> config;
  std::vector<uint8_t> commands;
  // The I/O under way.
  AsyncKind async = ASYNC_NONE;
  // The caller's own memory. An asynchronous read fills it only when it finishes, so it must stay
  // valid until then.
  uint8_t* buffer = nullptr;
  // A copy of the bytes to send, taken when the write or command starts, so the caller may reuse
  // its buffer at once.
  std::vector<uint8_t> data;
  long count = 0;
  uint32_t generation = 0;  // counts async starts, so a stale completer does nothing
  // Notification.
  uint32_t notifyMask = 0;
  NiNotifyCallback callback = nullptr;
  void* refData = nullptr;
  int iberr = 0;
  long ibcntl = 0;
  // A failed asynchronous transfer, reported by the next notification:
  // its iberr (-1: none) and the status bits beside ERR.
  int failedIberr = -1;
  uint32_t failedBits = 0;
  // Callbacks held until the next ibnotify on the board.
  std::vector<std::function<void()>> nextArm;
};

struct EarlyCall {
  std::thread::id thread;
  std::function<void()> call;
};

// The whole simulator's state, guarded by lock. The lock is not recursive, so callbacks must run
// with it released: they may call the library again, and each takes the lock itself when it
// returns.
struct Model {
  std::mutex lock;
  std::condition_variable quiet;
  Board boards[BOARDS];
  std::vector<SimGpibInstrument> instruments;
  std::vector<SimGpibFault> faults;
  std::map<std::string, uint32_t> callCounts;
  std::vector<std::string> calls;
  void (*sink)(const std::string&) = nullptr;
  bool hold = false;
  bool failRearm = false;
  int threads = 0;  // callbacks and completions not yet finished
  uint32_t notifications = 0;
  // Callbacks on one thread that lives on: their queue, and whether the
  // thread runs.
  bool persistent = false;
  bool workerRunning = false;
  std::deque<std::function<void()>> callbacks;
  std::condition_variable queued;
  // Callbacks fired while held: their arguments are taken, their calls wait.
  bool holdCallbacks = false;
  std::vector<std::function<void()>> held;
  // When each callback is called, chosen as it fires; none: prompt.
  std::function<SimGpibTiming()> timing;
  // Callbacks fired early, each to be called on the thread that fired it.
  std::vector<EarlyCall> early;
};

// Never destroyed: a thread of the model may still wait on it when the
// process ends.
Model& M() {
  static Model* model = new Model;
  return *model;
}

// Takes the callbacks that fired early on this thread (lock held).
std::vector<std::function<void()>> TakeEarly() {
  std::vector<std::function<void()>> calls;
  std::vector<EarlyCall>& early = M().early;
  for (auto at = early.begin(); at != early.end();) {
    // Another thread's calls stay in the list; that thread takes them when its own Locked ends.
    if (at->thread != std::this_thread::get_id()) {
      ++at;
      continue;
    }
    calls.push_back(std::move(at->call));
    at = early.erase(at);
  }
  return calls;
}

// The model's lock for one call of the library or of a control; the
// callbacks that fired early during the call are called on its thread once
// the lock is released, before the call returns.
class Locked {
 public:
  Locked() : hold_(M().lock) {}
  ~Locked() {
    // Taken out while the lock is still held, then run without it. A call that fires a further
    // early callback delivers it through a Locked of its own.
    std::vector<std::function<void()>> calls = TakeEarly();
    hold_.unlock();
    for (const std::function<void()>& call : calls) call();
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  std::unique_lock<std::mutex> hold_;
};

// The pointer leads into the instruments vector, so it holds only under the lock and until an
// instrument is added. When two share an address, the first one added is found.
SimGpibInstrument* Instrument(int board, int pad) {
  for (SimGpibInstrument& i : M().instruments) {
    if (i.board == board && i.pad == pad) return &i;
  }
  return nullptr;
}

bool Requesting(int board) {
  for (const SimGpibInstrument& i : M().instruments) {
    // 0x40 is the request-service bit of a serial poll status byte.
    if (i.board == board && (i.spoll & 0x40)) return true;
  }
  return false;
}

// The status as it stands now; nothing is latched. CMPL means no asynchronous I/O is under way,
// and SRQI shows only while the board is controller in charge, even if an instrument is
// requesting.
uint32_t BoardStatus(int b) {
  const Board& s = M().boards[b];
  uint32_t sta = 0;
  if (s.async == ASYNC_NONE) sta |= IBSTA_CMPL;
  if (s.end) sta |= IBSTA_END;
  if (s.cic && Requesting(b)) sta |= IBSTA_SRQI;
  if (s.lok) sta |= IBSTA_LOK;
  if (s.rem) sta |= IBSTA_REM;
  if (s.cic) sta |= IBSTA_CIC;
  if (s.atn) sta |= IBSTA_ATN;
  if (s.tacs) sta |= IBSTA_TACS;
  if (s.lacs) sta |= IBSTA_LACS;
  return sta;
}

// Splits a descriptor: the board, and the pad for a device (-1 for the
// board itself); false when it names nothing.
bool Split(int ud, int* board, int* pad) {
  if (ud >= 0 && ud < BOARDS) {
    *board = ud;
    *pad = -1;
    return true;
  }
  // For descriptor 0x125, d is 37: board 1 (37 / 32), pad 5 (37 % 32). Values from 4 to 0xFF and
  // from 0x180 up name nothing.
  const int d = ud - DEVICE_BASE;
  if (d < 0 || d >= BOARDS * 32) return false;
  *board = d / 32;
  *pad = d % 32;
  return true;
}

// For a device the board's own bits (SRQI, TACS, LACS) are masked out, and RQS is added when that
// very instrument is requesting. A descriptor that names nothing gives 0.
uint32_t Status(int ud) {
  int board, pad;
  if (!Split(ud, &board, &pad)) return 0;
  uint32_t sta = BoardStatus(board);
  if (pad >= 0) {
    sta &= IBSTA_CMPL | IBSTA_CIC | IBSTA_ATN | IBSTA_REM | IBSTA_LOK | IBSTA_END;
    const SimGpibInstrument* i = Instrument(board, pad);
    if (i && (i->spoll & 0x40)) sta |= IBSTA_RQS;
  }
  return sta;
}

// The library's result of a call on ud: the variables and the status.
int Result(int ud, uint32_t extra = 0) {
  int board = 0, pad = 0;
  Split(ud, &board, &pad);
  const uint32_t sta = Status(ud) | extra;
  user_ibsta = static_cast<int>(sta);
  user_iberr = M().boards[board].iberr;
  user_ibcntl = M().boards[board].ibcntl;
  return static_cast<int>(sta);
}

// The error is kept on the board as well, where it stays until the next call that passes Enter
// clears it. A descriptor that names nothing yields just ERR and the extra bits, and leaves
// user_ibcntl as it was.
int Error(int ud, int iberr, uint32_t extra = 0) {
  int board = 0, pad = 0;
  if (Split(ud, &board, &pad)) M().boards[board].iberr = iberr;
  user_ibsta = static_cast<int>((Split(ud, &board, &pad) ? Status(ud) : 0) | IBSTA_ERR | extra);
  user_iberr = iberr;
  if (Split(ud, &board, &pad)) user_ibcntl = M().boards[board].ibcntl;
  return user_ibsta;
}

// What the model keeps for the tests to look at: the newest calls, and the
// newest bytes each instrument heard and each board sent as commands. A long
// run of the program on the DLL's model must not grow without bound; no
// test looks back further than this.
constexpr size_t KEPT_CALLS = 65536;
constexpr size_t KEPT_BYTES = 1 << 20;

// Drops the oldest entries once a record holds twice what it keeps, so that
// the drop costs little per entry.
template <typename Sequence>
size_t DropOldest(Sequence* sequence, size_t kept) {
  // With 65,536 to keep, nothing goes until there are 131,073 entries; then 65,537 are dropped at
  // once. The number dropped is returned so that Hear can move its offsets.
  if (sequence->size() <= 2 * kept) return 0;
  const size_t dropped = sequence->size() - kept;
  sequence->erase(sequence->begin(), sequence->begin() + static_cast<long>(dropped));
  return dropped;
}

// The sink runs with the model's lock held, so it must not call a function here that takes the
// lock: that would deadlock.
void Log(const std::string& line) {
  M().calls.push_back(line);
  DropOldest(&M().calls, KEPT_CALLS);
  if (M().sink) M().sink(line);
}

// An injected failure for this call, as its iberr; -1 when none.
int Fault(const std::string& call) {
  // Each call that gets this far is counted, failing or not, and n is the count before it. With
  // skip 4 and times 2, the calls with n of 4 and 5 fail and the one with 6 goes through; times 0
  // fails from skip onwards without end. The first matching fault decides.
  uint32_t n = M().callCounts[call]++;
  for (SimGpibFault& f : M().faults) {
    if (f.call != call) continue;
    if (n < f.skip) continue;
    if (f.times && n >= f.skip + f.times) continue;
    return f.iberr;
  }
  return -1;
}

// ---- Notification ----

void StartThread(std::function<void()> body);
void QueueCallback(std::function<void()> body);

// Calls back when the armed mask holds (lock held): the driver disarms,
// then calls on a fresh thread, or on its one callback thread.
void Notify(int b) {
  Board& s = M().boards[b];
  // Firing clears the mask, so one arming gives at most one callback.
  if (!s.notifyMask || !s.callback) return;
  // The condition is a level, not an edge: one that already holds when the board is armed fires
  // straight away.
  const uint32_t sta = BoardStatus(b);
  if (!(sta & s.notifyMask)) return;
  // Holding overrides the chosen timing. The chooser is asked only once the mask is met, and under
  // the lock, so it must not call into the model.
  SimGpibTiming timing = M().holdCallbacks ? SIM_TIMING_LATE : M().timing ? M().timing() : SIM_TIMING_PROMPT;
  // A driver that notices late stays armed; an arming that comes first
  // and leaves the condition out is never told of it.
  if (timing == SIM_TIMING_UNNOTICED) return;
  // The driver calls back in the order it fires: behind those it holds.
  if (!s.nextArm.empty()) timing = SIM_TIMING_NEXT_ARM;
  else if (!M().held.empty()) timing = SIM_TIMING_LATE;
  // The arguments are fixed here. A callback delivered late still reports the status of the moment
  // it fired.
  int ibsta = static_cast<int>(sta), iberr = s.iberr;
  long ibcntl = s.ibcntl;
  // The failure of an asynchronous transfer is told once; clearing failedIberr keeps it out of the
  // notifications after it.
  if (s.failedIberr >= 0) {
    ibsta |= static_cast<int>(IBSTA_ERR | s.failedBits);
    iberr = s.failedIberr;
    s.failedIberr = -1;
  }
  // Comes last, so a re-arm failure a test asked for replaces the arguments gathered above, a
  // failed transfer's included.
  if (M().failRearm) {
    M().failRearm = false;
    ibsta = static_cast<int>(NI_REARM_FAILED_IBSTA);
    iberr = NI_REARM_FAILED_IBERR;
    ibcntl = static_cast<long>(NI_REARM_FAILED_IBCNTL);
  }
  // Copied, since a new ibnotify may change the board's callback and refData before this one is
  // called.
  NiNotifyCallback callback = s.callback;
  void* refData = s.refData;
  s.notifyMask = 0;
  auto call = [=] {
    // Runs without the lock. A nonzero return is the new mask, and its condition is checked at
    // once; zero leaves the mask alone, so an ibnotify made inside the callback stays armed.
    int again = callback(b, ibsta, iberr, ibcntl, refData);
    Locked hold;
    M().notifications++;
    if (again) {
      M().boards[b].notifyMask = static_cast<uint32_t>(again);
      Notify(b);
    }
  };
  // An early call waits for this thread's Locked to end. A late one waits in held until a test
  // releases it, and a next-arm one waits on its board until ibnotify. The rest go to a thread at
  // once.
  switch (timing) {
    case SIM_TIMING_EARLY: M().early.push_back({std::this_thread::get_id(), call}); break;
    case SIM_TIMING_LATE: M().held.push_back(call); break;
    case SIM_TIMING_NEXT_ARM: s.nextArm.push_back(call); break;
    default:
      if (M().persistent) QueueCallback(call);
      else StartThread(call);
      break;
  }
}

void StartThread(std::function<void()> body) {
  // Counted before the thread exists, under the caller's lock, so that SimGpibQuiet cannot see
  // zero between the start and the body.
  M().threads++;
  std::thread([body] {
    body();
    Locked hold;
    M().threads--;
    M().quiet.notify_all();
  }).detach();
}

// The one callback thread: runs the queued callbacks in order until the
// persistent mode ends.
void CallbackWorker() {
  std::unique_lock<std::mutex> hold(M().lock);
  for (;;) {
    M().queued.wait(hold, [] { return !M().callbacks.empty() || !M().persistent; });
    // Looked at before the mode: callbacks queued before the persistent mode ended are still run,
    // and the thread leaves only when the queue is empty.
    if (M().callbacks.empty()) break;
    std::function<void()> body = std::move(M().callbacks.front());
    M().callbacks.pop_front();
    hold.unlock();
    body();
    hold.lock();
    // Lowered only after the body has returned, so SimGpibQuiet waits for the callback itself and
    // not just for an empty queue.
    M().threads--;
    M().quiet.notify_all();
  }
  // Set under the lock as the last step; StopCallbackWorker waits for it.
  M().workerRunning = false;
  M().quiet.notify_all();
}

void QueueCallback(std::function<void()> body) {
  M().threads++;
  M().callbacks.push_back(std::move(body));
  // The thread starts with the first callback that needs it. The flag is set here and not by the
  // thread, so that a second callback queued before the thread runs does not start another.
  if (!M().workerRunning) {
    M().workerRunning = true;
    std::thread(CallbackWorker).detach();
  }
  M().queued.notify_one();
}

// Ends the persistent mode and waits for its thread (lock held).
void StopCallbackWorker(std::unique_lock<std::mutex>& hold) {
  M().persistent = false;
  M().queued.notify_all();
  // The wait gives up the lock, which the worker needs to finish. Called from a callback on the
  // worker itself, this would wait for ever.
  M().quiet.wait(hold, [] { return !M().workerRunning; });
}

void NotifyAll() {
  // Looks at every board, not just the one a call changed, so a board whose condition went
  // unnoticed and is still armed gets another chance.
  for (int b = 0; b < BOARDS; b++) Notify(b);
}

// ---- Data on the bus (lock held) ----

// The talker's bytes for a read of at most count: up to the end-of-string
// byte or its last byte (END); false when nobody talks.
bool TakeTalk(int b, long count, std::vector<uint8_t>* out, bool* end) {
  Board& s = M().boards[b];
  // No talker, no instrument at its address and an instrument with nothing left to say are treated
  // alike: the read fails with EABO.
  SimGpibInstrument* i = s.talker == NO_TALKER ? nullptr : Instrument(b, s.talker);
  if (!i || i->talk.empty()) return false;
  *end = false;
  size_t n = 0;
  while (n < i->talk.size() && static_cast<long>(n) < count) {
    const uint8_t c = static_cast<uint8_t>(i->talk[n++]);
    // The low byte of eos is the character, and NI_REOS above it switches the check on. With
    // newline as the character and "AB\nCD" to read, a large read gets the three bytes "AB\n" with
    // END, and "CD" stays for the next.
    if ((s.eos & NI_REOS) && c == (s.eos & 0xFF)) {
      *end = true;
      break;
    }
  }
  // END also comes when the count is used up exactly on the last byte: reading 2 of "AB" sets it,
  // reading 1 does not.
  if (n == i->talk.size()) *end = true;
  out->assign(i->talk.begin(), i->talk.begin() + static_cast<long>(n));
  i->talk.erase(0, n);
  return true;
}

void Hear(int b, const uint8_t* data, long count) {
  Board& s = M().boards[b];
  for (int pad : s.listeners) {
    SimGpibInstrument* i = Instrument(b, pad);
    if (!i) continue;
    i->heard.append(reinterpret_cast<const char*>(data), static_cast<size_t>(count));
    // The offset just past the byte that carried EOI. Writes of 5 and then 3 bytes record 5 and 8;
    // with eot off nothing is recorded and the messages run together.
    if (s.eot && count > 0) i->ends.push_back(i->heard.size());
    if (const size_t dropped = DropOldest(&i->heard, KEPT_BYTES)) {
      // The places of EOI count from the oldest byte kept.
      std::vector<size_t> ends;
      for (size_t end : i->ends) {
        // With 10 bytes dropped, an end at 25 becomes 15, while one at 10 goes, as no byte of its
        // message is left.
        if (end > dropped) ends.push_back(end - dropped);
      }
      i->ends.swap(ends);
    }
  }
}

void Command(int b, const uint8_t* data, long count) {
  Board& s = M().boards[b];
  // Sending commands raises ATN; the next data transfer by the controller lowers it in Transfer.
  s.atn = true;
  for (long k = 0; k < count; k++) {
    const uint8_t c = data[k];
    s.commands.push_back(c);
    DropOldest(&s.commands, KEPT_BYTES);
    // Listen addresses: 0x25 adds pad 5. The board's own pad sets lacs instead, and a pad with no
    // instrument is passed over, so a later write can still fail with ENOL.
    if (c >= 0x20 && c <= 0x3E) {
      const int pad = c & 0x1F;
      if (pad == s.pad) s.lacs = true;
      else if (Instrument(b, pad)) s.listeners.insert(pad);
    } else if (c == 0x3F) {
      // Unlisten: takes every listener off, the board included.
      s.listeners.clear();
      s.lacs = false;
    } else if (c >= 0x40 && c <= 0x5E) {
      // Talk addresses: 0x45 makes pad 5 the talker in place of the one before, as there is only
      // one at a time.
      s.talker = c & 0x1F;
      s.tacs = s.talker == s.pad;
      // The board is no instrument, so its own pad must not remain as the talker that TakeTalk
      // looks up.
      if (s.tacs) s.talker = NO_TALKER;
    } else if (c == 0x5F) {
      s.talker = NO_TALKER;
      s.tacs = false;
    } else if (c == 0x14) {
      for (int pad : s.listeners) Instrument(b, pad)->clears++;
    } else if (c == 0x04) {
      for (SimGpibInstrument& i : M().instruments) {
        if (i.board == b) i.clears++;
      }
    } else if (c == 0x09 && s.talker != NO_TALKER) {
      // Only an instrument there takes control; else the board keeps it.
      SimGpibInstrument* i = Instrument(b, s.talker);
      if (i) {
        i->tookControl = true;
        s.cic = s.atn = false;
      }
    }
  }
}

// Carries out an I/O on the board: true with the bytes moved in ibcntl,
// false with the error in *iberr.
bool Transfer(int b, AsyncKind kind, uint8_t* buffer, const std::vector<uint8_t>& data, long count, int* iberr) {
  // Shared by the synchronous calls and FinishAsync, so both give the same errors and counts. END
  // and the count are cleared first, so a failure leaves no trace of the transfer before it.
  Board& s = M().boards[b];
  s.end = false;
  s.ibcntl = 0;  // what a failure moved
  if (kind == ASYNC_COMMAND) {
    if (!s.cic) {
      *iberr = NI_ECIC;
      return false;
    }
    Command(b, data.data(), count);
    s.ibcntl = count;
    return true;
  }
  if (s.cic) s.atn = false;
  if (kind == ASYNC_WRITE) {
    // The controller in charge needs somebody listening (else ENOL); a board not in charge must
    // itself be addressed to talk (else EADR).
    if (s.cic ? s.listeners.empty() : !s.tacs) {
      *iberr = s.cic ? NI_ENOL : NI_EADR;
      return false;
    }
    Hear(b, data.data(), count);
    s.ibcntl = count;
    return true;
  }
  std::vector<uint8_t> bytes;
  bool end = false;
  if (!TakeTalk(b, count, &bytes, &end)) {
    *iberr = NI_EABO;
    return false;
  }
  // TakeTalk stops at count, so the bytes fit a buffer of the size the caller gave.
  memcpy(buffer, bytes.data(), bytes.size());
  s.ibcntl = static_cast<long>(bytes.size());
  s.end = end;
  return true;
}

void FinishAsync(int b) {
  Board& s = M().boards[b];
  int iberr = 0;
  if (!Transfer(b, s.async, s.buffer, s.data, s.count, &iberr)) {
    // Kept twice: iberr for the calls that ask for the status, failedIberr for the one
    // notification that reports it.
    s.iberr = iberr;
    s.failedIberr = iberr;
    s.failedBits = iberr == NI_EABO ? IBSTA_TIMO : 0;
  }
  // Cleared before Notify, so that the status it tests already has CMPL; a callback armed for
  // completion depends on this order.
  s.async = ASYNC_NONE;
  Notify(b);
}

// ---- The calls ----

std::string Args(const char* name, std::initializer_list<long> values) {
  // Gives the log line of a call: "ibrd" with 0 and 100 becomes "ibrd(0,100)".
  std::ostringstream text;
  text << name << "(";
  bool first = true;
  for (long v : values) {
    text << (first ? "" : ",") << v;
    first = false;
  }
  text << ")";
  return text.str();
}

// Common entry: logs, applies faults, checks the descriptor. -1 when the
// call may go on, else its result.
int Enter(const char* name, int ud, std::initializer_list<long> values, bool boardOnly) {
  // Logged before the checks, so a refused call shows up in the record too.
  Log(Args(name, values));
  int board, pad;
  // Calls that go on to index boards with ud itself rely on boardOnly, which lets only 0 to 3
  // through.
  if (!Split(ud, &board, &pad) || (boardOnly && pad >= 0)) return Error(ud, NI_EDVR);
  // An injected fault comes before the check for a present board, so it can be tried on an absent
  // one too.
  const int fault = Fault(name);
  if (fault >= 0) return Error(ud, fault);
  if (!M().boards[board].present) return Error(ud, NI_ENEB);
  M().boards[board].iberr = 0;
  return -1;
}

int BoardOf(int ud) {
  int board = 0, pad = 0;
  Split(ud, &board, &pad);
  return board;
}
// -1 for the board itself, which the calls meant for a device use to refuse it.
int PadOf(int ud) {
  int board = 0, pad = -1;
  Split(ud, &board, &pad);
  return pad;
}

int Io(const char* name, int ud, void* buffer, long count, AsyncKind kind, bool async) {
  Locked hold;
  int r = Enter(name, ud, {ud, count}, true);
  if (r != -1) return r;
  Board& s = M().boards[ud];
  // One I/O at a time on a board: another is refused while an asynchronous one is pending,
  // synchronous or not.
  if (s.async != ASYNC_NONE) return Error(ud, NI_EOIP);
  // A failure not yet reported belongs to the earlier transfer and must not show up in this one's
  // notification.
  s.failedIberr = -1;
  const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
  std::vector<uint8_t> data;
  if (kind != ASYNC_READ) data.assign(bytes, bytes + count);
  if (!async) {
    int iberr = 0;
    if (!Transfer(ud, kind, static_cast<uint8_t*>(buffer), data, count, &iberr)) {
      return Error(ud, iberr, iberr == NI_EABO ? IBSTA_TIMO : 0);
    }
    // Taken before NotifyAll, so the caller gets the status its own transfer left.
    r = Result(ud);
    NotifyAll();
    return r;
  }
  // Only this error is found at the start. The others, such as a write with no listeners, turn up
  // when the transfer is carried out and go to the callback.
  if (kind == ASYNC_COMMAND && !s.cic) return Error(ud, NI_ECIC);
  s.async = kind;
  s.buffer = static_cast<uint8_t*>(buffer);
  s.data = data;
  s.count = count;
  s.end = false;
  const uint32_t generation = ++s.generation;
  r = Result(ud);
  // With the hold on, the transfer stays pending until SimGpibCompleteAsync finishes it or ibstop
  // or ibonl drops it.
  if (!M().hold) {
    StartThread([ud, generation] {
      Locked again;
      Board& t = M().boards[ud];
      // A stopped transfer leaves async empty, and one started since has a higher generation; in
      // both cases this thread leaves the board alone.
      if (t.async != ASYNC_NONE && t.generation == generation) FinishAsync(ud);
    });
  }
  return r;
}

}  // namespace

// ---- The exports ----

SIM_GPIB_EXPORT int NI_CALL ibrd(int ud, void* buffer, long count) {
  return Io("ibrd", ud, buffer, count, ASYNC_READ, false);
}
SIM_GPIB_EXPORT int NI_CALL ibrda(int ud, void* buffer, long count) {
  return Io("ibrda", ud, buffer, count, ASYNC_READ, true);
}
SIM_GPIB_EXPORT int NI_CALL ibwrt(int ud, void* buffer, long count) {
  return Io("ibwrt", ud, buffer, count, ASYNC_WRITE, false);
}
SIM_GPIB_EXPORT int NI_CALL ibwrta(int ud, void* buffer, long count) {
  return Io("ibwrta", ud, buffer, count, ASYNC_WRITE, true);
}
SIM_GPIB_EXPORT int NI_CALL ibcmd(int ud, void* buffer, long count) {
  return Io("ibcmd", ud, buffer, count, ASYNC_COMMAND, false);
}
SIM_GPIB_EXPORT int NI_CALL ibcmda(int ud, void* buffer, long count) {
  return Io("ibcmda", ud, buffer, count, ASYNC_COMMAND, true);
}

SIM_GPIB_EXPORT int NI_CALL ibstop(int ud) {
  Locked hold;
  int r = Enter("ibstop", ud, {ud}, true);
  if (r != -1) return r;
  Board& s = M().boards[ud];
  s.failedIberr = -1;
  // With nothing under way the call succeeds. Stopping a real transfer returns EABO with a count
  // of 0, and CMPL comes back, which may fire an armed callback.
  if (s.async == ASYNC_NONE) return Result(ud);
  s.async = ASYNC_NONE;
  s.ibcntl = 0;
  r = Error(ud, NI_EABO);
  NotifyAll();
  return r;
}

SIM_GPIB_EXPORT int NI_CALL ibwait(int ud, int mask) {
  Locked hold;
  int r = Enter("ibwait", ud, {ud, mask}, false);
  // Does not block: it returns the status of the moment, and the mask goes only into the log.
  return r != -1 ? r : Result(ud);
}

SIM_GPIB_EXPORT int NI_CALL iblines(int ud, short* lines) {
  Locked hold;
  int r = Enter("iblines", ud, {ud}, true);
  if (r != -1) return r;
  const Board& s = M().boards[ud];
  uint16_t state = 0;
  if (s.atn) state |= NI_LINE_ATN;
  // The controller sees the instruments' requests; a board not in charge pulls the line itself
  // when its own status byte has the request bit.
  if ((s.cic && Requesting(ud)) || (!s.cic && (s.statusByte & 0x40))) state |= NI_LINE_SRQ;
  if (s.ren) state |= NI_LINE_REN;
  *lines = static_cast<short>((state << 8) | 0xFF);
  return Result(ud);
}

SIM_GPIB_EXPORT int NI_CALL ibnotify(int ud, int mask, NiNotifyCallback callback, void* refData) {
  Locked hold;
  int r = Enter("ibnotify", ud, {ud, mask}, true);
  if (r != -1) return r;
  Board& s = M().boards[ud];
  // What an earlier arming fired and the driver held comes now, before
  // what this arming fires.
  for (std::function<void()>& call : s.nextArm) M().early.push_back({std::this_thread::get_id(), std::move(call)});
  s.nextArm.clear();
  // Replaces the earlier arming with its callback and refData. A mask of 0 disarms the board.
  s.notifyMask = static_cast<uint32_t>(mask) & 0xFFFF;
  s.callback = callback;
  s.refData = refData;
  r = Result(ud);
  Notify(ud);
  return r;
}

SIM_GPIB_EXPORT int NI_CALL ibconfig(int ud, int option, int value) {
  Locked hold;
  int r = Enter("ibconfig", ud, {ud, option, value}, false);
  if (r != -1) return r;
  // These three options take a time code from 0 to 17; the values of other options are stored
  // unchecked.
  if ((option == IBC_TMO || option == IBC_SPOLLTIME || option == IBC_PPOLLTIME) && (value < 0 || value > 17))
    return Error(ud, NI_EARG);
  // One map serves the board and its devices: option 3 is stored at 3000 for the board itself, and
  // at 3006 for pad 5.
  M().boards[BoardOf(ud)].config[option * 1000 + PadOf(ud) + 1] = value;
  return Result(ud);
}

SIM_GPIB_EXPORT int NI_CALL ibdev(int board, int pad, int sad, int tmo, int eot, int eos) {
  Locked hold;
  int r = Enter("ibdev", board, {board, pad, sad, tmo, eot, eos}, true);
  // Returns -1 and not a status on failure, since the result is a descriptor; the error is in the
  // user_ variables.
  if (r != -1) return -1;
  if (pad < 0 || pad > 30) {
    Error(board, NI_EARG);
    return -1;
  }
  Result(board);
  // Board 0, pad 5 gives 0x105. No instrument has to be there, and sad, tmo, eot and eos are only
  // logged.
  return DEVICE_BASE + board * 32 + pad;
}

namespace {

// The common form of the calls that set one value on a board: a value that valid refuses changes
// nothing and gives EARG. The boards are checked for callbacks after the change.
int BoardValue(const char* name, int ud, int v, void (*apply)(Board&, int), bool (*valid)(int) = nullptr) {
  Locked hold;
  int r = Enter(name, ud, {ud, v}, true);
  if (r != -1) return r;
  if (valid && !valid(v)) return Error(ud, NI_EARG);
  apply(M().boards[ud], v);
  r = Result(ud);
  NotifyAll();
  return r;
}

}  // namespace

SIM_GPIB_EXPORT int NI_CALL ibeos(int ud, int v) {
  return BoardValue("ibeos", ud, v, [](Board& s, int x) { s.eos = x; });
}
SIM_GPIB_EXPORT int NI_CALL ibeot(int ud, int v) {
  return BoardValue("ibeot", ud, v, [](Board& s, int x) { s.eot = x; });
}
SIM_GPIB_EXPORT int NI_CALL ibist(int ud, int v) {
  return BoardValue("ibist", ud, v, [](Board& s, int x) { s.ist = x; });
}
SIM_GPIB_EXPORT int NI_CALL ibpad(int ud, int v) {
  return BoardValue("ibpad", ud, v, [](Board& s, int x) { s.pad = x; }, [](int x) { return x >= 0 && x <= 30; });
}
SIM_GPIB_EXPORT int NI_CALL ibsad(int ud, int v) {
  // 0 stands for no secondary address; otherwise it must be from 0x60 to 0x7E.
  return BoardValue("ibsad", ud, v, [](Board& s, int x) { s.sad = x; },
                    [](int x) { return x == 0 || (x >= 0x60 && x <= 0x7E); });
}
SIM_GPIB_EXPORT int NI_CALL ibrsv(int ud, int v) {
  return BoardValue("ibrsv", ud, v, [](Board& s, int x) { s.statusByte = x & 0xFF; });
}
SIM_GPIB_EXPORT int NI_CALL ibrsc(int ud, int v) {
  // ibsic and ibsre fail with ESAC until this is switched on.
  return BoardValue("ibrsc", ud, v, [](Board& s, int x) { s.systemController = x != 0; });
}
SIM_GPIB_EXPORT int NI_CALL ibonl(int ud, int v) {
  return BoardValue("ibonl", ud, v, [](Board& s, int x) {
    s.online = x != 0;
    if (!s.online) {
      // Going offline drops the I/O under way and the arming without a callback; a thread still
      // waiting to finish the transfer finds nothing to do.
      s.async = ASYNC_NONE;
      s.notifyMask = 0;
    }
  });
}

SIM_GPIB_EXPORT int NI_CALL ibsre(int ud, int v) {
  Locked hold;
  int r = Enter("ibsre", ud, {ud, v}, true);
  if (r != -1) return r;
  if (!M().boards[ud].systemController) return Error(ud, NI_ESAC);
  M().boards[ud].ren = v != 0;
  return Result(ud);
}

SIM_GPIB_EXPORT int NI_CALL ibsic(int ud) {
  Locked hold;
  int r = Enter("ibsic", ud, {ud}, true);
  if (r != -1) return r;
  Board& s = M().boards[ud];
  if (!s.systemController) return Error(ud, NI_ESAC);
  // Interface clear makes the board controller in charge and takes away all talk and listen
  // addressing, so addresses must be sent again before data can move.
  s.cic = s.atn = true;
  s.tacs = s.lacs = false;
  s.talker = NO_TALKER;
  s.listeners.clear();
  r = Result(ud);
  NotifyAll();
  return r;
}

SIM_GPIB_EXPORT int NI_CALL ibppc(int ud, int v) {
  Locked hold;
  int r = Enter("ibppc", ud, {ud, v}, false);
  if (r != -1) return r;
  const int b = BoardOf(ud), pad = PadOf(ud);
  if (v != 0 && (v < 0x60 || v > 0x7F)) return Error(ud, NI_EARG);
  // On a board descriptor the value is just kept for the board; on a device it sets how that
  // instrument answers ibrpp.
  if (pad < 0) {
    M().boards[b].ppc = v;
    return Result(ud);
  }
  if (!M().boards[b].cic) return Error(ud, NI_ECIC);
  SimGpibInstrument* i = Instrument(b, pad);
  if (!i) return Error(ud, NI_ENOL);
  // 0x60 to 0x6F set up a parallel poll answer; from 0x70 up they switch it off, and 0 is how
  // ibrpp knows that.
  i->ppConfig = static_cast<uint8_t>(v >= 0x70 ? 0 : v);
  return Result(ud);
}

SIM_GPIB_EXPORT int NI_CALL ibrpp(int ud, char* result) {
  Locked hold;
  int r = Enter("ibrpp", ud, {ud}, true);
  if (r != -1) return r;
  if (!M().boards[ud].cic) return Error(ud, NI_ECIC);
  uint8_t response = 0;
  for (const SimGpibInstrument& i : M().instruments) {
    if (i.board != ud || !i.ppConfig) continue;
    if (i.ist == (((i.ppConfig >> 3) & 1) != 0)) response |= static_cast<uint8_t>(1 << (i.ppConfig & 7));
  }
  *result = static_cast<char>(response);
  return Result(ud);
}

SIM_GPIB_EXPORT int NI_CALL ibrsp(int ud, char* result) {
  Locked hold;
  int r = Enter("ibrsp", ud, {ud}, false);
  if (r != -1) return r;
  const int b = BoardOf(ud), pad = PadOf(ud);
  if (pad < 0) return Error(ud, NI_EARG);
  if (!M().boards[b].cic) return Error(ud, NI_ECIC);
  SimGpibInstrument* i = Instrument(b, pad);
  if (!i) return Error(ud, NI_EABO, IBSTA_TIMO);
  *result = static_cast<char>(i->spoll);
  // A serial poll answers the request, so the request bit goes out after being read once. An
  // instrument with stuckRqs keeps asking.
  if (!i->stuckRqs) i->spoll &= 0xBF;
  return Result(ud);
}

SIM_GPIB_EXPORT int NI_CALL ibclr(int ud) {
  Locked hold;
  int r = Enter("ibclr", ud, {ud}, false);
  if (r != -1) return r;
  const int b = BoardOf(ud), pad = PadOf(ud);
  if (pad < 0) return Error(ud, NI_EARG);
  if (!M().boards[b].cic) return Error(ud, NI_ECIC);
  SimGpibInstrument* i = Instrument(b, pad);
  if (!i) return Error(ud, NI_ENOL);
  i->clears++;
  return Result(ud);
}

SIM_GPIB_EXPORT int NI_CALL ibpct(int ud) {
  Locked hold;
  int r = Enter("ibpct", ud, {ud}, false);
  if (r != -1) return r;
  const int b = BoardOf(ud), pad = PadOf(ud);
  if (pad < 0) return Error(ud, NI_EARG);
  Board& s = M().boards[b];
  if (!s.cic) return Error(ud, NI_ECIC);
  SimGpibInstrument* i = Instrument(b, pad);
  if (!i) return Error(ud, NI_ENOL);
  i->tookControl = true;
  // The board is no longer in charge, so calls that need that now fail with ECIC until ibsic or
  // SimGpibGiveControl.
  s.cic = s.atn = false;
  r = Result(ud);
  NotifyAll();
  return r;
}

SIM_GPIB_EXPORT int NI_CALL ibln(int ud, int pad, int sad, short* listener) {
  Locked hold;
  int r = Enter("ibln", ud, {ud, pad, sad}, true);
  if (r != -1) return r;
  if (!M().boards[ud].cic) return Error(ud, NI_ECIC);
  *listener = Instrument(ud, pad) ? 1 : 0;
  return Result(ud);
}

// ---- The model's controls ----

void SimGpibReset() {
  // Lets callbacks and completions still running end first, for up to five seconds, so that they
  // do not reach into the new state.
  SimGpibQuiet(5000);
  std::unique_lock<std::mutex> hold(M().lock);
  // Needs the plain lock and not Locked, as it waits on it. This also ends the persistent mode.
  StopCallbackWorker(hold);
  Model& m = M();
  for (Board& b : m.boards) b = Board();
  m.instruments.clear();
  m.faults.clear();
  m.callCounts.clear();
  m.calls.clear();
  m.hold = m.failRearm = m.holdCallbacks = false;
  // Held callbacks are dropped, not called. The log sink is left in place, so a log goes on across
  // a reset.
  m.held.clear();
  m.timing = nullptr;
  m.early.clear();
  m.notifications = 0;
  user_ibsta = user_iberr = 0;
  user_ibcntl = 0;
}

void SimGpibSetBoard(int board, bool present, int pad) {
  Locked hold;
  Board& s = M().boards[board];
  s.present = present;
  s.pad = pad;
}

void SimGpibAddInstrument(const SimGpibInstrument& instrument) {
  Locked hold;
  M().instruments.push_back(instrument);
}

SimGpibInstrument SimGpibInstrumentAt(int board, int pad) {
  Locked hold;
  const SimGpibInstrument* i = Instrument(board, pad);
  return i ? *i : SimGpibInstrument{};
}

SimGpibBoardView SimGpibBoard(int board) {
  Locked hold;
  const Board& s = M().boards[board];
  return SimGpibBoardView{s.present,   s.online,   s.systemController, s.cic, s.atn,  s.ren,
                          s.rem,       s.lok,      s.tacs,             s.lacs, s.pad, s.sad,
                          s.talker,    s.listeners, s.eos,             s.eot, s.ist,  s.ppc,
                          s.statusByte, s.notifyMask, s.async != ASYNC_NONE, s.commands};
}

void SimGpibInject(const SimGpibFault& fault) {
  Locked hold;
  SimGpibFault f = fault;
  // callCounts runs from the last reset, so the calls made so far are added: after 3 calls, a skip
  // of 1 becomes 4 and the second call from now is the first to fail.
  f.skip += M().callCounts[fault.call];  // counted from now
  M().faults.push_back(f);
}

std::vector<std::string> SimGpibCalls() {
  Locked hold;
  return M().calls;
}

void SimGpibClearCalls() {
  Locked hold;
  M().calls.clear();
}

void SimGpibSetLogSink(void (*sink)(const std::string& line)) {
  Locked hold;
  M().sink = sink;
}

void SimGpibPersistentCallbacks(bool persistent) {
  std::unique_lock<std::mutex> hold(M().lock);
  // Starts no thread yet; the first callback does. Switching off returns only when the queued
  // callbacks have run.
  if (persistent) M().persistent = true;
  else StopCallbackWorker(hold);
}

void SimGpibHoldCallbacks(bool hold) {
  Locked guard;
  M().holdCallbacks = hold;
  if (hold || M().held.empty()) return;
  std::vector<std::function<void()>> calls;
  // Swapped out, so callbacks fired from now on are not mixed in. The released ones run one after
  // another on a single thread, in the order they fired.
  calls.swap(M().held);
  StartThread([calls] {
    for (const std::function<void()>& call : calls) call();
  });
}

void SimGpibSetTiming(std::function<SimGpibTiming()> choose) {
  Locked hold;
  M().timing = std::move(choose);
}

void SimGpibNotice(int board) {
  Locked hold;
  // Gives a board that stayed armed through an unnoticed condition another look.
  Notify(board);
}

bool SimGpibDeliverHeld() {
  std::vector<std::function<void()>> calls;
  {
    Locked hold;
    calls.swap(M().held);
    for (Board& b : M().boards) {
      calls.insert(calls.end(), b.nextArm.begin(), b.nextArm.end());
      b.nextArm.clear();
    }
  }
  // Called on the test's own thread and without the lock, which each call takes itself: first the
  // held ones, then those waiting for an arming, board by board.
  for (const std::function<void()>& call : calls) call();
  return !calls.empty();
}

bool SimGpibDeliverLate() {
  std::function<void()> call;
  {
    Locked hold;
    // Takes only the oldest, so a test can act between one callback and the next.
    if (M().held.empty()) return false;
    call = std::move(M().held.front());
    M().held.erase(M().held.begin());
  }
  call();
  return true;
}

uint32_t SimGpibLateCount() {
  Locked hold;
  return static_cast<uint32_t>(M().held.size());
}

void SimGpibHoldAsync(bool hold) {
  Locked guard;
  // Affects transfers started from now on. Letting go does not finish those already parked;
  // SimGpibCompleteAsync has to.
  M().hold = hold;
}

bool SimGpibCompleteAsync(int board) {
  Locked hold;
  if (M().boards[board].async == ASYNC_NONE) return false;
  // Runs on the caller's thread, so the transfer is done when this returns.
  FinishAsync(board);
  return true;
}

void SimGpibRequestService(int board, int pad, uint8_t spoll) {
  Locked hold;
  SimGpibInstrument* i = Instrument(board, pad);
  // The request bit is always added: 0x01 becomes 0x41. A callback armed for SRQI fires only if
  // the board is in charge.
  if (i) i->spoll = static_cast<uint8_t>(spoll | 0x40);
  Notify(board);
}

void SimGpibGiveControl(int board) {
  Locked hold;
  Board& s = M().boards[board];
  s.cic = s.atn = true;
  Notify(board);
}

void SimGpibAddressBoard(int board, bool talk, bool listen, int talkerPad) {
  Locked hold;
  Board& s = M().boards[board];
  s.tacs = talk;
  s.lacs = listen;
  s.talker = talkerPad;
  Notify(board);
}

void SimGpibSetRemote(int board, bool remote, bool lockout) {
  Locked hold;
  Board& s = M().boards[board];
  s.rem = remote;
  s.lok = lockout;
  Notify(board);
}

void SimGpibSetTalk(int board, int pad, const std::string& talk) {
  Locked hold;
  SimGpibInstrument* i = Instrument(board, pad);
  // Replaces what the instrument had left to say.
  if (i) i->talk = talk;
}

void SimGpibFailNextRearm() {
  Locked hold;
  M().failRearm = true;
}

uint32_t SimGpibNotifications() {
  Locked hold;
  return M().notifications;
}

bool SimGpibQuiet(uint32_t waitMs) {
  std::unique_lock<std::mutex> hold(M().lock);
  // Callbacks held back are not counted, so this can be true while some still wait. A callback
  // that calls it counts itself and would only run into the time limit.
  return M().quiet.wait_for(hold, std::chrono::milliseconds(waitMs), [] { return M().threads == 0; });
}

// Looks an export up by its exact name, for callers that would otherwise ask the loaded library;
// an unknown name gives null. The caller must cast the address back to the right type.
void* SimGpibExport(const char* name) {
  struct Row {
    const char* name;
    void* address;
  };
  static const Row ROWS[] = {
      {"user_ibsta", &user_ibsta},
      {"user_iberr", &user_iberr},
      {"user_ibcntl", &user_ibcntl},
      {"ibclr", reinterpret_cast<void*>(&ibclr)},
      {"ibcmd", reinterpret_cast<void*>(&ibcmd)},
      {"ibcmda", reinterpret_cast<void*>(&ibcmda)},
      {"ibconfig", reinterpret_cast<void*>(&ibconfig)},
      {"ibdev", reinterpret_cast<void*>(&ibdev)},
      {"ibeos", reinterpret_cast<void*>(&ibeos)},
      {"ibeot", reinterpret_cast<void*>(&ibeot)},
      {"ibist", reinterpret_cast<void*>(&ibist)},
      {"iblines", reinterpret_cast<void*>(&iblines)},
      {"ibln", reinterpret_cast<void*>(&ibln)},
      {"ibnotify", reinterpret_cast<void*>(&ibnotify)},
      {"ibonl", reinterpret_cast<void*>(&ibonl)},
      {"ibpad", reinterpret_cast<void*>(&ibpad)},
      {"ibpct", reinterpret_cast<void*>(&ibpct)},
      {"ibppc", reinterpret_cast<void*>(&ibppc)},
      {"ibrd", reinterpret_cast<void*>(&ibrd)},
      {"ibrda", reinterpret_cast<void*>(&ibrda)},
      {"ibrpp", reinterpret_cast<void*>(&ibrpp)},
      {"ibrsc", reinterpret_cast<void*>(&ibrsc)},
      {"ibrsp", reinterpret_cast<void*>(&ibrsp)},
      {"ibrsv", reinterpret_cast<void*>(&ibrsv)},
      {"ibsad", reinterpret_cast<void*>(&ibsad)},
      {"ibsic", reinterpret_cast<void*>(&ibsic)},
      {"ibsre", reinterpret_cast<void*>(&ibsre)},
      {"ibstop", reinterpret_cast<void*>(&ibstop)},
      {"ibwait", reinterpret_cast<void*>(&ibwait)},
      {"ibwrt", reinterpret_cast<void*>(&ibwrt)},
      {"ibwrta", reinterpret_cast<void*>(&ibwrta)},
  };
  for (const Row& row : ROWS) {
    if (strcmp(row.name, name) == 0) return row.address;
  }
  return nullptr;
}

namespace {

bool Unescape(const std::string& text, std::string* out) {
  out->clear();
  for (size_t k = 0; k < text.size(); k++) {
    if (text[k] != '\\') {
      out->push_back(text[k]);
      continue;
    }
    if (++k == text.size()) return false;
    switch (text[k]) {
      case 'n': out->push_back('\n'); break;
      case 'r': out->push_back('\r'); break;
      // A configuration line is split into words at white space, so a space inside a text has to
      // be written \s.
      case 's': out->push_back(' '); break;
      case '\\': out->push_back('\\'); break;
      case 'x': {
        if (k + 2 >= text.size()) return false;
        unsigned value = 0;
        if (sscanf(text.substr(k + 1, 2).c_str(), "%2x", &value) != 1) return false;
        out->push_back(static_cast<char>(value));
        // Steps over the two digits: "\x41" puts out one "A", and the loop goes on behind it.
        k += 2;
        break;
      }
      default: return false;
    }
  }
  return true;
}

bool Number(const std::string& text, int base, int low, int high, int* out) {
  char* end = nullptr;
  long value = strtol(text.c_str(), &end, base);
  // The whole text must be the number: "5x" and an empty text are refused. A value too big for
  // strtol comes back as its limit and fails the range check.
  if (text.empty() || *end || value < low || value > high) return false;
  *out = static_cast<int>(value);
  return true;
}

std::string ConfigureLine(const std::string& line) {
  std::istringstream words(line);
  std::string keyword;
  // Blank lines and lines starting with # are accepted and do nothing; an empty return means the
  // line is in order.
  if (!(words >> keyword) || keyword[0] == '#') return "";
  int board = 0, pad = 0;
  std::string word;
  if (keyword == "hold") {
    SimGpibHoldAsync(true);
    return "";
  }
  if (keyword == "board" || keyword == "absent") {
    if (!(words >> word) || !Number(word, 10, 0, BOARDS - 1, &board)) return "bad board number";
    // The address is optional and stays 0 when left out: "board 1 5" puts board 1 at pad 5, "board
    // 1" at pad 0.
    if (keyword == "board" && (words >> word) && !Number(word, 10, 0, 30, &pad)) return "bad board address";
    SimGpibSetBoard(board, keyword == "board", pad);
    return "";
  }
  if (keyword != "instrument") return "unknown keyword " + keyword;
  SimGpibInstrument i;
  if (!(words >> word) || !Number(word, 10, 0, BOARDS - 1, &i.board)) return "bad board number";
  if (!(words >> word) || !Number(word, 10, 0, 30, &i.pad)) return "bad instrument address";
  while (words >> word) {
    // Split at the first equals sign, so a value may contain more of them.
    const size_t equals = word.find('=');
    if (equals == std::string::npos) return "bad item " + word;
    const std::string name = word.substr(0, equals), value = word.substr(equals + 1);
    int n = 0;
    if (name == "talk") {
      if (!Unescape(value, &i.talk)) return "bad text " + value;
    } else if (name == "spoll" && Number(value, 16, 0, 255, &n)) {
      i.spoll = static_cast<uint8_t>(n);
    } else if (name == "stuck" && Number(value, 10, 0, 1, &n)) {
      i.stuckRqs = n != 0;
    } else if (name == "ist" && Number(value, 10, 0, 1, &n)) {
      i.ist = n != 0;
    } else {
      return "bad item " + word;
    }
  }
  // Added only once the whole line has been read, so a bad item leaves no half-made instrument on
  // the bus.
  SimGpibAddInstrument(i);
  return "";
}

}  // namespace

bool SimGpibConfigure(const std::string& text, std::string* error) {
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); number++) {
    std::string problem = ConfigureLine(line);
    if (!problem.empty()) {
      *error = "line " + std::to_string(number) + ": " + problem;
      return false;
    }
  }
  return true;
}
