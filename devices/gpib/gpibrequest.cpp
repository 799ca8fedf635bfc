// The NI-488 type's requests and the command-block protocol: the four
// request codes, the parameter words of the device block, the dispatch of
// a command block to its command, completion, the status area in the
// TMS9914A's register layout, and the board's idle state.
#include <cstring>
#include <string>

#include "core/board/boardmemory.h"
#include "core/board/packets.h"
#include "core/framework/requests.h"
#include "core/log/buslog.h"
#include "devices/gpib/gpibcalls.h"
#include "devices/gpib/gpibunit.h"

namespace {

// A parameter word's code, its trace label (null: not traced) and what it
// sets.
struct ParameterRow {
  uint8_t code;
  const char* label;
  void (*Apply)(GpibUnit* g, uint8_t value);
};

const ParameterRow PARAMETERS[] = {
    {1, " MOD", [](GpibUnit* g, uint8_t v) { g->modeFlags = v; }},
    {2, " MTC",
     [](GpibUnit* g, uint8_t v) {
       g->eosEnabled = 1;
       g->eosByte = v;
     }},
    {3, " SAD", [](GpibUnit* g, uint8_t v) { g->secondaryAddress = v; }},
    {4, " SPR", [](GpibUnit* g, uint8_t v) { g->spollResponse = v; }},
    {5, " PPR", [](GpibUnit* g, uint8_t v) { g->ppConfig = v; }},
    {6, " TAD",
     [](GpibUnit* g, uint8_t v) {
       if (v >= 0x40 && v <= 0x5E) g->talker = v;
     }},
    {7, " LAD",
     [](GpibUnit* g, uint8_t v) {
       if (v >= 0x20 && v <= 0x3E) g->listener = v;
     }},
    {8, nullptr, [](GpibUnit* g, uint8_t v) { g->auxCommand = v; }},
    {9, " IML", [](GpibUnit* g, uint8_t v) { g->stsControl = static_cast<uint16_t>((g->stsControl & 0xFF00) | v); }},
    {10, nullptr,
     [](GpibUnit* g, uint8_t v) { g->stsControl = static_cast<uint16_t>((g->stsControl & 0x00FF) | (v << 8)); }},
    {11, " PAD", [](GpibUnit* g, uint8_t v) { g->primaryAddress = v; }},
    {12, nullptr, [](GpibUnit* g, uint8_t v) { g->eventMask = static_cast<uint16_t>((g->eventMask & 0xFF00) | v); }},
    {13, nullptr,
     [](GpibUnit* g, uint8_t v) { g->eventMask = static_cast<uint16_t>((g->eventMask & 0x00FF) | (v << 8)); }},
};

// The bus lines of iblines (state and valid bit both set) and the status
// bits of ibsta, with their bits of the status area's first word.
struct AreaBit {
  uint16_t from;
  uint16_t to;
};
const AreaBit LINE_BITS[] = {
    {NI_LINE_ATN, 0x8020}, {NI_LINE_DAV, 0x4000}, {NI_LINE_NDAC, 0x2000}, {NI_LINE_NRFD, 0x1000},
    {NI_LINE_EOI, 0x0800}, {NI_LINE_SRQ, 0x0400}, {NI_LINE_IFC, 0x0200},  {NI_LINE_REN, 0x0100},
};
const AreaBit STATUS_BITS[] = {
    {IBSTA_REM, 0x0080}, {IBSTA_LOK, 0x0040}, {IBSTA_LACS, 0x0004}, {IBSTA_TACS, 0x0002}, {IBSTA_SRQI, 0x0400},
};

// The last transfer number given, in the process (under the GPIB lock).
uint32_t gLastTransfer;

void Execute(GpibUnit* g, uint32_t argument) {
  if (argument == 0) {
    if (GpibCommandInProgress(g)) {
      char text[16] = "!";
      strcat(text, GPIB_COMMANDS[g->packet.function].name);
      GpibUnitLine(g, text);
      GPIB_COMMANDS[g->packet.function].Abort(g);
    } else {
      GpibUnitLine(g, "!IDL");
    }
    GpibComplete(g, GPIB_ABORTED);
    return;
  }
  if (GpibCommandInProgress(g)) {
    GpibComplete(g, argument);
    return;
  }
  // What the driver reported before this block is none of its business.
  GpibNewTransfer(g);
  g->blockAddress = argument;
  ReadBlockPacket(argument, &g->packet);
  g->packet.done = 0;
  GpibUnitLine32(g, " BFR=", g->packet.buffer);
  g->eosEnabled = 0;
  g->modeFlags = 0;
  g->talker = g->listener = GPIB_NO_ADDRESS;
  g->spollResponse = static_cast<uint8_t>((g->statusByte & 0xBF) | (g->serviceRequested ? 0x40 : 0));
  uint16_t n = BoardReadWord(FarAdd(g->deviceBlock, GPIB_BLOCK_PARAMETER_COUNT));
  for (uint16_t i = 0; i < n; i++) {
    uint16_t word = BoardReadWord(FarAdd(g->deviceBlock, static_cast<uint16_t>(GPIB_BLOCK_PARAMETERS + 2 * i)));
    if ((word & 0xFF) == 0) break;
    GpibApplyParameter(g, word);
  }
  uint16_t code = g->packet.function;
  if (code >= GPIB_COMMAND_COUNT) {
    GpibUnitLine8(g, ">IFC:", static_cast<uint8_t>(code));
    // The packet's own status is not "in progress" for a block never started.
    GpibComplete(g, GPIB_BAD_COMMAND);
    return;
  }
  char text[16] = ">";
  strcat(text, GPIB_COMMANDS[code].name);
  strcat(text, ":");
  GpibUnitLine32(g, text, g->packet.count);
  g->packet.status = 0;
  GpibComplete(g, GPIB_COMMANDS[code].Run(g));
}

}  // namespace

