#include "corvan/crashlog.h"

#include <cstring>

#include "core/util/strings.h"
#include "core/util/timing.h"

void FinishCrashLog(FILE* log, const char* tempName, const char* finalName, bool keep, const char* format,
                    va_list args, const struct tm& started, const struct tm& crashed) {
  if (!keep) {
    fclose(log);
    remove(tempName);
    return;
  }
  char startText[81], crashText[81];
  FormatLogTime(started, startText, sizeof startText);
  FormatLogTime(crashed, crashText, sizeof crashText);
  fputs("\n", log);
  vfprintf(log, format, args);
  fprintf(log, "\nStarted on %s\nCrashed on %s\n", startText, crashText);
  if (CompareNoCase(tempName, finalName) == 0) {  // kept under its own name
    fclose(log);
    return;
  }
  remove(finalName);
  fclose(log);
  // A failed rename leaves the report under its own name.
  rename(tempName, finalName);
}

// A message longer than the final dialogs show keeps its start and its end,
// whole lines with "...\n" between: the reason at the end of a long report
// (an error under a deep chain of include files) still reaches the operator.
void FitFinalMessage(char* out, size_t size, const char* text) {
  const size_t length = strlen(text);
  if (length < size) {
    memcpy(out, text, length + 1);
    return;
  }
  static const char kCut[] = "...\n";
  const size_t room = size - sizeof kCut;  // for the head and the tail
  size_t head = room / 2;
  while (head > 0 && text[head - 1] != '\n') head--;
  if (head == 0) head = room / 2;
  size_t tailStart = length - (room - head);
  for (size_t at = tailStart; at < length; at++) {
    if (text[at - 1] == '\n') {
      tailStart = at;
      break;
    }
  }
  memcpy(out, text, head);
  memcpy(out + head, kCut, sizeof kCut - 1);
  memcpy(out + head + sizeof kCut - 1, text + tailStart, length - tailStart + 1);
}
