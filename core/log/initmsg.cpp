#include "core/log/initmsg.h"

#include <cstdarg>
#include <cstring>
#include <mutex>

#include "core/platform/platform.h"
#include "core/util/memory.h"

namespace {
// Guards the text, its length and the crash log. Held only for the text's
// own work: the progress line is shown (a message sent to the frame) and
// the step delay waited out after it is let go, so that a thread logging
// meanwhile never waits on one that waits for the GUI thread.
std::mutex gLock;
char gText[INIT_MESSAGES_SIZE + 1];  // + the terminating zero
size_t gLength;
InitMessageSinks gSinks;
}  // namespace

InitMessageSinks* InitMessageSinksOf() { return &gSinks; }

void LogInitMessage(const char* format, ...) {
  void (*progress)(const char*);
  uint32_t delay;
  const char* stored;  // the new text, which later messages leave alone
  size_t length;       // without the line end
  bool lineEnd;        // the text ended with a line feed
  {
    std::lock_guard<std::mutex> hold(gLock);
    // Taken while its line end still fits, if only with an empty text.
    if (gLength + 2 > INIT_MESSAGES_SIZE) return;
    va_list args;
    if (gSinks.crashLog) {
      va_start(args, format);
      vfprintf(gSinks.crashLog, format, args);
      va_end(args);
      fflush(gSinks.crashLog);
    }
    // The text is cut so that it and its line end fit.
    char* text = gText + gLength;
    size_t room = INIT_MESSAGES_SIZE - gLength - 2;
    va_start(args, format);
    vsnprintf(text, room + 1, format, args);
    va_end(args);
    gHost->OemToAnsi(text);
    progress = gSinks.progress;
    delay = gSinks.stepDelayMs;
    length = strlen(text);
    lineEnd = length > 0 && text[length - 1] == '\n';
    if (lineEnd) length--;
    memcpy(text + length, "\r\n", 3);
    gLength += length + 2;
    stored = text;
  }
  if (progress) {
    // The progress line shows the text as it was logged.
    char* shown = static_cast<char*>(Allocate(length + 2));
    memcpy(shown, stored, length);
    if (lineEnd) shown[length] = '\n';
    progress(shown);
    FreeMemory(shown);
  }
  if (delay) gHost->SleepMs(delay);
}

void InitMessagesEndStartUp() {
  std::lock_guard<std::mutex> hold(gLock);
  gSinks.progress = nullptr;
  gSinks.stepDelayMs = 0;
}

FILE* InitMessagesTakeCrashLog() {
  std::lock_guard<std::mutex> hold(gLock);
  FILE* log = gSinks.crashLog;
  gSinks.crashLog = nullptr;
  return log;
}

const char* InitMessagesText() { return gText; }

size_t InitMessagesLength() {
  std::lock_guard<std::mutex> hold(gLock);
  return gLength;
}

void InitMessagesClear() {
  std::lock_guard<std::mutex> hold(gLock);
  gLength = 0;
  gText[0] = 0;
}
