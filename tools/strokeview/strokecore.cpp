/*
 * Turns a command line into mode flags and a log file name, and key messages into lines of text
 * handed to a sink. The reporter describes a message, lets TranslateKeyMessage try it, and returns
 * whether the message is consumed, which tells the caller not to pass it on. A separate linked
 * list stores lines newest first and joins the latest ones back into reading order. No state is
 * kept between calls: the caller owns the options and the list and must release both.
 */
#include "tools/strokeview/strokecore.h"

#include <cstdio>
#include <cstring>

#include "core/keys/keycodes.h"
#include "core/util/memory.h"

namespace {

// The options, told apart by their first three characters.
struct StrokeOption {
  const char* word;
  // A pointer to member, so that the parser sets the flag straight from the table and a new option
  // needs just a new row.
  bool StrokeModes::*mode;
};
const StrokeOption kStrokeOptions[] = {
    {"raw", &StrokeModes::raw},
    {"all", &StrokeModes::all},
    {"cnf", &StrokeModes::cnf},
};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

char* CopyRange(const char* start, size_t length) {
  // No terminator is written: the extra byte has to come zeroed from Allocate.
  char* copy = static_cast<char*>(Allocate(length + 1));
  memcpy(copy, start, length);
  return copy;
}

// Null marks a message the reporter ignores, such as a key-up.
const char* MessageName(uint32_t message) {
  switch (message) {
    case KM_KEYDOWN:
      return "Keydown";
    case KM_CHAR:
      return "Char";
    case KM_SYSKEYDOWN:
      return "SysKeyDown";
    default:
      return nullptr;
  }
}

// The description of a message: in cnf mode a key-down becomes the KEYDOWN
// line that names its raw code.
void Describe(const StrokeModes* modes, const KeyMessage* m, const char* name, char* out, size_t size) {
  // The flag bit is masked out of the printed code; the letter A with Shift gives 0x021E0041.
  if (modes->cnf && m->message == KM_KEYDOWN) {
    snprintf(out, size, "If no Key= line comes after, use   %-9s 0x%08X =\n", name,
             RawKeyDownCode(m) & ~RAW_KEYDOWN_FLAG);
    return;
  }
  // wParam is shown as its low 32 bits on every build: no key message
  // carries more.
  snprintf(out, size, "%-9s wparam:%04X lparam:%08X extd:%u shft:%u ctrl:%u altd:%u\n", name, m->virtualKey,
           m->lParam, (m->lParam & KM_EXTENDED) ? 1u : 0u, m->shiftDown ? 1u : 0u, m->ctrlDown ? 1u : 0u,
           (m->lParam & KM_ALT) ? 1u : 0u);
}

// The format must take an unsigned number first and a string second, since both are made from the
// one code.
void AddLine(const StrokeSink* sink, const char* format, uint32_t code) {
  char line[128];
  snprintf(line, sizeof line, format, code, KeyTextFromCode(code));
  sink->AddLine(sink->context, line);
}

}  // namespace

bool ParseStrokeOptions(const char* commandLine, StrokeOptions* out) {
  *out = StrokeOptions{};
  const char* p = commandLine;
  for (;;) {
    while (IsBlank(*p)) p++;
    // The first word without a dash or slash ends the options, so in "log.txt -raw" the whole text
    // is the log file name.
    if (*p != '-' && *p != '/') break;
    const char* word = ++p;
    while (*p && !IsBlank(*p)) p++;
    const StrokeOption* found = nullptr;
    for (const StrokeOption& option : kStrokeOptions) {
      // The comparison stops at the end of the word, so "-ra" matches two characters and is
      // refused, while "-rawhide" counts as raw. A lone "/" is an empty word and matches nothing.
      size_t i = 0;
      while (i < 3 && word + i < p && Lower(word[i]) == option.word[i]) i++;
      if (i == 3) found = &option;
    }
    if (!found) {
      // One character back takes in the dash or slash. Modes set by earlier options stay set, and
      // the copy still has to be freed.
      out->badOption = CopyRange(word - 1, static_cast<size_t>(p - word + 1));
      return false;
    }
    out->modes.*(found->mode) = true;
  }
  // The rest is the log file name, blanks inside it kept.
  size_t length = strlen(p);
  while (length > 0 && IsBlank(p[length - 1])) length--;
  // The length test keeps a single quote mark from serving as both ends. An empty pair of quotes
  // leaves no length, hence no log file.
  if (length >= 2 && p[0] == '"' && p[length - 1] == '"') {
    p++;
    length -= 2;
  }
  if (length > 0) out->logFile = CopyRange(p, length);
  return true;
}