bool GpibCommandInProgress(const GpibUnit* g) { return g->packet.status == 0; }

void GpibApplyParameter(GpibUnit* g, uint16_t word) {
  uint8_t code = static_cast<uint8_t>(word), value = static_cast<uint8_t>(word >> 8);
  for (const ParameterRow& row : PARAMETERS) {
    if (row.code != code) continue;
    row.Apply(g, value);
    if (row.label && g->logging) BusLogHex8((std::string(row.label) + "=").c_str(), value);
    return;
  }
}

void GpibNewTransfer(GpibUnit* g) { g->transfer = ++gLastTransfer; }

void GpibArm(GpibUnit* g, uint32_t mask) {
  g->armedMask = mask;
  NiNotify(static_cast<int>(g->boardIndex), static_cast<int>(mask), GpibNotifyCallback, GpibArmTag(g));
  // The mask given, not armedMask: a condition already true calls back on the
  // driver's thread at once, and the callback clears armedMask.
  GpibTrace(g, "\r\nibnotify:", static_cast<uint16_t>(mask));
  GpibMustSucceed(g, "ibnotify");
}

void GpibServeRequest(GpibUnit* g, uint16_t code, uint32_t argument) {
  if (g->logCalls) BusLogWrite("\r\n{R}", 5);
  switch (code) {
    case REQUEST_GPIB_INIT:
      GpibReset(g);
      g->wantedMask = g->pendingMask = 0;
      GpibArm(g, 0);
      GpibRefreshStatus(g);
      break;
    case REQUEST_GPIB_REARM:
      if (g->logging) BusLogPrintf("REARMING %08lX\n", static_cast<unsigned long>(g->pendingMask));
      GpibRefreshStatus(g);
      break;
    case REQUEST_GPIB_REFRESH:
      GpibRefreshStatus(g);
      break;
    case REQUEST_GPIB_EXECUTE:
      Execute(g, argument);
      break;
    default:
      break;
  }
  g->pendingMask = GpibAwaited(g, (g->wantedMask & ~gIb.ibsta) | g->pendingMask);
  // A transfer the board has ended whose report has not come yet is asked
  // for again: a driver may hold a report until it is armed anew. A report
  // that comes twice ends its transfer once.
  const bool unheard = g->transferRunning && (gIb.ibsta & IBSTA_CMPL);
  if (g->armedMask != g->pendingMask || unheard) GpibArm(g, g->pendingMask);
}

uint32_t GpibAwaited(const GpibUnit* g, uint32_t mask) {
  mask &= ~IBSTA_CMPL;
  if (g->transferRunning) mask |= g->wantedMask & IBSTA_CMPL;
  // A transfer that waits on SRQ ends at it, even one asserted before the
  // transfer began: left out while true, it would never be reported.
  if (g->transferRunning && (g->modeFlags & 0x02)) mask |= g->wantedMask & IBSTA_SRQI;
  return mask;
}

void GpibComplete(GpibUnit* g, uint32_t code) {
  g->packet.status = static_cast<uint16_t>(code);
  if (g->packet.status == 0) {
    GpibRefreshStatus(g);
    return;
  }
  GpibStop(g);
  NiRsv(static_cast<int>(g->boardIndex), 0);
  GpibTrace8(g, "\r\nibrsv:", 0);
  g->addressing = g->serviceRequested = g->rsv2 = 0;
  g->transferRunning = 0;
  // An abort before the first block has no block to write back.
  if (g->blockAddress) {
    BoardWriteWord(FarAdd(g->deviceBlock, GPIB_BLOCK_ERROR), static_cast<uint16_t>(code >> 16));
    WriteBlockPacket(g->blockAddress, &g->packet);
    GpibDelay(g, DELAY_TDQ);
    PostEvent(g->unit, GPIB_EVENT_DONE, g->blockAddress);
  }
  GpibRefreshStatus(g);
}

