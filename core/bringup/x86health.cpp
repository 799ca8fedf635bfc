/*
 * Decides from two mailbox words, the state and the heartbeat, whether the x86 still works.
 * X86Failed is polled, keeps the last two heartbeat samples in gHealth and latches a failure;
 * GetX86ErrorText explains it from the same samples and releases the latch.
 */
#include "core/bringup/x86health.h"

#include <cstdio>
#include <cstring>

#include "core/board/boardmemory.h"
#include "core/bringup/mailbox.h"
#include "core/config/settings.h"
#include "core/util/timing.h"

namespace {

struct Health {
  bool failed = false;
  bool sampled = false;  // a first sample was taken
  uint32_t lastSample = 0;
  uint16_t previous = 0;
  // Differs from previous, so before any sample the text is "No X86 errors detected".
  uint16_t current = 0xFFFF;
};
Health gHealth;

uint16_t MailboxState() { return BoardReadWord(MailboxField(offsetof(X86Mailbox, command))); }

}  // namespace

bool X86Failed() {
  if (gHealth.failed) return true;
  if (MailboxState() == MBX_ERROR) {
    gHealth.failed = true;
    return true;
  }
  // An error report is seen on every poll, the heartbeat only once per timeout period.
  if (!HasElapsed(gHealth.lastSample, gSettings.fatalX86Timeout)) return false;
  gHealth.lastSample = ElapsedMs();
  gHealth.previous = gHealth.current;
  // In debug mode the sample is made up as previous plus one, so the two can never be equal.
  gHealth.current = DebugMode() ? static_cast<uint16_t>(gHealth.previous + 1)
                                : BoardReadWord(MailboxField(offsetof(X86Mailbox, heartbeat)));
  // The first sample only sets the base: a heartbeat that happens to stand
  // at the starting value is no stopped heartbeat.
  if (!gHealth.sampled) {
    gHealth.sampled = true;
    return false;
  }
  if (gHealth.previous == gHealth.current) {
    gHealth.failed = true;
    return true;
  }
  return false;
}

void GetX86ErrorText(char* buffer) {
  if (MailboxState() == MBX_ERROR) {
    char text[MAILBOX_TEXT_SIZE + 1];
    ReadMailboxText(text);
    memcpy(buffer, text, MAILBOX_TEXT_SIZE);
    // Cuts a full-length text to leave room for the final zero.
    buffer[MAILBOX_TEXT_SIZE - 1] = 0;
  } else if (gHealth.previous != gHealth.current) {
    strcpy(buffer, "No X86 errors detected");
  } else if (BoardReadWord(X86_UNEXPECTED_INT) != X86_UNEXPECTED_INT_MARK) {
    strcpy(buffer, "X86 has stopped polling");
  } else {
    snprintf(buffer, MAILBOX_TEXT_SIZE, "X86 Int %02X from %04X:%04X", BoardReadWord(X86_INT_NUMBER),
             BoardReadWord(X86_INT_SEGMENT), BoardReadWord(X86_INT_OFFSET));
  }
  // Only the latch is cleared; the samples stay, so the next one is compared with the last.
  gHealth.failed = false;
}

void ResetX86Health() { gHealth = Health{}; }
