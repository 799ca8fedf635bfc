/*
 * Decides a frame close from its arguments alone; a refusal outranks the question, so an ignored
 * close never prompts.
 */
#include "corvan/frame.h"

CloseAction FrameCloseAction(const GuiProperties& properties, bool exitEnabled, bool j11Running) {
  if (!exitEnabled || (j11Running && !PropertySet(properties.shutdownWhileRunning))) return CLOSE_IGNORED;
  return PropertySet(properties.promptBeforeShutdown) ? CLOSE_ASK_FIRST : CLOSE_SHUTDOWN;
}