uint32_t GpibStatusAreaValue(uint32_t sta, uint16_t lines) {
  const uint16_t asserted = static_cast<uint16_t>((lines >> 8) & lines & 0xFF);
  uint16_t first = 0;
  for (const AreaBit& b : LINE_BITS) {
    if (asserted & b.from) first |= b.to;
  }
  for (const AreaBit& b : STATUS_BITS) {
    if (sta & b.from) first |= b.to;
  }
  uint16_t second = !(sta & IBSTA_CIC) ? 1 : (sta & IBSTA_ATN) ? 2 : 3;
  return first + second * 0x10000u;
}

uint32_t GpibRefreshStatus(GpibUnit* g) {
  const int board = static_cast<int>(g->boardIndex);
  NiWait(board, 0);
  const uint32_t sta = gIb.ibsta;
  GpibTraceStatus(g, "\r\nibwait:");
  GpibMustSucceed(g, "ibwait");
  if (!GpibCommandInProgress(g) || (sta & IBSTA_CMPL)) {
    short lines = 0;
    NiLines(board, &lines);
    GpibTrace(g, "\r\niblines:", static_cast<uint16_t>(lines));
    GpibMustSucceed(g, "iblines");
    g->lines = static_cast<uint16_t>(lines);
  }
  const uint32_t value = GpibStatusAreaValue(sta, g->lines);
  if (value != g->lastStatusArea) {
    if (g->logging) {
      BusLogPrintf("\r\n^ISR:%04X:%02X", static_cast<unsigned>(value & 0xFFFF),
                   static_cast<unsigned>((value >> 16) & 0xFF));
    }
    g->lastStatusArea = value;
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    BoardWriteMemory(g->statusArea, bytes, sizeof bytes);
  }
  return sta;
}

bool GpibStop(GpibUnit* g) {
  NiStop(static_cast<int>(g->boardIndex));
  GpibTraceStatus(g, "\r\nibstop:");
  return (gIb.ibsta & IBSTA_ERR) && gIb.iberr != NI_EABO;
}

void GpibReset(GpibUnit* g) {
  const int board = static_cast<int>(g->boardIndex);
  // A PDP-11 that resets its interface while a read waits on an instrument
  // stops that read here.
  if (GpibStop(g)) GpibDriverFailure(g, GpibErrorText(gIb.iberr), "reset ibstop");
  NiRsv(board, 0);
  GpibTrace8(g, "\r\nibrsv:", 0);
  GpibMustSucceed(g, "reset ibrsv");
  struct ConfigStep {
    int option;
    uint32_t value;
    const char* label;
    const char* call;
  } const steps[] = {
      {IBC_CICPROT, g->cicProtocol, "\r\nibconfig/cicprot:", "reset ibconfig CICPROT"},
      {IBC_PP2, g->pp2, "\r\nibconfig/pp2:", "reset ibconfig PP2"},
      {IBC_IRQ, 1, "\r\nibconfig/irq:", "reset ibconfig IRQ"},
      {IBC_TIMING, g->timing, "\r\nibconfig/timing:", "reset ibconfig TIMING"},
      {IBC_TMO, g->timeout, "\r\nibconfig/tmo:", "reset ibconfig TMO"},
      {IBC_SENDLLO, g->sendLLO, "\r\nibconfig/sendllo:", "reset ibconfig SendLLO"},
      {IBC_PPOLLTIME, g->ppollTime, "\r\nibconfig/ppolltime:", "reset ibconfig PPollTime"},
      {IBC_ENDBITISNORMAL, 0, "\r\nibconfig/endbitisnormal:", "reset ibconfig EndBitIsNormal"},
      {IBC_HSCABLELENGTH, g->cableLength, "\r\nibconfig/hscablelength:", "reset ibconfig HSCableLength"},
      {IBC_AUTOPOLL, g->autoPoll, "\r\nibconfig/autopoll:", "reset ibconfig AUTOPOLL"},
  };
  for (const ConfigStep& s : steps) {
    NiConfig(board, s.option, static_cast<int>(s.value));
    GpibTrace(g, s.label, static_cast<uint16_t>(s.value));
    GpibMustSucceed(g, s.call);
  }
  NiRsc(board, 0);
  GpibTrace(g, "\r\nibrsc:", 0);
  GpibMustSucceed(g, "reset ibrsc");
  g->previousStatus = gIb.ibsta;
  g->packet.status = 1;
  g->stsControl = g->eventMask = 0;
  g->parallelPollResponse = g->ppConfig = g->auxCommand = 0;
  g->shortT1 = g->veryShortT1 = 0;
  g->addressing = g->serviceRequested = g->rsv2 = 0;
  g->transferRunning = 0;
  g->spollResponse = g->statusByte = 0;
}
