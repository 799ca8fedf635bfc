// What the unit dialogs share between their files: one state per family
// (each dialog is modal, so at most one list and one change dialog of a
// family are open), Browse with its remembered folders.
#pragma once
#include <windows.h>

#include <cstddef>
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

// A change dialog's file field: set to a name (null: none) or read, blanks
// trimmed either way.
void ShowFileField(HWND dialog, int editId, const char* name);
void ReadFileField(HWND dialog, int editId, char* name, size_t size);
// A refused field: the reason in a warning box, then the field focused.
void RefuseField(HWND dialog, int id, const char* text);
// A change status call's error: "<what> error:" above it in a stop box;
// then freed.
void ShowChangeError(HWND dialog, const char* what, char* error);
// What every change dialog answers alike: WM_COPYDATA (a file name handed
// over for the next Browse, filedialog.h), WM_CLOSE, and WM_DESTROY, when
// the family's state forgets the dialog. False for other messages;
// *result what the dialog procedure returns.
bool ChangeDialogMessage(HWND dialog, UINT message, LPARAM lParam, UnitDialogState* family, INT_PTR* result);

// The text of a status call that names the unit's type keyword.
const char* UnitKeyword(const Unit* unit);
