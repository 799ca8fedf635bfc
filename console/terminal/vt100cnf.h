// The VT100.CNF reader: key definitions, character maps, the identification
// string, the dialect and the colours, read once per process into the
// settings every terminal shares (termconfig.h). Every syntax error is
// reported with the file, the line and a marker, and ends the program.
#pragma once
#include <cstdint>

#include "console/terminal/keymap.h"
#include "console/terminal/termconfig.h"

struct ConfigReader;

// Reads the file into the process's settings the first time; later calls do
// nothing. A file that cannot be opened ends the program.
void LoadTerminalConfig(const char* fileName);
// Reads the file into the settings given, replacing their KEY, AKEY, 52KEY,
// 52AKEY, CHAR and GRAPHIC maps (KEYDOWN codes handed from the first
// again), and marks them loaded.
void ReadTerminalConfig(TerminalConfig* config, const char* fileName);

// The rest of a key line (KEY, AKEY, 52KEY, 52AKEY: offset 0; FKEY: 256;
// KEYDOWN: RAW_KEYDOWN_FLAG) into the map.
void ParseKeyLine(TerminalConfig* config, KeyMap* map, ConfigReader* reader, uint32_t offset);
// The rest of a CHAR or GRAPHIC line into the map.
void ParseCharLine(CharMap* map, ConfigReader* reader);
