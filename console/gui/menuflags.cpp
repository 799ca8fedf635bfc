/*
 * Ties each menu flag to its command and check box, decides whether a command is enabled, and
 * turns the flags into a line of decimal numbers and back. The array index joins these parts: flag
 * i, table row i and the i-th number of the text belong together. The functions work only on their
 * arguments, so callers supply the state and do the menu and registry work.
 */
#include "console/gui/menuflags.h"

#include <cstdio>

#include "console/gui/guiids.h"
#include "console/gui/guitext.h"
#include "core/program/resource.h"

// Inserting or swapping rows would give saved values a new meaning and shift the rows that
// MENU_FLAG_EXIT (2) and MENU_FLAG_ENABLEMENU (6) point at.
const MenuFlagRow kMenuFlagRows[MENU_FLAG_COUNT] = {
    {IDM_DUMPMEMORY, IDC_EM_DUMPMEMORY, MENU_WHEN_HALTED},
    {IDM_RESTART, IDC_EM_RESTART, MENU_WHEN_SHUTDOWN_ALLOWED},
    {IDM_EXIT, IDC_EM_EXIT, MENU_WHEN_SHUTDOWN_ALLOWED},
    {IDM_COPY, IDC_EM_COPY, MENU_WHEN_SELECTION},
    {IDM_PASTE, IDC_EM_PASTE, MENU_WHEN_PASTE_POSSIBLE},
    {IDM_CONFIGURATION, IDC_EM_CONFIGURATION, MENU_WHEN_CONFIG_OPENED},
    {IDM_ENABLEMENU, IDC_EM_ENABLEMENU, MENU_ALWAYS},
    {IDM_PROPERTIES, IDC_EM_PROPERTIES, MENU_ALWAYS},
    {IDM_SWITCHES, IDC_EM_SWITCHES, MENU_WHEN_SWITCHES},
    {IDM_CONTINUE, IDC_EM_CONTINUE, MENU_WHEN_HALTED},
    {IDM_HALT, IDC_EM_HALT, MENU_WHEN_RUNNING},
    {IDM_REBOOT, IDC_EM_REBOOT, MENU_WHEN_HALTED},
    {IDM_DISKS, IDC_EM_DISKS, MENU_WHEN_DISKS},
    {IDM_TAPES, IDC_EM_TAPES, MENU_WHEN_TAPES},
    {IDM_CONSOLES, IDC_EM_CONSOLES, MENU_WHEN_CONSOLES},
    {IDM_PRINTERS, IDC_EM_PRINTERS, MENU_WHEN_PRINTERS},
    {IDM_ARRANGE, IDC_EM_ARRANGE, MENU_ALWAYS},
    {IDM_INITMESSAGES, IDC_EM_INITMESSAGES, MENU_ALWAYS},
    {IDM_CASCADE, IDC_EM_CASCADE, MENU_ALWAYS},
    {IDM_TILEHORZ, IDC_EM_TILEHORZ, MENU_ALWAYS},
    {IDM_TILEVERT, IDC_EM_TILEVERT, MENU_ALWAYS},
    {IDM_ABOUT, IDC_EM_ABOUT, MENU_ALWAYS},
    {IDM_MANUAL, IDC_EM_MANUAL, MENU_WHEN_MANUAL},
};

bool MenuCommandEnabled(const MenuFlagRow& row, uint32_t flag, const MenuState& state) {
  // A flag can only take a command away; when it is set, the rule still decides.
  if (!MenuFlagSet(flag)) return false;
  switch (row.rule) {
    case MENU_WHEN_HALTED: return state.halted;
    case MENU_WHEN_RUNNING: return !state.halted;
    case MENU_WHEN_SHUTDOWN_ALLOWED: return state.shutdownWhileRunning || state.halted;
    case MENU_WHEN_SELECTION: return state.selection;
    case MENU_WHEN_PASTE_POSSIBLE: return state.pastePossible;
    case MENU_WHEN_CONFIG_OPENED: return state.configOpened;
    case MENU_WHEN_SWITCHES: return state.switches;
    case MENU_WHEN_DISKS: return state.disks;
    case MENU_WHEN_TAPES: return state.tapes;
    case MENU_WHEN_CONSOLES: return state.consoles;
    case MENU_WHEN_PRINTERS: return state.printers;
    case MENU_WHEN_MANUAL: return state.manual;
    case MENU_ALWAYS: return true;
  }
  return false;
}

int ParseEnableMenuValue(const char* text, uint32_t flags[MENU_FLAG_COUNT]) {
  int32_t numbers[MENU_FLAG_COUNT];
  int count = ParseNumberList(text, numbers, MENU_FLAG_COUNT);
  // Entries from count on stay unwritten. "-1" is kept as 0xFFFFFFFF, which MenuFlagSet reads as
  // signed and so as not set.
  for (int i = 0; i < count; i++) flags[i] = static_cast<uint32_t>(numbers[i]);
  return count;
}

void FormatEnableMenuValue(const uint32_t flags[MENU_FLAG_COUNT], char* out, size_t size) {
  size_t used = 0;
  out[0] = 0;
  // snprintf returns the length it wanted, so used can pass size; this test stops the loop before
  // size - used wraps. With size 8 and all flags 1, used goes 1, 3, 5, 7, 9 and out holds "1 1 1
  // 1".
  for (int i = 0; i < MENU_FLAG_COUNT && used < size; i++) {
    int n = snprintf(out + used, size - used, i ? " %d" : "%d", static_cast<int32_t>(flags[i]));
    if (n < 0) break;
    used += static_cast<size_t>(n);
  }
}
