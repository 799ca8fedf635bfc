/*
 * Prepares J11 memory through the x86's mailbox and direct board access. The x86 gets the board
 * type and, with a log file set, the logging values; then memory is sized, tested, cleared and
 * loaded. The image must come last, because each earlier memory step overwrites contents.
 */
#include "core/bringup/j11memory.h"

#include "core/board/boardmemory.h"
#include "core/board/memoryfiles.h"
#include "core/bringup/identity.h"
#include "core/bringup/mailbox.h"
#include "core/bringup/memorytest.h"
#include "core/config/settings.h"
#include "core/log/initmsg.h"
#include "core/util/filesearch.h"
#include "core/util/memory.h"

void SetUpJ11Memory() {
  MailboxCommand(MBX_SETBOARDTYPE, gBoardIdentity.kind, MBX_DEADLINE_SHORT);
  if (gSettings.logFile) {
    // MailboxCommand carries one parameter, so the second value has to be in place before the
    // command is sent.
    BoardWriteWord(MailboxField(offsetof(X86Mailbox, heartbeat)), static_cast<uint16_t>(gSettings.logBuffers));
    MailboxCommand(MBX_SETLOGGING, static_cast<uint16_t>(gSettings.logBusConfig), MBX_DEADLINE_SHORT);
  }

  LogInitMessage("Sizing J11 memory\n");
  uint16_t size = SizeBoardMemory(J11_MEMORY_BASE, J11_MEMORY_LIMIT_KB);
  gBoardIdentity.j11MemoryKb = size;
  LogInitMessage("Testing J11 memory\n");
  TestBoardMemory(J11_MEMORY_BASE, size);
  // The size is in KB and a word is two bytes, so 4096 KB shows as 2048KW.
  LogInitMessage("Clearing J11 memory (%dKW)\n", size / 2);
  ClearBoardMemory(J11_MEMORY_BASE, size);

  char* image = FindFileAlloc(gSettings.j11File ? gSettings.j11File : "");
  LogInitMessage("J11 memory image file: %s\n", image);
  LoadBoardMemory(image, J11_MEMORY_BASE, 0, false, true, false);
  FreeMemory(image);
}
