// The notification pass of an NI-488 unit: after the driver's callback,
// under the GPIB lock, the bus state is scanned for the changes the PDP-11
// side enabled with EMK, the command in progress is completed when the
// driver reports CMPL, system control is taken when the board has become
// controller in charge, and the notification is armed again with what is
// still awaited.
#include <cstring>

#include "core/board/packets.h"
#include "core/log/buslog.h"
#include "devices/gpib/gpibcalls.h"
#include "devices/gpib/gpibunit.h"

namespace {

struct EventRow {
  uint32_t bits;
  bool rising;  // else: falling; REM counts either way
  uint16_t eventBits;
};

const EventRow EVENTS[] = {
    {IBSTA_SRQI, true, 0x0001},
    {IBSTA_LACS, true, 0x0012},
    {IBSTA_TACS, true, 0x0024},
    {IBSTA_LACS | IBSTA_TACS, false, 0x0008},
    {IBSTA_CIC, true, 0x0200},
};

void TakeControl(GpibUnit* g) {
  const int board = static_cast<int>(g->boardIndex);
  NiRsc(board, 1);
  GpibTrace(g, "\r\nibrsc:", 1);
  if (gIb.ibsta & IBSTA_ERR) {
    GpibCheckError(g, 12, "ibrsc");
    return;
  }
  NiSic(board);
  GpibTraceStatus(g, "\r\nibsic:");
  if (gIb.ibsta & IBSTA_ERR) {
    GpibCheckError(g, 12, "ibsic");
    return;
  }
  GpibRefreshStatus(g);
}

}  // namespace

uint16_t GpibStatusEvent(uint32_t previous, uint32_t now, uint16_t eventMask) {
  if (!eventMask || previous == now) return 0;
  const uint32_t rose = now & ~previous, fell = previous & ~now;
  uint16_t event = 0;
  for (const EventRow& row : EVENTS) {
    if ((row.rising ? rose : fell) & row.bits) event |= eventMask & row.eventBits;
  }
  if ((rose | fell) & IBSTA_REM) event |= eventMask & 0x0100;
  return event;
}

void* GpibArmTag(const GpibUnit* g) { return reinterpret_cast<void*>(static_cast<uintptr_t>(g->transfer)); }

GpibNotification GpibReport(int ibsta, int iberr, long ibcntl, void* refData) {
  return {static_cast<uint32_t>(ibsta) & 0xFFFF, iberr, static_cast<uint32_t>(ibcntl),
          static_cast<uint32_t>(reinterpret_cast<uintptr_t>(refData))};
}

void GpibNotifyPass(GpibUnit* g, const GpibNotification& notified) {
  if (g->logCalls) BusLogWrite("\r\n{N}", 5);
  // A report ends the command only when the command's transfer runs, the
  // report was armed for that transfer and it says CMPL. Any other CMPL
  // says only that the board is idle: a request for service, or a transfer
  // already answered, stopped or not yet started, ends by no such report.
  // A report armed for an earlier transfer or block is dropped (the fresh
  // status still serves the events), and the transfer's own is awaited.
  bool ended = g->transferRunning && notified.transfer == g->transfer && (notified.ibsta & IBSTA_CMPL);
  uint32_t sta = GpibRefreshStatus(g);
  for (;;) {
    const bool becameCic = (sta & IBSTA_CIC) && !(g->previousStatus & IBSTA_CIC);
    const uint16_t event = GpibStatusEvent(g->previousStatus, sta, g->eventMask);
    if (event) {
      GpibDelay(g, DELAY_TDQ);
      PostEvent(g->unit, GPIB_EVENT_STATUS, event);
      GpibUnitLine16(g, "^EVT:", event);
    }
    if (GpibCommandInProgress(g)) {
      const GpibCommand& command = GPIB_COMMANDS[g->packet.function];
      if ((sta & IBSTA_CMPL) && ended) {
        ended = false;
        g->transferRunning = 0;
        // The completion routine sees the transfer's own error in its
        // status and maps it, and counts the bytes it moved, from the copies.
        uint32_t finished = sta;
        if (notified.ibsta & IBSTA_ERR) {
          gIb = {gIb.ibsta | IBSTA_ERR, notified.iberr, notified.ibcntl};
          finished |= IBSTA_ERR;
        }
        char text[16] = "<";
        strcat(text, command.name);
        strcat(text, ":");
        GpibUnitLine16(g, text, static_cast<uint16_t>(gIb.ibcntl));
        const uint32_t code = command.Completion(g, finished);
        if (g->logging && (sta & IBSTA_END)) BusLogWrite(" end ", 5);
        GpibComplete(g, code);
      } else if ((sta & IBSTA_CMPL) || g->serviceRequested) {
        // An ended transfer whose report this is not waits for its own.
        GpibComplete(g, GPIB_IN_PROGRESS);
      } else if ((g->modeFlags & 0x02) && (sta & IBSTA_SRQI)) {
        GpibUnitLine(g, "<SRQ");
        GpibComplete(g, GPIB_SRQ_WAIT);
      } else {
        GpibComplete(g, GPIB_IN_PROGRESS);
      }
      if (becameCic) TakeControl(g);
    } else if (becameCic) {
      TakeControl(g);
    } else {
      GpibRefreshStatus(g);
    }
    g->previousStatus = sta;
    if (!((gIb.ibsta ^ sta) & g->wantedMask)) break;
    // ERR of the last call (a refused take-control step) is no transfer's.
    sta = gIb.ibsta & ~IBSTA_ERR;
  }
  g->pendingMask = GpibAwaited(g, g->wantedMask & ~gIb.ibsta);
  if (g->armedMask != g->pendingMask) GpibArm(g, g->pendingMask);
}
