// A serial line's parameter word as the serial driver, the pipe's line
// control record and the bus log see it; the 8250's status and modem bits
// as the channels carry them.
#include <gtest/gtest.h>

#include <string>

#include "devices/serial/lineparams.h"

namespace {

TEST(LineParameters, OneWordInEveryForm) {
  struct Case {
    uint16_t word;
    uint8_t lcr;           // with no break before
    uint8_t stop, parity, length;  // the serial driver's record
    const char* log;
  } cases[] = {
      {0x0138, 0x0B, 0, 1, 8, "18O"},  // 8 data bits, odd, one stop bit
      {0x0240, 0x2F, 2, 3, 8, "28M"},  // data field 0 means 8; mark; two stop bits
      {0x0127, 0x1A, 0, 2, 7, "17E"},  // 7 data bits, even, one stop bit
      {0x0156, 0x39, 0, 4, 6, "16S"},  // 6 data bits, space
      {0x0005, 0x04, 2, 0, 5, "25N"},  // stop field 0 means two
      {0x0F6F, 0x07, 2, 0, 8, "28N"},  // data 15, parity 6 and stop 15: 8, none, two
      {0x0109, 0x03, 0, 0, 8, "18N"},  // data 9 means 8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "word 0x" << std::hex << c.word);
    LineParameters p = DecodeLineParameters(c.word);
    EXPECT_EQ(LineControlRegister(p, 0), c.lcr);
    EXPECT_EQ(LineControlRegister(p, 0xFF), c.lcr | LCR_BREAK) << "the break bit is kept, nothing else";
    SerialLineControl s = SerialLineControlOf(p);
    EXPECT_EQ(s.stopBits, c.stop);
    EXPECT_EQ(s.parity, c.parity);
    EXPECT_EQ(s.wordLength, c.length);
    char log[3];
    LineControlLogText(p, log);
    EXPECT_EQ(std::string(log, 3), c.log);
  }
}

TEST(LineParameters, DivisorOfTheSpeed) {
  struct Case {
    uint32_t baud;
    uint16_t divisor;
  } cases[] = {{9600, 12}, {115200, 1}, {110, 1047}, {50, 2304}, {1, 0xC200}, {230400, 0}, {0, 0}};
  for (const Case& c : cases) EXPECT_EQ(BaudDivisor(c.baud), c.divisor) << c.baud << " baud";
}

TEST(LineParameters, StatusAndModemBitsOfThe8250) {
  EXPECT_EQ(ReceiveStatusOfLsr(0x02), 0x40);  // overrun
  EXPECT_EQ(ReceiveStatusOfLsr(0x04), 0x10);  // parity
  EXPECT_EQ(ReceiveStatusOfLsr(0x08), 0x20);  // framing
  EXPECT_EQ(ReceiveStatusOfLsr(0x10), 0x08);  // break
  EXPECT_EQ(ReceiveStatusOfLsr(0xE1), 0x00) << "data ready and the transmitter bits are no errors";
  EXPECT_EQ(ModemStatusOfMsr(0x10), MODEM_CTS);
  EXPECT_EQ(ModemStatusOfMsr(0x20), MODEM_DSR);
  EXPECT_EQ(ModemStatusOfMsr(0x40), MODEM_RI);
  EXPECT_EQ(ModemStatusOfMsr(0x80), MODEM_DCD);
  EXPECT_EQ(ModemStatusOfMsr(0x0F), 0) << "the change bits are not states";
}

}  // namespace
