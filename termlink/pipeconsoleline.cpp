/*
 * Collects one console's options in a record and keeps the fixed table that maps unit numbers to
 * consoles. Parsing expects a record already filled with defaults and overwrites what the line
 * names. It checks a unit number against the table, so a duplicate is found only if the earlier
 * console was entered before the next line is parsed. The table holds bare pointers and a count:
 * it neither creates nor frees a console, and it takes no lock.
 */
#include "termlink/pipeconsoleline.h"

#include <cstring>

#include "core/config/options.h"
#include "core/config/reader.h"
#include "core/hooks.h"
#include "core/util/memory.h"

namespace {

constexpr uint16_t DEFAULT_HEIGHT = 24;

struct ConsoleTable {
  PipeConsole* entries[MAX_PIPE_CONSOLES];
  uint32_t count;
};
ConsoleTable gTable;

}  // namespace

PipeConsoleOptions DefaultPipeConsoleOptions() {
  return PipeConsoleOptions{NO_UNIT_NUMBER, nullptr, 0, PIPE_CONSOLE_NARROW, 0, 1, DEFAULT_HEIGHT, nullptr};
}

// Nulling both pointers lets the same record be freed again or filled by another parse.
void FreePipeConsoleOptions(PipeConsoleOptions* options) {
  FreeMemory(options->unitName);
  FreeMemory(options->pipeName);
  options->unitName = options->pipeName = nullptr;
}

void ParsePipeConsoleLine(PipeConsoleOptions* o) {
  const char *name, *value;
  while (NextOption(&name, &value)) {
    uint16_t unit;
    // The upper bound is 99, the last index of the table, so an accepted number can index it
    // directly.
    if (GetUnitOption(name, value, &unit, MAX_PIPE_CONSOLES - 1)) {
      if (UnitNumberInUse(unit)) ConfigError("Unit number already in use");
      o->unitNumber = unit;
      continue;
    }
    if (GetUnitNameOption(name, value, &o->unitName)) continue;
    if (GetBoolOption("8BIT", name, value, &o->eightBit)) continue;
    // The bounds 0, 0 set no range here: a width of 100 gets through and is refused by the check
    // below, which can name both allowed widths.
    if (GetOptionU16("WIDTH", name, value, &o->width, 10, 0, 0)) {
      if (o->width != PIPE_CONSOLE_NARROW && o->width != PIPE_CONSOLE_WIDE) {
        ConfigError("Width must be %d or %d columns", PIPE_CONSOLE_NARROW, PIPE_CONSOLE_WIDE);
      }
      continue;
    }
    if (GetBoolOption("AUTOWRAP", name, value, &o->autoWrap)) continue;
    if (GetBoolOption("CURSOR", name, value, &o->cursor)) continue;
    if (GetOptionU16("HEIGHT", name, value, &o->height, 10, 2, 254)) continue;
    InvalidOption();
  }
  ConfigReader* reader = ConfigRunningReader();
  if (strcmp(reader->token, "=") != 0) ConfigError("Expected '='");
  if (!ConfigNextToken(reader)) ConfigError("No argument following '='");
  char text[CONFIG_LINE_SIZE];
  ConfigJoinRestOfLine(reader, text, sizeof text);
  // A record that already holds a pipe name gives it up here, so parsing into it twice leaks
  // nothing.
  FreeMemory(o->pipeName);
  o->pipeName = DuplicateString(text);
}

uint16_t LowestFreeUnitNumber() {
  for (uint16_t i = 0; i < MAX_PIPE_CONSOLES; i++) {
    if (!gTable.entries[i]) return i;
  }
  return NO_UNIT_NUMBER;
}

// The range test comes first, so NO_UNIT_NUMBER (65535) gives false instead of reading past the
// table.
bool UnitNumberInUse(uint16_t number) { return number < MAX_PIPE_CONSOLES && gTable.entries[number]; }

void EnterPipeConsole(uint16_t number, PipeConsole* console) {
  if (number >= MAX_PIPE_CONSOLES) return;
  gTable.entries[number] = console;
  gTable.count++;
}

PipeConsole* ConsoleByIndex(uint32_t index) { return index < gTable.count ? gTable.entries[index] : nullptr; }

uint32_t PipeConsoleCount() { return gTable.count; }

void ClearPipeConsoleTable() { gTable = ConsoleTable{}; }
