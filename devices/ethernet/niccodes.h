// Control codes and completion statuses of the two card drivers, and the
// pure mappings of the card layers that depend on nothing else.
#pragma once
#include <cstdint>

// ethport (3C90x), all buffered, on the control handle.
constexpr uint32_t NIC90X_RXENABLE = 0x222000;
constexpr uint32_t NIC90X_RXDISABLE = 0x222004;
constexpr uint32_t NIC90X_RXPURGE = 0x222008;
constexpr uint32_t NIC90X_SETLOOPBACK = 0x22200C;     // u16 in
constexpr uint32_t NIC90X_SETADDRESS = 0x222010;      // 6 bytes in
constexpr uint32_t NIC90X_ADDMULTICAST = 0x222014;    // 6 bytes in
constexpr uint32_t NIC90X_REMOVEMULTICAST = 0x222018;
constexpr uint32_t NIC90X_CLEARMULTICAST = 0x22201C;
constexpr uint32_t NIC90X_SETRXMODE = 0x222020;       // u16 in
constexpr uint32_t NIC90X_CARDINIT = 0x222024;        // 28 bytes in and out
constexpr uint32_t NIC90X_CARDRELEASE = 0x222028;
// Not control codes: the names a read and a write go by in messages.
constexpr uint32_t NIC90X_RXFRAME = 0x222031;
constexpr uint32_t NIC90X_TXFRAME = 0x222036;

// The 3C509 driver, all buffered; RXFRAME on the receive handle, TXFRAME
// on the transmit handle, the rest on the control handle.
constexpr uint32_t NIC509_DOCOMMAND = 0x222000;       // u16 card command word
constexpr uint32_t NIC509_RXPURGE = 0x222004;
constexpr uint32_t NIC509_SETLOOPBACK = 0x222008;     // u16: 0, 0x1000, 0x2000 or 0x4000
constexpr uint32_t NIC509_SETADDRESS = 0x22200C;      // 6 bytes
constexpr uint32_t NIC509_ADDMULTICAST = 0x222010;    // 6 bytes
constexpr uint32_t NIC509_REMOVEMULTICAST = 0x222014; // 6 bytes
constexpr uint32_t NIC509_CLEARMULTICAST = 0x222018;
constexpr uint32_t NIC509_SETRXMODE = 0x22201C;       // u16: 0x8000 all multicast, 7 or 15
constexpr uint32_t NIC509_RXFRAME = 0x222020;         // out: a 1524-byte FrameBuffer
constexpr uint32_t NIC509_TXFRAME = 0x222024;         // in: the frame; out: i32 result
constexpr uint32_t NIC509_CARDINIT = 0x222028;        // 122 bytes in and out
constexpr uint32_t NIC509_CARDRELEASE = 0x22202C;

// 3C509 card commands sent through DOCOMMAND.
constexpr uint16_t NIC509_COMMAND_RX_ENABLE = 0x2000;
constexpr uint16_t NIC509_COMMAND_RX_DISABLE = 0x1800;

// Receive mode word: all multicast.
constexpr uint16_t NIC_RXMODE_ALL_MULTICAST = 0x8000;

// Win32 error of an ADDMULTICAST refused because the driver's list is full.
constexpr uint32_t NIC_ERROR_LIST_FULL = 87;

// ethport's completion statuses of reads and writes as Windows passes them
// on. The driver's success carries the customer bit, which Wine reports as
// a failure with that value as the last error.
constexpr uint32_t NIC_DRIVER_STATUS_BIT = 0x20000000;
constexpr uint32_t NIC_DRIVER_SUCCESS = 0x20220000;
constexpr uint32_t NIC_DRIVER_TX_OTHER = 0xE0221000;
constexpr uint32_t NIC_DRIVER_TX_TIMEOUT = 0xE0221001;
constexpr uint32_t NIC_DRIVER_TX_ERROR = 0xE0221002;
constexpr uint32_t NIC_DRIVER_TX_DMA = 0xE0221003;

// Receive status bits of the 3C90x layer's slots (the driver status AND
// 0x0FBF), and the bit that says frames were lost before this one.
constexpr uint16_t NIC90X_RX_STATUS_MASK = 0x0FBF;
constexpr uint16_t NIC90X_RX_OVERRUN = 0x0001;
constexpr uint16_t NIC90X_RX_RUNT = 0x0002;
constexpr uint16_t NIC90X_RX_ALIGNMENT = 0x0004;
constexpr uint16_t NIC90X_RX_CRC = 0x0008;
constexpr uint16_t NIC90X_RX_OVERSIZE = 0x0010;
constexpr uint16_t NIC90X_RX_LENGTH_ERROR = 0x0020;
constexpr uint32_t NIC90X_RX_LOST = 0x0100;

// 3C509 receive status: the error bit and the error code in bits 13-11.
constexpr uint16_t NIC509_RX_ERROR = 0x4000;
constexpr uint16_t NIC509_RX_CODE_MASK = 0x3800;
constexpr uint16_t NIC509_RX_OVERRUN = 0x0000;
constexpr uint16_t NIC509_RX_OVERSIZE = 0x0800;
constexpr uint16_t NIC509_RX_RUNT = 0x1800;
constexpr uint16_t NIC509_RX_ALIGNMENT = 0x2000;
constexpr uint16_t NIC509_RX_CRC = 0x2800;

// Names of the codes in the layers' fatal messages ("Unknown" for others).
const char* Nic90xFunctionName(uint32_t code);
const char* Nic509FunctionName(uint32_t code);

// True for a transfer that completed well: no error, or the driver's own
// success status.
inline bool NicDriverSucceeded(uint32_t error) { return error == 0 || error == NIC_DRIVER_SUCCESS; }

// Result of a 3C90x send from the transfer's error (0 when it succeeded).
int32_t Nic90xTxResult(uint32_t error);

// A slot's result for a taker, from its status and the result so far
// (0 or NIC_ERR_TRUNCATED).
int32_t Nic90xSlotResult(uint16_t status, int32_t result);
int32_t Nic509SlotResult(uint16_t status, int32_t result);

// What the 3C90x receive thread does with a finished read.
enum NicReadAction : uint8_t {
  NIC_READ_FRAME,  // the slot holds a frame (status and lost flag below)
  NIC_READ_DROP,   // a frame the driver flags with a length error: counted and dropped
  NIC_READ_RETRY,  // not a driver status: read into the same slot again after a pause
};
struct NicReadOutcome {
  NicReadAction action;
  uint16_t status;
  uint32_t lost;
};
NicReadOutcome Nic90xReadOutcome(uint32_t error);

// Reads that fail without a driver status are retried after a pause that
// grows with each failure in a row; the receive thread runs at time-critical
// priority and must not spin. After NIC_READ_FAILURE_LIMIT failures in a row
// the card is taken as gone and the program ends.
constexpr uint32_t NIC_READ_FAILURE_LIMIT = 16;
uint32_t NicReadBackoffMs(uint32_t failures);
