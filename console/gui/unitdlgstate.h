// What the unit dialogs share between their files: one state per family
// (each dialog is modal, so at most one list and one change dialog of a
// family are open), Browse with its remembered folders.
#pragma once
#include <windows.h>

#include <cstdint>

struct Unit;

constexpr uint32_t STORAGE_KIND_DISKS = 0;
constexpr uint32_t STORAGE_KIND_TAPES = 1;

struct UnitDialogState {
  uint32_t kind;  // disks 0 / tapes 1, or printers 0 / consoles 1
  HWND list;      // the open list dialog, else null
  HWND change;    // the open change dialog, else null
  Unit* unit;     // the change dialog's unit
};
extern UnitDialogState gStorageDialogs;
extern UnitDialogState gCharDialogs;

enum BrowseFamily { BROWSE_DISKS, BROWSE_TAPES, BROWSE_OUTPUT };

// Browse of a change dialog: the open-file dialog seeded from the edit
// control's text; the chosen name goes back into it. The process's current
// folder is left as it is.
void BrowseForFile(HWND dialog, int editId, BrowseFamily family);

// The text of a status call that names the unit's type keyword.
const char* UnitKeyword(const Unit* unit);
