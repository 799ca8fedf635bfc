/*
 * Translates line settings and status bits between the layouts used by the setup word, the 8250
 * registers, the serial driver and the log. A decoded LineParameters is the common form from which
 * the others are built. Its parity value directly indexes the parity table, so the enum and the
 * rows must change together.
 */
#include "devices/serial/lineparams.h"

namespace {

struct ParityRow {
  uint16_t field;  // the word's bits 4-7
  LineParity parity;
  uint8_t lcrBits;  // 8250 bits 3-5
  uint8_t driverCode;
  char logChar;
};

// Rows in LineParity order; the first is the value of any other field.
constexpr ParityRow PARITIES[] = {
    {0x00, LINE_PARITY_NONE, 0x00, 0, 'N'}, {0x30, LINE_PARITY_ODD, 0x08, 1, 'O'},  {0x20, LINE_PARITY_EVEN, 0x18, 2, 'E'},
    {0x40, LINE_PARITY_MARK, 0x28, 3, 'M'}, {0x50, LINE_PARITY_SPACE, 0x38, 4, 'S'},
};

}  // namespace

// Fields out of range fall back to 8 data bits, no parity and 2 stop bits. 0x0137 gives 7 data
// bits, odd parity, 1 stop bit.
LineParameters DecodeLineParameters(uint16_t word) {
  LineParameters p = {8, LINE_PARITY_NONE, 2};
  uint8_t data = word & 0x0F;
  if (data >= 5 && data <= 7) p.dataBits = data;
  for (const ParityRow& row : PARITIES) {
    if (row.field != 0 && (word & 0xF0) == row.field) p.parity = row.parity;
  }
  if (((word >> 8) & 0x0F) == 1) p.stopBits = 1;
  return p;
}

// Needs dataBits of 5 to 8. Only the break bit survives from previous; 7 bits, odd, 1 stop gives
// 0x0A.
uint8_t LineControlRegister(const LineParameters& p, uint8_t previous) {
  uint8_t lcr = static_cast<uint8_t>(p.dataBits - 5);
  if (p.stopBits != 1) lcr |= 0x04;
  lcr |= PARITIES[p.parity].lcrBits;
  return static_cast<uint8_t>(lcr | (previous & LCR_BREAK));
}

// Rounds down: 9600 gives 12.
uint16_t BaudDivisor(uint32_t baud) { return baud ? static_cast<uint16_t>(115200u / baud) : 0; }

SerialLineControl SerialLineControlOf(const LineParameters& p) {
  return {static_cast<uint8_t>(p.stopBits == 1 ? 0 : 2), PARITIES[p.parity].driverCode, p.dataBits};
}

// Writes no terminating zero.
void LineControlLogText(const LineParameters& p, char text[3]) {
  text[0] = static_cast<char>('0' + p.stopBits);
  text[1] = static_cast<char>('0' + p.dataBits);
  text[2] = PARITIES[p.parity].logChar;
}

uint16_t ModemStatusOfMsr(uint8_t msr) {
  uint16_t status = 0;
  if (msr & 0x10) status |= MODEM_CTS;
  if (msr & 0x20) status |= MODEM_DSR;
  if (msr & 0x80) status |= MODEM_DCD;
  if (msr & 0x40) status |= MODEM_RI;
  return status;
}

// 0x40 equals RECEIVE_STATUS_OVERRUN, so losses in the port and in the channel look alike.
uint8_t ReceiveStatusOfLsr(uint8_t lsr) {
  uint8_t status = 0;
  if (lsr & 0x02) status |= 0x40;
  if (lsr & 0x04) status |= 0x10;
  if (lsr & 0x08) status |= 0x20;
  if (lsr & 0x10) status |= 0x08;
  return status;
}
