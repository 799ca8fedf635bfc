// The byte stream of a character pipe. Plain, it carries the line's bytes
// both ways unchanged. With an escape byte E (the LSRMST option) the host
// sends its output with every E doubled as E 0, and the line's settings as
// records; the client sends data the same way, with line-status and
// modem-status records in the layout of the serial driver's status
// insertion:
//
//   host to client                      client to host
//   E 0          a data byte E          E 0          a data byte E
//   E 2 LCR      line control           E 1 LSR c    c with LSR's errors
//   E 3 MCR      modem control          E 2 LSR      a NUL with LSR's errors
//   E 5 lo hi    baud divisor           E 3 MSR      modem status
//                                       E x          x as data (E dropped)
#pragma once
#include <cstdint>

// Record kinds, the byte after E.
constexpr uint8_t PIPE_RECORD_LITERAL = 0;
constexpr uint8_t PIPE_RECORD_LSR_DATA = 1;  // client to host
constexpr uint8_t PIPE_RECORD_LSR = 2;       // client to host
constexpr uint8_t PIPE_RECORD_LCR = 2;       // host to client
constexpr uint8_t PIPE_RECORD_MSR = 3;       // client to host
constexpr uint8_t PIPE_RECORD_MCR = 3;       // host to client
constexpr uint8_t PIPE_RECORD_DIVISOR = 5;   // host to client

constexpr uint32_t PIPE_RECORD_MAX = 4;  // the longest record: the divisor's

// A record of the host's: E, kind, value (and the value's high byte for the
// divisor). Returns its length.
uint32_t PipeControlRecord(uint8_t escape, uint8_t kind, uint16_t value, uint8_t record[PIPE_RECORD_MAX]);

// The 8250 modem-control register of the PDP-11's modem controls (DTR 1,
// RTS 2).
uint8_t ModemControlRegister(uint16_t modemControl);

// Output with every E doubled, cut into pieces of at most pieceSize bytes
// (at least 2, so a doubled E stays in one piece), each handed to emit in
// order. piece is the caller's buffer of pieceSize bytes.
using PipeEmit = void (*)(void* context, const uint8_t* piece, uint32_t count);
void PipeEscapeOutput(uint8_t escape, const uint8_t* data, uint32_t count, uint8_t* piece, uint32_t pieceSize,
                      PipeEmit emit, void* context);

// Where the client's bytes go: the line's input channel, its modem status,
// and the wait for the PDP-11 to make room.
struct PipeInput {
  void* context;
  // Before each offer: forget earlier room notices.
  void (*ArmRoom)(void* context);
  // Offers bytes as received characters with status 0: the count taken.
  uint32_t (*Write)(void* context, const uint8_t* data, uint32_t count);
  // Offers one character with its status byte: 1 taken, 0 not.
  uint32_t (*PutChar)(void* context, uint8_t character, uint8_t status);
  // The modem status of a client's record.
  void (*ModemStatus)(void* context, uint16_t status);
  // Waits (the READTIME limit) for the PDP-11 to take input after an
  // offer; false when the wait timed out.
  bool (*WaitForRoom)(void* context);
};

// Decoder states, by the bytes seen last.
enum PipeReceiveState : uint8_t {
  PIPE_RX_DATA,        // plain data
  PIPE_RX_ESCAPE,      // after E
  PIPE_RX_MSR,         // after E 3
  PIPE_RX_LSR,         // after E 1
  PIPE_RX_LSR_DATA,    // after E 1 LSR
  PIPE_RX_LSR_ALONE,   // after E 2
};

struct PipeDecoder {
  bool escaped;     // LSRMST given: records are decoded
  uint8_t escape;
  PipeReceiveState state;
  uint8_t lineStatus;  // the LSR of E 1, waiting for its character
  bool timedOut;       // the last wait for input room timed out
};

// A new client's stream begins with plain data.
void PipeDecoderReset(PipeDecoder* decoder);

// Hands one chunk from the client to the input. Whatever the input does not
// take is offered again after each wait for room; when the last wait timed
// out and an offer takes nothing, the rest of the chunk is dropped (and later
// chunks at once, until an offer is taken whole or a wait ends in room).
void PipeReceive(PipeDecoder* decoder, const PipeInput* input, const uint8_t* data, uint32_t count);
