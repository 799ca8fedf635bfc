// The first commands to the running x86: board revision and clock on PCI
// kinds; J11 clock (kind 1), serial number and temperature on the others.
#include "core/board/boarddriver.h"
#include "core/board/boardmemory.h"
#include "core/bringup/bringupsteps.h"
#include "core/bringup/identity.h"
#include "core/bringup/mailbox.h"
#include "core/clock/clock.h"
#include "core/config/settings.h"
#include "core/hooks.h"
#include "core/log/initmsg.h"

namespace {

constexpr uint16_t TEMPERATURE_ERROR = 0xFFFF;

// A clock in MHz as the x86 takes it: kHz, rounded, cut to 16 bits.
uint16_t ClockKhz(double mhz) { return static_cast<uint16_t>(static_cast<uint32_t>(mhz * 1000.0 + 0.5)); }

}  // namespace

void SendPciBoardCommands() {
  MailboxCommand(MBX_SETBOARDREV, FirmwareRevision(gBoardIdentity.boardType), MBX_DEADLINE_SHORT);
  MailboxCommand(MBX_SETCLOCK, ClockKhz(gClock.x86Crystal), MBX_DEADLINE_SHORT);
  gBoardIdentity.indirectBlock = BoardReadLong(MailboxField(offsetof(X86Mailbox, indirectBlock)));
  SetIndirectAccessBlock(gBoardIdentity.indirectBlock, gSettings.fatalX86Timeout);
}

void SendIsaBoardCommands() {
  uint16_t kind = gBoardIdentity.kind;
  if (kind == BOARD_KIND_DCJ11) MailboxCommand(MBX_SETCLOCK, ClockKhz(gClock.j11Crystal), MBX_DEADLINE_SHORT);

  MailboxCommand(MBX_GETSERIAL, 0, MBX_DEADLINE_SHORT);
  gBoardIdentity.serialNumber = BoardReadLong(MailboxField(offsetof(X86Mailbox, serialNumber)));
  if (gBoardIdentity.serialNumber == 0) {
    char text[MAILBOX_TEXT_SIZE + 1];
    ReadMailboxText(text);
    if (kind != BOARD_KIND_DCJ11) FatalExit("Serial number error: %s\n", text);
    LogInitMessage("Serial number error: %s\n", text);
  } else {
    LogInitMessage("Board serial number = %08lX\n", static_cast<unsigned long>(gBoardIdentity.serialNumber));
  }
  if (kind == BOARD_KIND_DCJ11) return;

  uint16_t temperature = MailboxCommand(MBX_GETTEMPERATURE, 0, MBX_DEADLINE_TEMPERATURE);
  if (temperature == TEMPERATURE_ERROR) {
    char text[MAILBOX_TEXT_SIZE + 1];
    ReadMailboxText(text);
    LogInitMessage("Read temperature error: %s\n", text);
  } else {
    double celsius = static_cast<int16_t>(temperature) / 100.0;
    // 0xF8 is the degree sign of the OEM character set; the message log
    // converts it for display.
    LogInitMessage("Board temp = %0.2f\xF8" "C (%0.2f\xF8" "F)\n", celsius, celsius * 1.8 + 32);
  }
  ApplyCrystalDefaults(kind);
  uint32_t word = ClockSynthWord(&gClock.j11Crystal, gClock.synthReference, gClock.j11Scale);
  SetJ11Clock(word);
  LogInitMessage("J11 Crystal = %6.4f MHz\n", gClock.j11Crystal);
}
