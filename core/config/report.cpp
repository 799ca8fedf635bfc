// Error reports of the configuration reader and the running reader.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/config/reader.h"
#include "core/config/token.h"

namespace {

constexpr size_t INCLUDE_CHAIN_LIMIT = 3796;  // "from line" entries stop here

char gUnderline = '-';
char gCaret = '^';
ConfigReader* gRunning;
// The report is composed here, not on the heap: the fatal path must work
// when memory is short, and it never returns to free it. Its line, marker
// and message are composed first, apart, so that the chain of including
// files leaves room for them.
char gReport[CONFIG_REPORT_SIZE];
char gReportTail[CONFIG_REPORT_SIZE];
ConfigLineFilter gLineFilter;

struct Text {
  char* buffer;
  size_t size;
  size_t used;
};

void AppendV(Text* t, const char* format, va_list args) {
  if (t->used + 1 >= t->size) return;
  int n = vsnprintf(t->buffer + t->used, t->size - t->used, format, args);
  if (n > 0) t->used += static_cast<size_t>(n);
  if (t->used >= t->size) t->used = t->size - 1;
}

void Append(Text* t, const char* format, ...) CORVAN_PRINTF(2, 3);
void Append(Text* t, const char* format, ...) {
  va_list args;
  va_start(args, format);
  AppendV(t, format, args);
  va_end(args);
}

void AppendChar(Text* t, char c) {
  if (t->used + 1 < t->size) {
    t->buffer[t->used++] = c;
    t->buffer[t->used] = 0;
  }
}

// Offset of p within the line, or -1 when p points elsewhere.
long OffsetInLine(const ConfigReader* r, const char* p) {
  uintptr_t line = reinterpret_cast<uintptr_t>(r->line), at = reinterpret_cast<uintptr_t>(p);
  if (at < line || at > line + strlen(r->line)) return -1;
  return static_cast<long>(at - line);
}

}  // namespace

void ConfigSetMarkerCharacters(char underline, char caret) {
  gUnderline = underline;
  gCaret = caret;
}

void ConfigReportError(ConfigReader* reader, const char* format, ...) {
  va_list args;
  va_start(args, format);
  ConfigReportErrorV(reader, format, args);
}

void ConfigReportErrorV(ConfigReader* reader, const char* format, va_list args) {
  ConfigReader* r = ConfigInnermost(reader);
  // The line is shown as the program's filter leaves a copy of it (a secret
  // masked, at the same offsets). The reader's own line stays as it is: a
  // caller whose report hook returns reads on in it.
  char shown[CONFIG_LINE_SIZE];
  memcpy(shown, r->line, sizeof shown);
  if (gLineFilter) gLineFilter(r, shown);
  bool tokenTaken = reader->tokenTaken != 0;
  long start = OffsetInLine(r, r->tokenStart);
  long end = OffsetInLine(r, r->scan);
  long marked = reader->errorPosition ? OffsetInLine(r, reader->errorPosition) : -1;
  if (marked >= 0) {
    // Mark the token at the position an earlier step kept.
    char token[CONFIG_TOKEN_SIZE];
    const char* ignored;
    start = marked;
    end = static_cast<long>(CollectConfigToken(r, r->line + marked, token, &ignored) - r->line);
    tokenTaken = true;
  }
  if (start < 0) start = 0;
  if (end < start) end = start;

  Text t{gReportTail, sizeof gReportTail, 0};
  gReportTail[0] = 0;
  size_t length = strlen(shown);
  while (length > 0 && (shown[length - 1] == '\n' || shown[length - 1] == '\r')) length--;
  Append(&t, "%.*s\n", static_cast<int>(length), shown);
  size_t underlined = tokenTaken ? static_cast<size_t>(start) : length;
  for (size_t i = 0; i < underlined && i < length; i++) {
    char c = shown[i];
    AppendChar(&t, c == '\t' || c == ' ' ? c : gUnderline);
  }
  if (tokenTaken) {
    for (long i = start; i < end && static_cast<size_t>(i) < length; i++) AppendChar(&t, gCaret);
  } else {
    AppendChar(&t, gCaret);
  }
  AppendChar(&t, '\n');
  if (format) {
    AppendV(&t, format, args);
    AppendChar(&t, '\n');
  }
  const size_t tail = t.used;

  t = Text{gReport, sizeof gReport, 0};
  gReport[0] = 0;
  Append(&t, "%sError in line %u of %s\n", "", r->lineNumber, r->fileName ? r->fileName : "");
  static const char kMore[] = "    ...\n";
  for (ConfigReader* up = r->includer; up && t.used < INCLUDE_CHAIN_LIMIT; up = up->includer) {
    char entry[CONFIG_REPORT_SIZE];
    int n = snprintf(entry, sizeof entry, "    from line %u of %s\n", up->lineNumber, up->fileName ? up->fileName : "");
    size_t after = t.used + static_cast<size_t>(n) + tail + (up->includer ? sizeof kMore - 1 : 0);
    if (n < 0 || after >= t.size) {
      Append(&t, "%s", kMore);
      break;
    }
    Append(&t, "%s", entry);
  }
  Append(&t, "%s", gReportTail);
  FatalExit("%s", gReport);
}

void ConfigSetReportLineFilter(ConfigLineFilter filter) { gLineFilter = filter; }

void ConfigSetRunningReader(ConfigReader* reader) { gRunning = reader; }

ConfigReader* ConfigRunningReader() { return gRunning; }

void ConfigErrorAtRunningReader(const char* format, va_list args) {
  if (gRunning) ConfigReportErrorV(gRunning, format, args);
  char text[CONFIG_REPORT_SIZE];
  vsnprintf(text, sizeof text, format ? format : "", args);
  FatalExit("%s", text);
}
