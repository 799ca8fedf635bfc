// The x86 program: download, start, the wait for its initialisation and
// its mailbox; then the board interrupt self-test.
#include "core/board/boarddriver.h"
#include "core/board/boardmemory.h"
#include "core/bringup/bringupsteps.h"
#include "core/bringup/identity.h"
#include "core/bringup/mailbox.h"
#include "core/config/settings.h"
#include "core/hooks.h"
#include "core/log/initmsg.h"
#include "core/platform/platform.h"
#include "core/util/timing.h"

namespace {

constexpr uint16_t X86_LOAD_SEGMENT = 0x80;
constexpr uint32_t X86_INIT_DEADLINE_MS = 2000;
constexpr uint32_t INTERRUPT_SETTLE_MS = 1000;

}  // namespace

void StartX86Program() {
  // Debug mode loads the program named by debFile instead of x86File.
  ResolvedImage program = ResolveImage(gSettings.debugMode ? gSettings.debFile : gSettings.x86File);
  LogInitMessage("X86 program file: %s\n", program.ref.fileName);
  if (!program.measured) FatalExit("Can't open X86 file: %s", program.ref.fileName);
  uint16_t result = DownloadX86(X86_LOAD_SEGMENT, &program.ref, 0);
  switch (result) {
    // The failing cases have no break and rely on FatalExit and OutOfMemory not returning.
    case 0: break;
    case DOWNLOAD_FILE_ERROR: FatalExit("Can't open X86 file: %s", program.ref.fileName);
    case DOWNLOAD_NO_MEMORY: OutOfMemory();
    default: FatalExit("Unknown response from DownloadX86: %04X", result);
  }
  // Released only now because the messages above still use the file name held in it.
  FreeImage(&program);

  SetBoardControl(BOARD_CONTROL_START_X86);
  // The x86 answers within a moment; the wait spins on the clock.
  uint32_t start = ElapsedMs();
  uint16_t state;
  // Leaves the loop on any value but X86_INIT_STARTING, so failure and unknown answers are told
  // apart below; the deadline covers an x86 that never answers.
  while ((state = BoardReadWord(X86_INIT_STATE)) == X86_INIT_STARTING) {
    if (TimeoutExpired(start, X86_INIT_DEADLINE_MS)) FatalExit("Timeout waiting for X86 initialization");
  }
  if (state == X86_INIT_FAILED) FatalExit("X86 Initialization failure");
  if (state != X86_INIT_READY) FatalExit("Unknown X86 initialization response: %04X", state);

  // The mailbox pointer is read only after the x86 has reported ready, and the state word must
  // then be MBX_READY before start-up goes on.
  gBoardIdentity.mailbox = BoardReadLong(X86_MAILBOX_POINTER);
  uint16_t mailboxState = BoardReadWord(MailboxField(offsetof(X86Mailbox, command)));
  if (mailboxState != MBX_READY) FatalExit("Invalid state word from X86: %04X", mailboxState);
}

void TestBoardInterrupt() {
  LogInitMessage("Testing board interrupt\n");
  gHost->SleepMs(INTERRUPT_SETTLE_MS);
  // Counted after the first wait, so interrupts that arrive while the board settles do not matter.
  // The second wait gives the requested one time to arrive. From a count of 7, exactly 8 passes; 7
  // means none came and 9 means too many.
  int32_t before = GetBoardInterruptCount();
  MailboxCommand(MBX_TESTINTERRUPT, 0, MBX_DEADLINE_INTERRUPT);
  gHost->SleepMs(INTERRUPT_SETTLE_MS);
  int32_t after = GetBoardInterruptCount();
  if (after == before) FatalExit("Corvan board unable to interrupt on IRQ %d", gBoardIdentity.interrupt);
  if (after - before != 1) FatalExit("Multiple interrupts recieved on IRQ %d", gBoardIdentity.interrupt);
}
