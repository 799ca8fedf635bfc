#include "corvan/crashlog.h"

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
