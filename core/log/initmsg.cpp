#include "core/log/initmsg.h"

#include <cstdarg>
#include <cstring>

#include "core/platform/platform.h"

namespace {
char gText[INIT_MESSAGES_SIZE + 1];  // + the terminating zero
size_t gLength;
InitMessageSinks gSinks;
}  // namespace

InitMessageSinks* InitMessageSinksOf() { return &gSinks; }

void LogInitMessage(const char* format, ...) {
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
  if (gSinks.progress) gSinks.progress(text);
  if (gSinks.stepDelayMs) gHost->SleepMs(gSinks.stepDelayMs);
  size_t n = strlen(text);
  if (n > 0 && text[n - 1] == '\n') n--;
  memcpy(text + n, "\r\n", 3);
  gLength += n + 2;
}

const char* InitMessagesText() { return gText; }
size_t InitMessagesLength() { return gLength; }

void InitMessagesClear() {
  gLength = 0;
  gText[0] = 0;
}