void FreeStrokeOptions(StrokeOptions* options) {
  FreeMemory(options->badOption);
  FreeMemory(options->logFile);
  *options = StrokeOptions{};
}

int ReportKeyMessage(const StrokeModes* modes, const KeyMessage* m, const StrokeSink* sink) {
  const char* name = MessageName(m->message);
  if (!name) return 0;
  char description[160];
  Describe(modes, m, name, description, sizeof description);

  // Raw mode leaves before the translation and returns 0, so the key-down goes on to Windows and
  // its character message can still arrive.
  if (modes->raw) {
    sink->AddLine(sink->context, description);
    if (m->message == KM_CHAR) AddLine(sink, "That key is 0x%04X or %s\n", m->virtualKey & 0xFFFF);
    sink->AddLine(sink->context, "\n");
    return 0;
  }

  if (modes->all) sink->AddLine(sink->context, description);
  static const KeyMap noKeys = {};
  uint16_t code = 0;
  int translated = TranslateKeyMessage(m, 0, &noKeys, &code);
  if (!translated) {
    if (m->message == KM_CHAR) {
      // A character message carries its character in virtualKey, so 'a' reports 0x0061. The result
      // stays 0 and the message is not consumed.
      code = static_cast<uint16_t>(m->virtualKey);
    } else {
      // The KEYDOWN suggestion, unless all has just shown it.
      if (modes->cnf && m->message == KM_KEYDOWN && !modes->all) sink->AddLine(sink->context, description);
      return 0;
    }
  }
  AddLine(sink, modes->cnf ? "Use   Key = 0x%04X   or   Key = %s\n" : "That key is 0x%04X or %s\n", code);
  return translated;
}

void StrokeLinesAdd(StrokeLines* lines, const char* text) {
  StrokeLine* line = AllocateRecord<StrokeLine>();
  // The text is copied because callers pass lines built in buffers on their stack.
  line->text = DuplicateString(text);
  line->older = lines->newest;
  lines->newest = line;
}

char* StrokeLinesJoin(const StrokeLines* lines, uint32_t count) {
  size_t size = 1;
  uint32_t taken = 0;
  const StrokeLine* line = lines->newest;
  // Stops at count or at the end of the list, so a count larger than the list takes all of it.
  for (; line && taken < count; line = line->older, taken++) size += strlen(line->text);
  char* text = static_cast<char*>(Allocate(size));
  // Newest first in the list, oldest first in the text: fill from the end.
  size_t end = size - 1;
  line = lines->newest;
  // For "two" and "three" with their newlines, size is 1 + 6 + 4 = 11 and end starts at 10:
  // "three" lands at 4, "two" at 0.
  for (uint32_t i = 0; i < taken; i++, line = line->older) {
    size_t length = strlen(line->text);
    end -= length;
    memcpy(text + end, line->text, length);
  }
  return text;
}

void StrokeLinesFree(StrokeLines* lines) {
  while (StrokeLine* line = lines->newest) {
    // The head moves on before the line is freed, and ends null, so the list can be used again.
    lines->newest = line->older;
    FreeMemory(line->text);
    FreeMemory(line);
  }
}
