/*
 * Decides a close, testing refusals first so a refused one never prompts.
 */
#include "core/main/frame.h"

CloseAction FrameCloseAction(const FrameState& frame, bool j11Running) {
  if (!frame.exitEnabled || (j11Running && !frame.shutdownWhileRunning)) return CLOSE_IGNORED;
  return frame.promptBeforeShutdown ? CLOSE_ASK_FIRST : CLOSE_SHUTDOWN;
}

