// The x86's health as the board monitor sees it: its heartbeat and the
// error it reports in the mailbox. Used only by the board monitor thread,
// whose state this is.
#pragma once

// True once the x86 reported an error (mailbox state MBX_ERROR) or its
// heartbeat stood still over FatalX86Timeout ms (under /D the heartbeat is
// not tested); stays true until GetX86ErrorText.
bool X86Failed();

// The text that explains the failure X86Failed reported (buffer of at least
// 256 bytes): the x86's own error text, "No X86 errors detected", "X86 has
// stopped polling", or "X86 Int %02X from %04X:%04X" for an unexpected
// interrupt. Clears the latched failure.
void GetX86ErrorText(char* buffer);

// Back to the state of a program that has not sampled yet (tests).
void ResetX86Health();
