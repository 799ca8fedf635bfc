/*
 * Defines the process's one settings record, copies recorded colours into a screen's attribute
 * table, and releases the rows of a record's maps.
 */
#include "console/terminal/termconfig.h"

#include "console/terminal/screen.h"

TerminalConfig gTerminalConfig;

void ApplyColorTranslation(const TerminalConfig* config, TerminalScreen* screen) {
  for (int v = 0; v < 16; v++) {
    // Attributes without a recorded colour keep the screen's existing entries.
    if (!config->colorSet[v]) continue;
    for (int entry = v; entry < 256; entry += 16) screen->attrTable[entry] = config->color[v];
  }
}

void TerminalConfigFree(TerminalConfig* config) {
  KeyMapFree(&config->keys);
  KeyMapFree(&config->appKeys);
  KeyMapFree(&config->vt52Keys);
  KeyMapFree(&config->vt52AppKeys);
  CharMapFree(&config->chars);
  CharMapFree(&config->graphics);
}
