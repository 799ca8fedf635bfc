// The sixteen commands of an NI-488 command block, each with its command
// routine, its completion routine (run by the notification pass when the
// driver reports CMPL) and its abort routine.
#include <cstdio>
#include <cstring>

#include "core/board/boardmemory.h"
#include "core/log/buslog.h"
#include "devices/gpib/gpibcalls.h"
#include "devices/gpib/gpibunit.h"

namespace {

constexpr uint32_t MAX_COUNT = 65536;
constexpr uint16_t AREA_SRQ = 0x0400;

int Board(const GpibUnit* g) { return static_cast<int>(g->boardIndex); }
bool Failed() { return (gIb.ibsta & IBSTA_ERR) != 0; }
uint32_t Mapping(GpibUnit* g, uint16_t code, const char* name) { return GpibCheckError(g, code, name); }
bool CountBad(const GpibUnit* g) { return g->packet.count < 1 || g->packet.count > MAX_COUNT; }
uint32_t Piece(uint32_t left) { return left < GPIB_BUFFER_SIZE ? left : GPIB_BUFFER_SIZE; }
bool IsTalkAddress(uint8_t a) { return a >= 0x40 && a <= 0x5E; }
bool IsListenAddress(uint8_t a) { return a >= 0x20 && a <= 0x3E; }
// The driver's count of a transfer, cut to what is left of the block's
// count: a count past it (stale, or wrong) moves done no further.
uint32_t Bounded(const BlockPacket& p, uint32_t n) {
  const uint32_t left = p.count > p.done ? p.count - p.done : 0;
  return n < left ? n : left;
}

enum Transfer { READ, WRITE, COMMAND };

struct TransferRow {
  int (*Sync)(int, void*, long);
  int (*Async)(int, void*, long);
  GpibDelayKind delay;
  const char* syncLabel;
  const char* asyncLabel;
  const char* callName;
};

const TransferRow TRANSFERS[] = {
    {NiRd, NiRda, DELAY_TDR, "\r\nibrd", "\r\nibrda:", "ibrd"},
    {[](int ud, void* b, long n) { return NiWrt(ud, b, n); }, [](int ud, void* b, long n) { return NiWrta(ud, b, n); },
     DELAY_TDW, "\r\nibwrt", "\r\nibwrta:", "ibwrt"},
    {[](int ud, void* b, long n) { return NiCmd(ud, b, n); }, [](int ud, void* b, long n) { return NiCmda(ud, b, n); },
     DELAY_TDC, "\r\nibcmd", "\r\nibcmda:", "ibcmd"},
};

// Starts moving n bytes at data; true when the call failed (the caller maps
// the error after its monitor record). The notification is disarmed first
// and armed again, for the new transfer's number, when the request or pass
// ends: an arming made earlier, were it to report this transfer's end,
// would name an earlier transfer, and the report would be lost with it.
bool Start(GpibUnit* g, Transfer kind, uint8_t* data, uint32_t n) {
  const TransferRow& t = TRANSFERS[kind];
  GpibArm(g, 0);
  GpibNewTransfer(g);
  g->transferRunning = 1;
  (g->sync ? t.Sync : t.Async)(Board(g), data, static_cast<long>(n));
  GpibDelay(g, t.delay);
  GpibTrace(g, g->sync ? t.syncLabel : t.asyncLabel, static_cast<uint16_t>(n));
  g->pendingMask |= g->wantedMask & IBSTA_CMPL;
  return Failed();
}

uint32_t Started(GpibUnit* g, bool failed, Transfer kind) {
  return failed ? Mapping(g, 12, TRANSFERS[kind].callName) : GPIB_IN_PROGRESS;
}

// ---- Addressing ----

// The addressing step of a read or write: true when there is nothing to
// address and the data may go at once; else false with the block's answer
// in *code, in progress while the bytes go out. A start that fails ends the
// block with its mapped answer, whatever the mapping makes of it (done, for
// many errors): nothing was addressed, and the data must not go on the
// addressing an earlier block left.
bool AddressDevices(GpibUnit* g, uint32_t* code) {
  const uint32_t sta = GpibRefreshStatus(g);
  if (!(sta & IBSTA_CIC)) return true;
  uint8_t bytes[4];
  uint32_t k = 0;
  if (g->talker != GPIB_NO_ADDRESS && !((g->talker & 0x1F) == g->primaryAddress && (sta & IBSTA_TACS))) {
    bytes[k++] = 0x5F;
    bytes[k++] = g->talker;
  }
  if (g->listener != GPIB_NO_ADDRESS && !((g->listener & 0x1F) == g->primaryAddress && (sta & IBSTA_LACS))) {
    bytes[k++] = 0x3F;
    bytes[k++] = g->listener;
  }
  if (!k) return true;
  GpibRefreshStatus(g);
  memcpy(g->buffer, bytes, k);
  bool failed = Start(g, COMMAND, g->buffer, k);
  GpibMonitor(g, GPIB_MONITOR_COMMAND, g->buffer, k);
  g->addressing = !failed;
  *code = Started(g, failed, COMMAND);
  return false;
}

// A completion after the addressing step; false with the completion code
// when the driver reported that its command bytes failed.
bool AddressingEnded(GpibUnit* g, uint32_t sta, uint32_t* code) {
  g->addressing = 0;
  if (sta & IBSTA_ERR) {
    *code = Mapping(g, 12, "ibcmd");
    return false;
  }
  GpibRefreshStatus(g);
  return true;
}

void AddressAbort(GpibUnit* g) {
  if (g->addressing) g->addressing = 0;
  else g->packet.done = 0;
}

void PlainAbort(GpibUnit* g) { g->packet.done = 0; }
uint32_t NoCompletion(GpibUnit*, uint32_t) { return GPIB_NO_HANDLER; }

// ---- RLB ----

uint32_t StartRead(GpibUnit* g) {
  bool failed = Start(g, READ, g->buffer, Piece(g->packet.count));
  return Started(g, failed, READ);
}

uint32_t ReadBlock(GpibUnit* g) {
  if (CountBad(g)) return GPIB_BAD_COUNT;
  const int v = g->eosEnabled ? (NI_REOS | g->eosByte) : 0;
  NiEos(Board(g), v);
  GpibTrace(g, "\r\nibeos:", static_cast<uint16_t>(v));
  if (Failed()) return Mapping(g, 12, "ibeos");
  uint32_t code = GPIB_IN_PROGRESS;
  if (!AddressDevices(g, &code)) return code;
  return StartRead(g);
}

uint32_t ReadCompletion(GpibUnit* g, uint32_t sta) {
  BlockPacket& p = g->packet;
  if (g->addressing) {
    uint32_t code = 0;
    if (!AddressingEnded(g, sta, &code)) return code;
  } else {
    uint32_t n = gIb.ibcntl;
    if (uint64_t{p.done} + n > p.count) {
      if (g->logging) {
        BusLogPrintf("RCO=%08lX REQ=%08lX CMP=%08lX", static_cast<unsigned long>(n),
                     static_cast<unsigned long>(p.count), static_cast<unsigned long>(p.done));
      }
      n = Bounded(p, n);
      sta = (sta | IBSTA_CMPL) & ~IBSTA_END;
    }
    if (n > GPIB_BUFFER_SIZE) n = GPIB_BUFFER_SIZE;
    BoardWriteMemory(p.buffer + p.done, g->buffer, n);
    GpibMonitor(g, GPIB_MONITOR_READ, g->buffer, n);
    p.done += n;
    if (g->logData) GpibLogData(g->buffer, n, true);
    // What arrived before the error stays with the block.
    if (sta & IBSTA_ERR) return Mapping(g, 12, "ibrd");
  }
  if (sta & IBSTA_END) return GPIB_READ_END;
  return p.done < p.count ? GPIB_READ_SHORT : GPIB_DONE;
}

// ---- WLB ----

uint32_t WriteBlock(GpibUnit* g) {
  if (CountBad(g)) return GPIB_BAD_COUNT;
  uint32_t code = GPIB_IN_PROGRESS;
  if (!AddressDevices(g, &code)) return code;
  const BlockPacket& p = g->packet;
  const uint32_t n = Piece(p.count);
  BoardReadMemory(p.buffer, g->buffer, n);
  const int e = (p.count <= GPIB_BUFFER_SIZE && (g->modeFlags & 0x08)) ? 2 : 0;
  NiEot(Board(g), e);
  GpibTrace(g, "\r\nibeot:", static_cast<uint16_t>(e));
  if (Failed()) return Mapping(g, 12, "ibeot");
  bool failed = Start(g, WRITE, g->buffer, n);
  GpibMonitor(g, GPIB_MONITOR_WRITE, g->buffer, n);
  if (g->logData) GpibLogData(g->buffer, n, true);
  return Started(g, failed, WRITE);
}

uint32_t WriteCompletion(GpibUnit* g, uint32_t sta) {
  BlockPacket& p = g->packet;
  const bool afterAddressing = g->addressing != 0;
  if (afterAddressing) {
    uint32_t code = 0;
    if (!AddressingEnded(g, sta, &code)) return code;
  } else {
    p.done += Bounded(p, gIb.ibcntl);
    if (sta & IBSTA_ERR) return Mapping(g, 12, "ibwrt");
  }
  if (sta & IBSTA_END) return GPIB_WRITE_END;
  if (p.done >= p.count) return GPIB_DONE;
  const uint32_t n = Piece(p.count - p.done);
  BoardReadMemory(p.buffer + p.done, g->buffer, n);
  if (g->logData) GpibLogData(g->buffer, n, true);
  // The first piece after the addressing step has had no EOI setting of
  // its own yet: without one it would go with whatever the last write left.
  const int e = (p.count - p.done <= n && (g->modeFlags & 0x08)) ? 2 : 0;
  if (e || afterAddressing) {
    NiEot(Board(g), e);
    GpibTrace(g, "\r\nibeot:", static_cast<uint16_t>(e));
    if (Failed()) return Mapping(g, 12, "ibeot");
  }
  bool failed = Start(g, WRITE, g->buffer, n);
  GpibMonitor(g, GPIB_MONITOR_WRITE, g->buffer, n);
  if (g->logData) GpibLogData(g->buffer, n, true);
  return Started(g, failed, WRITE);
}

// ---- Polls ----

uint32_t SerialPollList(GpibUnit* g) {
  if (CountBad(g)) return GPIB_BAD_COUNT;
  if (g->modeFlags & 0x02) GpibDriverFailure(g, "serial poll extended addressing not supported", "TF_EAD");
  g->pollListAddress = g->packet.buffer;
  g->pollListCount = g->packet.count;
  g->packet.done = g->packet.count;
  return GPIB_DONE;
}

bool AreaShowsSrq(const GpibUnit* g) { return (g->lastStatusArea & AREA_SRQ) != 0; }

// Polls one device until it drops RQS (at most GPIB_POLL_LIMIT times); the
// first requesting response is kept. False with *result on a driver error.
bool PollDevice(GpibUnit* g, int32_t d, uint8_t* response, uint32_t* result) {
  uint8_t r = 0;
  for (uint32_t polls = 0; polls < GPIB_POLL_LIMIT; polls++) {
    char s = 0;
    NiRsp(d, &s);
    GpibDelay(g, DELAY_TDS);
    GpibTrace8(g, "\r\nibrsp:", static_cast<uint8_t>(s));
    if (Failed()) {
      *result = Mapping(g, 9, "ibrsp");
      return false;
    }
    const uint8_t b = static_cast<uint8_t>(s);
    if ((b & 0x40) || !(r & 0x40)) r = b;
    if (!(gIb.ibsta & IBSTA_RQS)) break;
  }
  *response = r;
  return true;
}

uint32_t SerialPoll(GpibUnit* g) {
  if (CountBad(g)) return GPIB_BAD_COUNT;
  GpibRefreshStatus(g);
  BlockPacket& p = g->packet;
  if (!g->autoPoll && !(g->modeFlags & 0x08) && !AreaShowsSrq(g)) {
    if (g->logging) BusLogWrite(" SRQ", 4);
    return GPIB_DONE;
  }
  // A count beyond the poll list is cut to it, in the block written back too.
  if (p.count > g->pollListCount) {
    p.count = g->pollListCount;
    if (g->logging) BusLogHex16(" SHR=", static_cast<uint16_t>(p.count));
  }
  const uint32_t count = p.count;
  uint32_t result = GPIB_DONE;
  bool stop = false;
  while (!stop && p.done < count) {
    const uint32_t n = Piece(count - p.done);
    BoardReadMemory(g->pollListAddress + p.done, g->buffer, n);
    NiWait(Board(g), 0);
    GpibTraceStatus(g, "\r\nibwait:");
    uint32_t i = 0;
    while (i < n) {
      const uint8_t a = g->buffer[i];
      if (!IsTalkAddress(a)) {
        result = GPIB_NOT_TALKER;
        if (g->logging) BusLogHex8(" IPA=", a);
        stop = true;
        break;
      }
      uint8_t r = 0;
      const int32_t d = GpibDeviceHandle(g, a, &result);
      if (!d && g->logging) BusLogHex8(" NPU=", a);
      if (!d || !PollDevice(g, d, &r, &result)) {
        stop = true;
        break;
      }
      g->buffer[i++] = r;
      const uint8_t record[2] = {a, r};
      GpibMonitor(g, GPIB_MONITOR_POLL, record, 2);
      if (g->logging && (r & 0x40)) BusLogPrintf(" %02X:%02X", a, r);
      if (!g->autoPoll) {
        GpibRefreshStatus(g);
        if (!(g->modeFlags & 0x08) && !AreaShowsSrq(g)) {
          if (g->logging) BusLogWrite(" ESP", 4);
          stop = true;
          break;
        }
      }
    }
    BoardWriteMemory(p.buffer + p.done, g->buffer, i);
    p.done += i;
  }
  return result;
}

uint32_t ParallelPollConfigure(GpibUnit* g) {
  if (CountBad(g)) return GPIB_BAD_COUNT;
  BlockPacket& p = g->packet;
  if (p.count & 1) return GPIB_ODD_COUNT;
  while (p.done < p.count) {
    const uint32_t n = Piece(p.count - p.done);
    BoardReadMemory(p.buffer + p.done, g->buffer, n);
    for (uint32_t k = 0; k + 1 < n; k += 2) {
      p.done += 2;
      const uint8_t a = g->buffer[k], c = g->buffer[k + 1];
      if (!IsListenAddress(a)) return GPIB_NOT_LISTENER;
      uint32_t failure = GPIB_DONE;
      const int32_t d = GpibDeviceHandle(g, a, &failure);
      if (!d) return failure;
      const int v = c | 0x60;
      NiPpc(d, v);
      GpibTrace(g, "\r\nibppc:", static_cast<uint16_t>(v));
      if (Failed()) return Mapping(g, 10, "ibppc");
    }
  }
  return GPIB_DONE;
}

uint32_t ParallelPoll(GpibUnit* g) {
  char r = 0;
  NiRpp(Board(g), &r);
  GpibDelay(g, DELAY_TDP);
  GpibTrace(g, "\r\nibrpp:", static_cast<uint8_t>(r));
  if (Failed()) return Mapping(g, 12, "ibrpp PPO");
  g->parallelPollResponse = static_cast<uint8_t>(r);
  BoardWriteWord(FarAdd(g->deviceBlock, GPIB_BLOCK_PPOLL_RESPONSE), static_cast<uint8_t>(r));
  BoardWriteWord(FarAdd(g->deviceBlock, GPIB_BLOCK_PPOLL_FLAG), 2);
  return GPIB_DONE;
}

uint32_t ParallelPollLocal(GpibUnit* g) {
  int v = 0x70;
  if (g->ppConfig) {
    int bit = 0;
    while (!(g->ppConfig & (1 << bit))) bit++;
    v = 0x68 + bit;
  }
  const int board = Board(g);
  if (!g->pp2) {
    NiConfig(board, IBC_PP2, 1);
    GpibTrace(g, "\r\nibconfig/pp2:", 1);
    if (Failed()) return Mapping(g, 12, "ibconfig PPL PP2");
  }
  NiPpc(board, v);
  GpibTrace(g, "\r\nibppc:", static_cast<uint16_t>(v));
  if (Failed()) return Mapping(g, 12, "ibppc PPL");
  const int ist = v != 0x70 ? 1 : 0;
  NiIst(board, ist);
  GpibTrace(g, "\r\nibist:", static_cast<uint16_t>(ist));
  if (Failed()) return Mapping(g, 12, "ibist PPL");
  if (!g->pp2) {
    NiConfig(board, IBC_PP2, 0);
    if (Failed()) return Mapping(g, 12, "ibconfig PPL PP1");
  }
  return GPIB_DONE;
}

// ---- Service requests and control ----

uint32_t Rsv(GpibUnit* g, uint8_t b, bool requested) {
  g->statusByte = b;
  g->serviceRequested = requested;
  NiRsv(Board(g), b);
  GpibTrace8(g, "\r\nibrsv:", b);
  if (Failed()) return Mapping(g, 12, "ibrsv");
  return g->serviceRequested ? GPIB_IN_PROGRESS : GPIB_DONE;
}

uint32_t RequestService(GpibUnit* g) {
  const uint8_t s = g->spollResponse;
  const bool raise = g->rsv2 || ((s & 0x40) && !g->serviceRequested);
  return Rsv(g, static_cast<uint8_t>(raise ? (s | 0x40) : (s & 0xBF)), (s & 0x40) != 0);
}

uint32_t PassControl(GpibUnit* g) {
  if (g->talker == GPIB_NO_ADDRESS) return GPIB_NOT_TALKER;
  uint32_t failure = GPIB_DONE;
  const int32_t d = GpibDeviceHandle(g, g->talker, &failure);
  if (!d) return failure;
  NiPct(d);
  GpibTraceStatus(g, "\r\nibpct:");
  if (Failed()) return Mapping(g, 12, "PCT ibpct");
  NiRsc(Board(g), 0);
  GpibTrace(g, "\r\nibrsc:", 0);
  if (Failed()) return Mapping(g, 12, "PCT ibrsc");
  GpibRefreshStatus(g);
  return GPIB_DONE;
}

// ---- CMD ----

uint32_t SendCommands(GpibUnit* g) {
  if (CountBad(g)) return GPIB_BAD_COUNT;
  BlockPacket& p = g->packet;
  uint32_t n = Piece(p.count);
  BoardReadMemory(p.buffer, g->buffer, n);
  if (g->logging) GpibLogData(g->buffer, n, false);
  GpibRefreshStatus(g);
  uint32_t i = 0;
  while (i + 1 < n && IsListenAddress(g->buffer[i]) && g->buffer[i + 1] == 0x14) {
    uint32_t failure = GPIB_DONE;
    const int32_t d = GpibDeviceHandle(g, g->buffer[i], &failure);
    if (!d) return failure;
    NiClr(d);
    GpibDelay(g, DELAY_TDC);
    GpibTraceStatus(g, "\r\nibclr:");
    if (Failed()) return Mapping(g, 12, "ibclr");
    i += 2;
  }
  if (i > 0) {
    // The untalk goes in place of the last device-clear byte.
    g->buffer[i - 1] = 0x5F;
    i--;
  }
  p.done += i;
  n -= i;
  bool failed = Start(g, COMMAND, g->buffer + i, n);
  GpibMonitor(g, GPIB_MONITOR_COMMAND, g->buffer + i, n);
  if (failed) return Mapping(g, 12, "ibcmd");
  g->addressing = 1;
  return GPIB_IN_PROGRESS;
}

uint32_t CommandCompletion(GpibUnit* g, uint32_t sta) {
  BlockPacket& p = g->packet;
  p.done += Bounded(p, gIb.ibcntl);
  if (sta & IBSTA_ERR) return Mapping(g, 12, "ibcmd");
  if (p.done >= p.count) {
    g->addressing = 0;
    return GPIB_DONE;
  }
  const uint32_t n = Piece(p.count - p.done);
  BoardReadMemory(p.buffer + p.done, g->buffer, n);
  bool failed = Start(g, COMMAND, g->buffer, n);
  GpibMonitor(g, GPIB_MONITOR_COMMAND, g->buffer, n);
  if (g->logData) GpibLogData(g->buffer, n, false);
  return Started(g, failed, COMMAND);
}

// What the transfer moved is known once it is stopped: before, ibcntl is
// what the last call left, an earlier transfer's count. A stop that fails
// tells nothing.
void CommandAbort(GpibUnit* g) {
  g->addressing = 0;
  if (GpibStop(g)) return;
  g->packet.done += Bounded(g->packet, gIb.ibcntl);
}

// ---- AUX ----

uint32_t SetTiming(GpibUnit* g, uint16_t t) {
  NiConfig(Board(g), IBC_TIMING, t);
  GpibTrace(g, "\r\nibconfig/timing:", t);
  if (Failed()) return Mapping(g, 12, "ibconfig T1");
  g->timing = t;
  return GPIB_DONE;
}

uint32_t Auxiliary(GpibUnit* g) {
  if (g->logging) GpibUnitLine8(g, "[", g->auxCommand);
  const uint8_t code = g->auxCommand & 0x1F;
  const bool set = (g->auxCommand & 0x80) != 0;
  const int board = Board(g);
  switch (code) {
    case 11:  // gts
    case 12:  // tca
    case 13:  // tcs
      GpibRefreshStatus(g);
      return GPIB_DONE;
    case 14: {  // rpp
      if (!set) return GPIB_DONE;
      char r = 0;
      NiRpp(board, &r);
      g->parallelPollResponse = static_cast<uint8_t>(r);
      GpibDelay(g, DELAY_TDP);
      GpibTraceStatus(g, "\r\nibrpp:");
      return Mapping(g, 12, "RPP1");
    }
    case 15:  // sic
      if (!set) return GPIB_DONE;
      NiSic(board);
      g->previousStatus |= IBSTA_CIC;
      GpibTraceStatus(g, "\r\nibsic:");
      return Mapping(g, 12, "SIC1");
    case 16:  // sre
      NiSre(board, set ? 1 : 0);
      GpibTraceStatus(g, "\r\nibsre:");
      return Mapping(g, 12, set ? "SRE1" : "SRE0");
    case 21:  // stdl
      g->shortT1 = set;
      return SetTiming(g, g->veryShortT1 ? 3 : (set ? 2 : 1));
    case 23:  // vstdl
      g->veryShortT1 = set;
      return SetTiming(g, set ? 3 : (g->shortT1 ? 2 : 1));
    case 24:  // rsv2
      if (!set) {
        g->rsv2 = 0;
        return RequestService(g);
      }
      g->rsv2 = 1;
      return Rsv(g, static_cast<uint8_t>(g->spollResponse | 0x40), (g->spollResponse & 0x40) != 0);
    default:
      return GPIB_DONE;
  }
}

// ---- Status and state ----

uint32_t Refresh(GpibUnit* g) {
  GpibRefreshStatus(g);
  return GPIB_DONE;
}

uint32_t EventMask(GpibUnit* g) {
  if (g->logging) BusLogHex16(":", g->eventMask);
  g->previousStatus &= ~static_cast<uint32_t>(g->eventMask) | IBSTA_REM;
  return GPIB_DONE;
}

void ArmAll(GpibUnit* g) {
  g->wantedMask = g->pendingMask = GPIB_WANTED_MASK;
  GpibArm(g, GPIB_WANTED_MASK);
}

// The first STS that finds the board in charge: descriptors of the devices
// present, and the cable-length commands.
void Preconfigure(GpibUnit* g) {
  const int board = Board(g);
  if (g->devicesMask) {
    for (uint8_t pad = 0; pad <= 30; pad++) {
      g->deviceHandles[pad] = 0;
      g->deviceHandleValid[pad] = 0;
      if (!(g->devicesMask & (1u << pad))) continue;
      short listener = 0;
      NiLn(board, pad, 0, &listener);
      GpibTrace(g, "\r\nibln:", static_cast<uint16_t>(listener));
      if (Failed()) {
        Mapping(g, 12, "ibln");
        continue;
      }
      // A device whose descriptor cannot be made now gets one at its first use.
      uint32_t failure = GPIB_DONE;
      if (listener) GpibDeviceHandle(g, pad, &failure);
    }
  }
  if (g->cableLength) {
    const uint8_t bytes[2] = {0x1F, static_cast<uint8_t>(0x60 + g->cableLength)};
    NiCmd(board, bytes, 2);
    GpibTrace(g, "\r\nibcmd:", 2);
    if (g->logData) GpibLogData(bytes, 2, false);
    if (Failed()) Mapping(g, 12, "ibcmd");
  }
  g->preconfigured = 1;
}

uint32_t SetState(GpibUnit* g) {
  const uint16_t control = g->stsControl;
  if (control & 0xFFC0) return GPIB_BAD_ARGUMENT;
  const int board = Board(g);
  if (control & 0x01) {
    NiOnl(board, 1);
    GpibTrace(g, "\r\nibonl:", 1);
    if (Failed()) return Mapping(g, 12, "ibonl STS");
    GpibReset(g);
    ArmAll(g);
  }
  if (control & 0x04) {
    uint32_t r = GPIB_DONE;
    NiRsc(board, 1);
    GpibTrace(g, "\r\nibrsc:", 1);
    if (Failed()) {
      r = Mapping(g, 12, "ibrsc");
    } else {
      NiSic(board);
      GpibTraceStatus(g, "\r\nibsic:");
      if (Failed()) {
        r = Mapping(g, 12, "ibsic");
      } else {
        // Control taken here, not given: should a later step fail, no pass
        // may take control again, whose interface clear would undo the
        // addressing of the blocks that follow.
        g->previousStatus |= IBSTA_CIC;
        GpibRefreshStatus(g);
      }
    }
    if (Failed()) return r;
  }
  if (control & 0x08) {
    NiRsc(board, 0);
    GpibTrace(g, "\r\nibrsc:", 0);
    if (Failed()) return Mapping(g, 12, "ibrsc STS");
  }
  if (control & 0x20) {
    NiPad(board, static_cast<int>(g->primaryAddress));
    GpibTrace(g, "\r\nibpad:", static_cast<uint16_t>(g->primaryAddress));
    if (Failed()) return Mapping(g, 12, "ibpad STS");
    NiSad(board, static_cast<int>(g->secondaryAddress));
    GpibTrace(g, "\r\nibsad:", static_cast<uint16_t>(g->secondaryAddress));
    if (Failed()) return Mapping(g, 12, "ibsad STS");
  }
  if (control & 0x10) GpibRefreshStatus(g);
  if (!g->preconfigured && (gIb.ibsta & IBSTA_CIC)) Preconfigure(g);
  g->previousStatus = gIb.ibsta;
  return GPIB_DONE;
}

uint32_t Initialise(GpibUnit* g) {
  GpibReset(g);
  ArmAll(g);
  return GPIB_DONE;
}

}  // namespace

