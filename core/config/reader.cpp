#include "core/config/reader.h"

#include <cctype>
#include <cstring>

#include "core/config/token.h"
#include "core/platform/platform.h"
#include "core/util/filesearch.h"
#include "core/util/memory.h"
#include "core/util/numbers.h"
#include "core/util/strings.h"

namespace {

constexpr size_t MAX_VARIABLE_NAME = 126;  // longer names end substitution for the line

bool DefaultWhitespace(ConfigReader*, char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool NoTokenBreak(ConfigReader*, char) { return false; }

// The UTF-8 byte-order mark that many editors write at the start of a
// file. It is no text of the file: left in, it would be part of the first
// line's keyword, which then names nothing the reader knows (and a program
// that judges the line by its keyword would misjudge it).
constexpr unsigned char BYTE_ORDER_MARK[] = {0xEF, 0xBB, 0xBF};

// Takes a byte-order mark from the start of the file. Bytes that only begin
// like one are kept in the line; returns how many.
size_t SkipByteOrderMark(FILE* file, char* line) {
  size_t n = 0;
  for (unsigned char mark : BYTE_ORDER_MARK) {
    int c = getc(file);
    if (c != mark) {
      ungetc(c, file);
      return n;
    }
    line[n++] = static_cast<char>(c);
  }
  return 0;
}

// Reads one line into the reader's buffer; false at the end of the file.
// A line longer than the limit is cut there and *tooLong set: it is an
// error on that line, since reading it in pieces would run its end as a
// line of its own.
bool ReadRawLine(ConfigReader* r, bool* tooLong) {
  size_t n = r->file && r->lineNumber == 0 ? SkipByteOrderMark(r->file, r->line) : 0;
  int c = EOF;
  *tooLong = false;
  while (r->file && (c = getc(r->file)) != EOF) {
    if (c == '\n') {
      r->line[n++] = '\n';
      break;
    }
    if (n == CONFIG_MAX_LINE) {
      *tooLong = true;
      break;
    }
    r->line[n++] = static_cast<char>(c);
  }
  r->line[n] = 0;
  r->scan = r->tokenStart = r->line;
  if (c == EOF && n == 0) return false;
  r->lineNumber++;
  return true;
}

// Replaces %NAME% by the variable's value, left to right; %% reads as %.
void SubstituteEnvironment(char* line) {
  char* p = line;
  while ((p = strchr(p, '%')) != nullptr) {
    char* close = strchr(p + 1, '%');
    if (!close) return;
    if (close == p + 1) {
      memmove(p + 1, p + 2, strlen(p + 2) + 1);
      p++;
      continue;
    }
    size_t nameLength = static_cast<size_t>(close - p - 1);
    if (nameLength > MAX_VARIABLE_NAME) return;
    char name[MAX_VARIABLE_NAME + 1];
    memcpy(name, p + 1, nameLength);
    name[nameLength] = 0;
    char value[CONFIG_LINE_SIZE + 64];  // longer values never fit; their length is all that counts
    if (!gHost->GetEnv(name, value, sizeof value)) {
      UpperCase(name);
      if (!gHost->GetEnv(name, value, sizeof value)) value[0] = 0;
    }
    size_t valueLength = strlen(value);
    size_t rest = strlen(close + 1);
    if (static_cast<size_t>(p - line) + valueLength + rest >= CONFIG_LINE_SIZE) return;
    memmove(p + valueLength, close + 1, rest + 1);
    memcpy(p, value, valueLength);
    p += valueLength;
  }
}

void SkipWhitespace(ConfigReader* r) {
  while (*r->scan && *r->scan != r->commentChar && r->isWhitespace(r, *r->scan)) r->scan++;
}

bool AtLineEnd(ConfigReader* r) { return *r->scan == 0 || (r->commentChar && *r->scan == r->commentChar); }

// Opens the file named by the INCLUDE line's next token as the innermost
// reader's included file. False when the line names none. The name is
// taken from the INCLUDE line itself, even when tokens go across lines.
bool OpenIncludedFile(ConfigReader* top, ConfigReader* r) {
  SkipWhitespace(r);
  r->tokenStart = r->scan;
  if (AtLineEnd(r)) return false;
  char name[CONFIG_TOKEN_SIZE];
  const char* error = nullptr;
  r->scan += CollectConfigToken(r, r->scan, name, &error) - r->scan;
  top->tokenTaken = 1;
  if (error) ConfigReportError(top, "%s", error);
  // A chain without end (or only a very long one) would run out of open
  // files far down, where the report could no longer say why.
  uint32_t depth = 0;
  for (ConfigReader* up = r->includer; up; up = up->includer) depth++;
  if (depth >= CONFIG_MAX_INCLUDE_DEPTH) {
    ConfigReportError(top, "Include files nest more than %u deep", CONFIG_MAX_INCLUDE_DEPTH);
  }
  ConfigReader* file;
  ConfigReaderAlloc(&file);
  file->commentChar = r->commentChar;
  file->skipBlankLines = r->skipBlankLines;
  file->tokensAcrossLines = r->tokensAcrossLines;
  file->substituteEnvironment = r->substituteEnvironment;
  file->isWhitespace = r->isWhitespace;
  file->isTokenBreak = r->isTokenBreak;
  file->openFile = r->openFile;
  file->includeKeyword = r->includeKeyword;
  file->userData = r->userData;
  if (!ConfigOpen(file, name)) {
    ConfigReaderFree(&file);
    ConfigReportError(top, "Can't open include file %s", name);
  }
  // A file that is already open further up the chain would include itself
  // without end. Each file's INCLUDE lines are fixed, so any cycle comes back
  // to a path in the same spelling, here or a few files further down.
  for (ConfigReader* up = r; up; up = up->includer) {
    if (CompareNoCase(up->fileName, file->fileName) == 0) {
      char path[FILE_PATH_SIZE];
      CopyText(path, sizeof path, file->fileName);
      ConfigReaderFree(&file);
      ConfigReportError(top, "Include file %s is already being read (include cycle)", path);
    }
  }
  r->included = file;
  file->includer = r;
  return true;
}

}  // namespace

bool ConfigReaderAlloc(ConfigReader** out) {
  *out = AllocateRecord<ConfigReader>();
  (*out)->scan = (*out)->tokenStart = (*out)->line;
  return true;
}

void ConfigReaderFree(ConfigReader** reader) {
  if (!*reader) return;
  ConfigClose(*reader);
  FreeMemory(*reader);
  *reader = nullptr;
}

bool ConfigOpen(ConfigReader* reader, const char* name) {
  char path[FILE_PATH_SIZE] = "";
  FILE* file = nullptr;
  if (reader->openFile) file = reader->openFile(reader, name, "r", path);
  if (!file) {
    path[0] = 0;
    file = OpenFileAlongPath(name, "r", path);
  }
  FreeMemory(reader->fileName);
  if (!file) {
    reader->fileName = DuplicateString(name);
    return false;
  }
  reader->fileName = DuplicateString(path[0] ? path : name);
  reader->file = file;
  reader->lineNumber = 0;
  reader->includer = nullptr;
  reader->included = nullptr;
  reader->token[0] = 0;
  reader->line[0] = 0;
  reader->scan = reader->tokenStart = reader->line;
  reader->tokenTaken = 0;
  reader->lineHasToken = 0;
  if (!reader->isWhitespace) reader->isWhitespace = DefaultWhitespace;
  if (!reader->isTokenBreak) reader->isTokenBreak = NoTokenBreak;
  return true;
}

void ConfigClose(ConfigReader* reader) {
  if (reader->included) {
    ConfigReaderFree(&reader->included);
  }
  if (reader->file) fclose(reader->file);
  reader->file = nullptr;
  FreeMemory(reader->fileName);
  reader->fileName = nullptr;
  reader->token[0] = 0;
}

ConfigReader* ConfigInnermost(ConfigReader* reader) {
  while (reader->included) reader = reader->included;
  return reader;
}

bool ConfigReadLine(ConfigReader* top) {
  for (;;) {
    ConfigReader* r = ConfigInnermost(top);
    top->errorPosition = nullptr;
    r->errorPosition = nullptr;
    top->tokenTaken = 0;
    r->lineHasToken = 0;
    bool tooLong;
    if (!ReadRawLine(r, &tooLong)) {
      if (r->includer) {
        ConfigReader* up = r->includer;
        ConfigReaderFree(&up->included);
        continue;
      }
      return false;
    }
    if (r->substituteEnvironment) SubstituteEnvironment(r->line);
    // Reported with its variables in place, as every other line is: the
    // report shows the line, and a program's report filter judges it, as
    // the reader takes it.
    if (tooLong) ConfigReportError(top, "Line is longer than %u characters", static_cast<unsigned>(CONFIG_MAX_LINE));
    if (r->skipBlankLines) {
      SkipWhitespace(r);
      bool blank = AtLineEnd(r);
      r->scan = r->line;
      if (blank) continue;
    }
    return true;
  }
}

bool ConfigNextToken(ConfigReader* top) {
  for (;;) {
    top->tokenTaken = 0;
    ConfigReader* r = ConfigInnermost(top);
    SkipWhitespace(r);
    r->tokenStart = r->scan;
    if (AtLineEnd(r)) {
      r->token[0] = 0;
      if (r->tokensAcrossLines && ConfigReadLine(top)) continue;
      top->token[0] = 0;
      return false;
    }
    const char* error = nullptr;
    r->scan += CollectConfigToken(r, r->scan, r->token, &error) - r->scan;
    if (error) ConfigReportError(top, "%s", error);
    bool firstOnLine = !r->lineHasToken;
    r->lineHasToken = 1;
    if (firstOnLine && r->includeKeyword && CompareNoCase(r->token, r->includeKeyword) == 0) {
      // The included file's lines come next; the rest of this line is not read.
      bool opened = OpenIncludedFile(top, r);
      if ((opened || r->tokensAcrossLines) && ConfigReadLine(top)) continue;
      top->token[0] = 0;
      return false;
    }
    if (r != top) memcpy(top->token, r->token, sizeof top->token);
    top->tokenTaken = 1;
    return true;
  }
}

bool ConfigNextTokenUpper(ConfigReader* reader) {
  if (!ConfigNextToken(reader)) return false;
  UpperCase(reader->token);
  return true;
}

uint32_t ConfigExpectNumber(ConfigReader* reader, int radix) {
  return ConfigExpectNumberUpTo(reader, radix, 0xFFFFFFFFu, "Must be less than 4294967296");
}

uint32_t ConfigExpectNumberUpTo(ConfigReader* reader, int radix, uint32_t max, const char* rangeMessage) {
  uint32_t value = 0;
  NumberRead read = ConfigNextToken(reader) ? ReadNumber32(reader->token, &value, radix) : NUMBER_MALFORMED;
  if (read == NUMBER_MALFORMED) {
    switch (radix) {
      case 8: ConfigReportError(reader, "Expected an octal number");
      case 10: ConfigReportError(reader, "Expected a decimal number");
      case 16: ConfigReportError(reader, "Expected a hexadecimal number");
      default: ConfigReportError(reader, "Expected a base %u number", static_cast<unsigned>(radix));
    }
  }
  if (read == NUMBER_TOO_LARGE || value > max) ConfigReportError(reader, "%s", rangeMessage);
  reader->numberValue = value;
  return value;
}

void ConfigExpectEquals(ConfigReader* reader) {
  if (!ConfigNextToken(reader) || strcmp(reader->token, "=") != 0) ConfigReportError(reader, "Expected =");
}

void ConfigJoinRestOfLine(ConfigReader* reader, char* out, size_t size) {
  CopyText(out, size, reader->token);
  size_t used = strlen(out);
  for (;;) {
    ConfigReader* r = ConfigInnermost(reader);
    const char* previousEnd = r->scan;
    uint32_t previousLine = r->lineNumber;
    if (!ConfigNextToken(reader)) return;
    ConfigReader* now = ConfigInnermost(reader);
    // The text between the tokens, when both stand on the same line.
    if (now == r && now->lineNumber == previousLine && previousEnd <= now->tokenStart) {
      size_t gap = static_cast<size_t>(now->tokenStart - previousEnd);
      if (used + gap >= size) gap = size - 1 - used;
      memcpy(out + used, previousEnd, gap);
      used += gap;
    } else if (used + 1 < size) {
      out[used++] = ' ';
    }
    out[used] = 0;
    CopyText(out + used, size - used, reader->token);
    used = strlen(out);
  }
}

FILE* OpenConfigFile(ConfigReader*, const char* name, const char* mode, char* pathOut) {
  const char* path = FindFileStatic(name);
  CopyText(pathOut, FILE_PATH_SIZE, path);
  return fopen(path, mode);
}

bool IsOptionBreak(ConfigReader*, char c) { return c == '/'; }
