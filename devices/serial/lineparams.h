// The settings of a serial line as the PDP-11's firmware hands them over,
// and their forms on the host's side: the line parameter word of the output
// channel's header, the 8250/16550 registers that escape-coded pipe clients
// and the system's serial driver speak, and the channels' status and modem
// bits.
#pragma once
#include <cstdint>

#include "core/board/x86records.h"

// Parity as the line parameter word's field names it.
enum LineParity : uint8_t { LINE_PARITY_NONE, LINE_PARITY_ODD, LINE_PARITY_EVEN, LINE_PARITY_MARK, LINE_PARITY_SPACE };

struct LineParameters {
  uint8_t dataBits;  // 5 to 8
  LineParity parity;
  uint8_t stopBits;  // 1 or 2
};

// The line parameter word (output channel header offset 14): bits 0-3 the
// data bits (5, 6 or 7; anything else 8), bits 4-7 the parity (2 even,
// 3 odd, 4 mark, 5 space; anything else none), bits 8-11 the stop bits
// (1 one; anything else two).
LineParameters DecodeLineParameters(uint16_t word);

// The 8250 line-control register of the parameters; bit 0x40 (break) is
// taken from the previous register.
constexpr uint8_t LCR_BREAK = 0x40;
uint8_t LineControlRegister(const LineParameters& p, uint8_t previous);

// The 8250 divisor of a speed: 115200 / baud, its low 16 bits (0 for 0).
uint16_t BaudDivisor(uint32_t baud);

// The system serial driver's line control record (IOCTL_SERIAL_SET_LINE_CONTROL):
// stop bits 0 one, 2 two; parity 0 none, 1 odd, 2 even, 3 mark, 4 space.
struct SerialLineControl {
  uint8_t stopBits;
  uint8_t parity;
  uint8_t wordLength;
};
SerialLineControl SerialLineControlOf(const LineParameters& p);

// The three characters of the line-control log record: stop bits "1" or
// "2", data bits "5" to "8", parity "N", "O", "E", "M" or "S".
void LineControlLogText(const LineParameters& p, char text[3]);

// An 8250 modem-status register (CTS 0x10, DSR 0x20, RI 0x40, DCD 0x80) as
// the channel's modem status (MODEM_CTS, MODEM_DSR, MODEM_DCD, MODEM_RI of
// the input header's modem word; LINE_STATUS carries the same).
uint16_t ModemStatusOfMsr(uint8_t msr);

// An 8250 line-status register's errors as a received character's status
// byte: overrun 0x02 -> 0x40, parity 0x04 -> 0x10, framing 0x08 -> 0x20,
// break 0x10 -> 0x08; the other bits are dropped.
uint8_t ReceiveStatusOfLsr(uint8_t lsr);
