#include "devices/serial/pipestream.h"

#include <cstring>

#include "devices/serial/lineparams.h"

uint32_t PipeControlRecord(uint8_t escape, uint8_t kind, uint16_t value, uint8_t record[PIPE_RECORD_MAX]) {
  record[0] = escape;
  record[1] = kind;
  record[2] = static_cast<uint8_t>(value);
  if (kind != PIPE_RECORD_DIVISOR) return 3;
  record[3] = static_cast<uint8_t>(value >> 8);
  return 4;
}

uint8_t ModemControlRegister(uint16_t modemControl) {
  return static_cast<uint8_t>(((modemControl & MODEM_DTR) ? 1 : 0) |
                              ((modemControl & MODEM_RTS) ? 2 : 0));
}

void PipeEscapeOutput(uint8_t escape, const uint8_t* data, uint32_t count, uint8_t* piece, uint32_t pieceSize,
                      PipeEmit emit, void* context) {
  uint32_t used = 0;
  for (uint32_t i = 0; i < count; i++) {
    uint32_t need = data[i] == escape ? 2 : 1;
    if (used + need > pieceSize) {
      emit(context, piece, used);
      used = 0;
    }
    piece[used++] = data[i];
    if (need == 2) piece[used++] = PIPE_RECORD_LITERAL;
  }
  if (used) emit(context, piece, used);
}

void PipeDecoderReset(PipeDecoder* decoder) {
  decoder->state = PIPE_RX_DATA;
  decoder->lineStatus = 0;
}

namespace {

// One chunk on its way in.
struct Chunk {
  PipeDecoder* d;
  const PipeInput* in;
  const uint8_t* p;
  uint32_t n;

  void Consume(uint32_t count) {
    p += count;
    n -= count;
  }

  // After an offer of `offered` units of which `taken` went in: all taken
  // ends the item; otherwise wait for room, or drop the rest of the chunk
  // when nothing went in after the last wait timed out (a wait that ends in
  // a notice of room, even a stale one, is no reason to drop).
  void Settle(uint32_t offered, uint32_t taken) {
    if (taken == offered) {
      d->state = PIPE_RX_DATA;
      d->timedOut = false;
    } else if (taken == 0 && d->timedOut) {
      n = 0;
      d->state = PIPE_RX_DATA;
    } else {
      d->timedOut = !in->WaitForRoom(in->context);
    }
  }

  // Data bytes up to count; those taken are consumed.
  void OfferData(uint32_t count) {
    uint32_t taken = in->Write(in->context, p, count);
    Consume(taken);
    Settle(count, taken);
  }

  // One character with its status; consumes `consumed` bytes when taken.
  void OfferChar(uint8_t character, uint8_t status, uint32_t consumed) {
    uint32_t taken = in->PutChar(in->context, character, status) ? 1 : 0;
    if (taken) Consume(consumed);
    Settle(1, taken);
  }

  void Step() {
    const uint8_t e = d->escape;
    switch (d->state) {
      case PIPE_RX_DATA: {
        if (p[0] == e) {
          Consume(1);
          d->state = PIPE_RX_ESCAPE;
          return;
        }
        const void* next = memchr(p, e, n);
        OfferData(next ? static_cast<uint32_t>(static_cast<const uint8_t*>(next) - p) : n);
        return;
      }
      case PIPE_RX_ESCAPE:
        switch (p[0]) {
          case PIPE_RECORD_LITERAL: {
            // The literal goes in as data; its 0 is consumed with it.
            uint32_t taken = in->Write(in->context, &e, 1);
            if (taken) Consume(1);
            Settle(1, taken);
            return;
          }
          case PIPE_RECORD_LSR_DATA:
            d->state = PIPE_RX_LSR;
            break;
          case PIPE_RECORD_LSR:
            d->state = PIPE_RX_LSR_ALONE;
            break;
          case PIPE_RECORD_MSR:
            d->state = PIPE_RX_MSR;
            break;
          default:
            d->state = PIPE_RX_DATA;  // E is dropped; the byte is data
            return;
        }
        Consume(1);
        return;
      case PIPE_RX_MSR:
        in->ModemStatus(in->context, ModemStatusOfMsr(p[0]));
        Consume(1);
        d->state = PIPE_RX_DATA;
        return;
      case PIPE_RX_LSR:
        d->lineStatus = p[0];
        Consume(1);
        d->state = PIPE_RX_LSR_DATA;
        return;
      case PIPE_RX_LSR_DATA:
        OfferChar(p[0], ReceiveStatusOfLsr(d->lineStatus), 1);
        return;
      case PIPE_RX_LSR_ALONE:
        OfferChar(0, ReceiveStatusOfLsr(p[0]), 1);
        return;
    }
  }
};

}  // namespace

void PipeReceive(PipeDecoder* decoder, const PipeInput* input, const uint8_t* data, uint32_t count) {
  Chunk chunk = {decoder, input, data, count};
  while (chunk.n > 0) {
    input->ArmRoom(input->context);
    if (decoder->escaped) {
      chunk.Step();
    } else {
      chunk.OfferData(chunk.n);
    }
  }
}
