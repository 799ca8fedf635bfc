/*
 * Opens the configured board and copies what the driver reports into gBoardIdentity, the start-up
 * log and the configuration code. A board that does not open or does not identify itself ends the
 * program before anything is recorded. The crystal defaults are applied last.
 */
#include <cstdint>

#include "core/board/boarddriver.h"
#include "core/bringup/identity.h"
#include "core/clock/clock.h"
#include "core/config/settings.h"
#include "core/hooks.h"
#include "core/log/initmsg.h"
#include "core/log/syserror.h"

// The two memory sizes start at their limits and hold these until the sizing steps replace them.
BoardIdentity gBoardIdentity = {0, 0, 0, 0, 0, 0, X86_MEMORY_LIMIT_KB, J11_MEMORY_LIMIT_KB, 0, 0};

void IdentifyBoard() {
  const char* name = gSettings.boardName ? gSettings.boardName : "";
  LogInitMessage("Opening device %s\n", name);
  if (OpenBoard(name) == INVALID_HANDLE_VALUE) {
    // Read straight after the failed open, before another system call can replace the error code.
    uint32_t error = GetLastError();
    char text[512];
    FatalExit("Unable to open device %s:\n%s", name, SystemErrorReason(error, text, sizeof text));
  }
  BoardInfo info;
  if (!GetBoardInfo(&info)) FatalExit("Device is not an Corvan board: %s", name);

  BoardIdentity& board = gBoardIdentity;
  board.kind = info.kind;
  board.ioAddress = info.ioAddress;
  board.interrupt = info.interrupt;
  board.umrAddress = info.umrAddress;
  board.boardType = info.boardType;
  ConfigSetBoardIdentity(info.kind, FirmwareRevision(info.boardType), info.ioAddress, info.interrupt,
                         info.umrAddress);

  // The refused kind takes this branch too, so its bus, slot and serial number are logged before
  // the program ends. A boardType of 0x00020015 shows as hardware type 2 and firmware revision 21.
  if (IsPciBoardKind(info.kind) || info.kind == BOARD_KIND_PCI_NO_EEPROM) {
    board.serialNumber = info.serialNumber;
    LogInitMessage("    PCI Bus = %u\n", info.umrAddress);
    LogInitMessage("    PCI Slot = %u\n", info.ioAddress);
    LogInitMessage("    Interrupt = %u\n", info.interrupt);
    LogInitMessage("    Hardware Type = %u\n", HardwareType(info.boardType));
    LogInitMessage("    Firmware Rev. = %u\n", FirmwareRevision(info.boardType));
    LogInitMessage("    Serial number = %08lX\n", static_cast<unsigned long>(info.serialNumber));
    if (info.kind == BOARD_KIND_PCI_NO_EEPROM) FatalExit("Specified board has uninitialized EEPROM: %s", name);
  } else {
    LogInitMessage("    I/O Address = %04X\n", info.ioAddress);
    LogInitMessage("    Umr Address = %04X\n", info.umrAddress);
    LogInitMessage("    Interrupt = %u\n", info.interrupt);
    LogInitMessage("    Type = %08lX\n", static_cast<unsigned long>(info.boardType));
  }
  ApplyCrystalDefaults(0);
}
