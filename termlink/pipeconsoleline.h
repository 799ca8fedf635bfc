// What a pipe console is made of before it exists: the options of its CON
// line (or the defaults of a pipe name on the command line), and the table
// of consoles by unit number.
#pragma once
#include <cstdint>

struct PipeConsole;

constexpr uint32_t MAX_PIPE_CONSOLES = 100;
constexpr uint16_t NO_UNIT_NUMBER = 65535;
constexpr uint16_t PIPE_CONSOLE_NARROW = 80, PIPE_CONSOLE_WIDE = 132;

struct PipeConsoleOptions {
  uint16_t unitNumber;  // NO_UNIT_NUMBER: the lowest free one
  char* unitName;       // null: the pipe path names the console
  uint32_t eightBit;    // bytes from the pipe keep bit 7
  uint16_t width;       // 80 or 132
  uint32_t autoWrap;
  uint32_t cursor;      // 0: the cursor is never shown
  uint16_t height;      // 2-254
  char* pipeName;       // as given
};

PipeConsoleOptions DefaultPipeConsoleOptions();
void FreePipeConsoleOptions(PipeConsoleOptions* options);

// The rest of a CON line on the running reader: its /Option:Value items,
// "=" ("Expected '='") and the pipe name, the rest of the line ("No
// argument following '='"). Errors go through ConfigError.
void ParsePipeConsoleLine(PipeConsoleOptions* options);

// The console table: entry i is the console of unit number i.
// The lowest unit number no console has; NO_UNIT_NUMBER when all are taken.
uint16_t LowestFreeUnitNumber();
bool UnitNumberInUse(uint16_t number);
// Enters a console under its number and counts it.
void EnterPipeConsole(uint16_t number, PipeConsole* console);
// The entry of unit number i when i is below the number of consoles, else
// null.
PipeConsole* ConsoleByIndex(uint32_t index);
uint32_t PipeConsoleCount();
// An empty table (tests).
void ClearPipeConsoleTable();
