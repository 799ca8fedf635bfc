// What a host serial port delivered, on its way into the line's input
// channel: the serial driver's status records (escape byte 254, in its
// line-status and modem-status insertion layout) become per-byte status
// flags and modem status, and a full input channel either holds reception
// back or, with overrun handling, loses bytes and flags the last one kept.
#pragma once
#include <cstdint>

constexpr uint8_t COM_ESCAPE = 254;
constexpr uint8_t RECEIVE_STATUS_OVERRUN = 0x40;

// The line's input channel and modem status as the receiver sees them.
struct ComInput {
  void* context;
  uint32_t (*FreeSpace)(void* context);
  // Bytes with status 0 / one character with its status: *taken the count
  // accepted; true when the channel was full.
  bool (*Write)(void* context, const uint8_t* data, uint32_t count, uint32_t* taken);
  bool (*PutChar)(void* context, uint8_t character, uint8_t status, uint32_t* taken);
  // A new modem status: into the input header and reported to the board.
  void (*ModemStatus)(void* context, uint16_t status);
  // Bytes taken from the port (for the bus log), on every offer to the
  // input: count 0 when the channel took none; escapeLiteral: the single
  // byte 254 of an E 0 record.
  void (*Received)(void* context, const uint8_t* data, uint32_t count, bool escapeLiteral);
};

enum ComReceiveState : uint32_t {
  COM_RX_DATA,       // plain data
  COM_RX_ESCAPE,     // after 254
  COM_RX_MSR,        // after 254 3
  COM_RX_LSR,        // after 254 1
  COM_RX_LSR_DATA,   // after 254 1 LSR
  COM_RX_LSR_ALONE,  // after 254 2
};

// The receive side of a line. Touched by the receive thread only.
struct ComReceiver {
  uint32_t statuses;      // the port inserts status records
  uint32_t overrun;       // overrun handling
  uint32_t modemPolling;  // modem status is polled too (RI comes from the poll)
  uint16_t lastModem;     // the modem status last reported
  uint32_t escapeState;   // ComReceiveState
  uint8_t savedLSR;       // the LSR of a 254 1 record, waiting for its byte
  uint32_t held;          // a byte waits to go in with the overrun flag
  uint8_t heldByte;
  const uint8_t* buffer;  // the last read's bytes
  uint32_t bytesRead;
  uint32_t processed;     // of them, handled
};

// Hands the unhandled bytes of the last read to the input. True when the
// next read may start: at once with overrun handling, otherwise once every
// byte went in (a full channel holds the rest until the PDP-11 takes input).
bool ComReceiveProcess(ComReceiver* receiver, const ComInput* input);

// The PDP-11 took input: a held byte goes in with the overrun flag.
void ComReceiveRelease(ComReceiver* receiver, const ComInput* input);

// Bus reset: the unhandled bytes and a held byte are dropped.
void ComReceiveReset(ComReceiver* receiver);
