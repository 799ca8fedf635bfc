/*
 * Moves the last read's bytes into the input channel, directly or, when the port inserts status
 * records, through a state machine that takes the records out. The decoding state lives in the
 * receiver, so a record may be cut anywhere by the end of a read or by a full channel. What has
 * been handled is counted in processed, and a later call resumes there. With overrun handling one
 * byte can stay behind in the receiver until ComReceiveRelease offers it or later data replaces
 * it.
 */
#include "devices/serial/comreceive.h"

#include <cstring>

#include "devices/serial/lineparams.h"

namespace {

// Record kinds, the byte after 254.
constexpr uint8_t KIND_LITERAL = 0, KIND_LSR_DATA = 1, KIND_LSR = 2, KIND_MSR = 3;

// Data bytes into the channel: *taken the bytes consumed (with overrun
// handling all of them, some of which may be lost); true when blocked.
bool Deliver(ComReceiver* r, const ComInput* in, const uint8_t* p, uint32_t n, uint32_t* taken) {
  bool blocked;
  uint32_t free = r->overrun && n > 0 ? in->FreeSpace(in->context) : 0;
  // A byte still held forces this path even when all n fit: the new last byte replaces it and
  // carries the flag, so the loss still shows.
  if (r->overrun && n > 0 && (r->held || free < n)) {
    // Overrun: the last byte is kept with the flag, the ones before it that
    // do not fit are lost.
    r->held = free == 0;
    r->heldByte = p[n - 1];
    *taken = n;
    if (free == 0) {
      blocked = true;  // the byte waits for the PDP-11 to take input
    } else {
      // One place is kept for the flagged byte. With free 4 and n 10, bytes 0 to 2 are written,
      // byte 9 follows flagged, and 3 to 8 are lost.
      uint32_t first = (free - 1 < n - 1) ? free - 1 : n - 1, written = 0, put = 0;
      in->Write(in->context, p, first, &written);
      blocked = in->PutChar(in->context, r->heldByte, RECEIVE_STATUS_OVERRUN, &put);
    }
  } else {
    *taken = 0;
    blocked = in->Write(in->context, p, n, taken);
  }
  return blocked;
}

}  // namespace

bool ComReceiveProcess(ComReceiver* r, const ComInput* in) {
  bool blocked = false;
  while (!blocked && r->processed < r->bytesRead) {
    const uint8_t* p = r->buffer + r->processed;
    uint32_t n = r->bytesRead - r->processed, taken = 0;
    if (!r->statuses) {
      // Taking nothing must count as blocked, or the loop would spin on the same byte.
      blocked = Deliver(r, in, p, n, &taken) || taken == 0;
      in->Received(in->context, p, taken, false);
      r->processed += taken;
      continue;
    }
    switch (r->escapeState) {
      case COM_RX_DATA: {
        if (p[0] == COM_ESCAPE) {
          r->escapeState = COM_RX_ESCAPE;
          r->processed++;
          break;
        }
        const void* next = memchr(p, COM_ESCAPE, n);
        // p[0] is not 254 here, so the run has at least one byte.
        uint32_t count = next ? static_cast<uint32_t>(static_cast<const uint8_t*>(next) - p) : n;
        blocked = Deliver(r, in, p, count, &taken) || taken == 0;
        in->Received(in->context, p, taken, false);
        r->processed += taken;
        break;
      }
      case COM_RX_ESCAPE:
        r->processed++;
        switch (p[0]) {
          case KIND_LITERAL: {
            blocked = Deliver(r, in, &COM_ESCAPE, 1, &taken);
            if (taken) {
              in->Received(in->context, &COM_ESCAPE, 1, true);
              r->escapeState = COM_RX_DATA;
            } else {
              in->Received(in->context, &COM_ESCAPE, 0, false);
              // escapeState stays, so the next call reads this kind byte again.
              r->processed--;  // the record waits whole for room
              blocked = true;
            }
            break;
          }
          case KIND_LSR_DATA:
            r->escapeState = COM_RX_LSR;
            break;
          case KIND_LSR:
            r->escapeState = COM_RX_LSR_ALONE;
            break;
          case KIND_MSR:
            r->escapeState = COM_RX_MSR;
            break;
          default:
            r->escapeState = COM_RX_DATA;  // both bytes are dropped
            break;
        }
        break;
      case COM_RX_MSR: {
        uint16_t status = ModemStatusOfMsr(p[0]);
        if (r->modemPolling) {
          // RI is the poll's: the driver reports only its trailing edge.
          status = static_cast<uint16_t>((status & ~MODEM_RI) | (r->lastModem & MODEM_RI));
          // Polling reports only changes; without it each record is reported.
          if (status != r->lastModem) {
            in->ModemStatus(in->context, status);
            r->lastModem = status;
          }
        } else {
          in->ModemStatus(in->context, status);
        }
        r->escapeState = COM_RX_DATA;
        r->processed++;
        break;
      }
      case COM_RX_LSR:
        r->savedLSR = p[0];
        r->escapeState = COM_RX_LSR_DATA;
        r->processed++;
        break;
      case COM_RX_LSR_DATA:
      case COM_RX_LSR_ALONE: {
        // A record without data puts in character 0 to carry its status. When refused, state and
        // position stay, and the next call retries.
        bool alone = r->escapeState == COM_RX_LSR_ALONE;
        uint8_t character = alone ? 0 : p[0];
        uint8_t status = ReceiveStatusOfLsr(alone ? p[0] : r->savedLSR);
        blocked = in->PutChar(in->context, character, status, &taken);
        if (taken) {
          r->escapeState = COM_RX_DATA;
          r->processed++;
        } else {
          blocked = true;
        }
        break;
      }
    }
  }
  return r->overrun || (!blocked && r->processed == r->bytesRead);
}

void ComReceiveRelease(ComReceiver* r, const ComInput* in) {
  if (!r->held) return;
  // The byte is offered once, whatever the answer, so room must have been made before.
  r->held = 0;
  uint32_t taken = 0;
  in->PutChar(in->context, r->heldByte, RECEIVE_STATUS_OVERRUN, &taken);
}

void ComReceiveReset(ComReceiver* r) {
  r->held = 0;
  // With nothing left unhandled, ComReceiveProcess returns true at once.
  r->processed = r->bytesRead;
}