const GpibCommand GPIB_COMMANDS[GPIB_COMMAND_COUNT] = {
    {"RLB", ReadBlock, ReadCompletion, AddressAbort},
    {"WLB", WriteBlock, WriteCompletion, AddressAbort},
    {"SPO", SerialPollList, NoCompletion, PlainAbort},
    {"SPR", SerialPoll, NoCompletion, PlainAbort},
    {"PPC", ParallelPollConfigure, NoCompletion, PlainAbort},
    {"PPO", ParallelPoll, NoCompletion, PlainAbort},
    {"PPL", ParallelPollLocal, NoCompletion, PlainAbort},
    {"RSV", RequestService, NoCompletion, PlainAbort},
    {"PCT", PassControl, NoCompletion, PlainAbort},
    {"CMD", SendCommands, CommandCompletion, CommandAbort},
    {"AUX", Auxiliary, NoCompletion, PlainAbort},
    {"GCT", Refresh, NoCompletion, PlainAbort},
    {"GTS", Refresh, NoCompletion, PlainAbort},
    {"EMK", EventMask, NoCompletion, PlainAbort},
    {"STS", SetState, NoCompletion, PlainAbort},
    {"INI", Initialise, NoCompletion, PlainAbort},
};

int32_t GpibDeviceHandle(GpibUnit* g, uint8_t address, uint32_t* failure) {
  const uint8_t pad = address & 0x1F;
  if (pad == 31) return 0;
  if (!g->deviceHandleValid[pad]) {
    const int32_t d = NiDev(Board(g), pad, 0, 0, 0, 0);
    GpibTraceStatus(g, "\r\nibdev:");
    g->deviceHandles[pad] = d;
    g->deviceHandleValid[pad] = 1;
    if (Failed()) {
      *failure = Mapping(g, 12, "ibdev");
      g->deviceHandles[pad] = 0;
      g->deviceHandleValid[pad] = 0;
      if (g->logging) BusLogPrintf(" pad=%02u sad=%02u", static_cast<unsigned>(pad), 0u);
      return 0;
    }
    NiConfig(d, IBC_SPOLLTIME, g->spollTimeout);
    GpibTrace(g, "\r\nibconfig/spolltime:", g->spollTimeout);
    GpibMustSucceed(g, "reset ibconfig SPTMO");
  }
  return g->deviceHandles[pad];
}
