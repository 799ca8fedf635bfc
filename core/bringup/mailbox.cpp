/*
 * Carries out single command exchanges with the x86 and fetches its texts. All field addresses are
 * computed from gBoardIdentity.mailbox, so that address has to be stored before any call here.
 */
#include "core/bringup/mailbox.h"

#include "core/board/boardmemory.h"
#include "core/bringup/identity.h"
#include "core/hooks.h"
#include "core/util/timing.h"

namespace {

constexpr uint32_t POLL_SPIN_MS = 50;

}  // namespace

FarPointer MailboxField(size_t offset) { return FarAdd(gBoardIdentity.mailbox, static_cast<uint16_t>(offset)); }

uint16_t MailboxCommand(uint16_t command, uint16_t parameter, uint32_t deadlineMs) {
  BoardWriteWord(MailboxField(offsetof(X86Mailbox, parameter)), parameter);
  // Written after the parameter, since the x86 may act as soon as it sees the command.
  BoardWriteWord(MailboxField(offsetof(X86Mailbox, command)), command);
  uint32_t start = ElapsedMs();
  while (BoardReadWord(MailboxField(offsetof(X86Mailbox, command))) != MBX_READY) {
    if (TimeoutExpired(start, deadlineMs)) FatalExit("Timeout waiting for X86 ready");
    // Start-up is single-threaded: spinning costs nobody a wait.
    uint32_t spin = ElapsedMs();
    // Limits the board reads to about one every 50 ms.
    while (!HasElapsed(spin, POLL_SPIN_MS)) {
    }
  }
  return BoardReadWord(MailboxField(offsetof(X86Mailbox, parameter)));
}

void ReadMailboxText(char* out) {
  BoardAddress text = BoardReadFarPointer(MailboxField(offsetof(X86Mailbox, errorText)));
  if (!BoardReadMemory(text, out, MAILBOX_TEXT_SIZE)) out[0] = 0;
  out[MAILBOX_TEXT_SIZE] = 0;
}
