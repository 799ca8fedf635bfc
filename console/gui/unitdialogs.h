// The unit dialogs of the Devices menu: the Disks and Tapes list with its
// mount dialogs, the Consoles and Printers list with its connect or capture
// dialog, and the frame's handlers of the messages that change what they
// show. They know the units only through the device-type table and each
// type's status pair (QueryStatus, ChangeStatus). All run on the GUI thread.
#pragma once
#include <windows.h>

#include <cstdint>

struct Unit;

// The list dialog of the family, modal over the frame, with the unit's line
// selected (null: none).
void ShowDiskUnitsDialog(Unit* unit);
void ShowTapeUnitsDialog(Unit* unit);
void ShowConsoleUnitsDialog(Unit* unit);
void ShowPrinterUnitsDialog(Unit* unit);

// Templates 1200, 1300 and 1301, 1400, 1500. The lists take the unit to
// select as lParam, the change dialogs their unit.
INT_PTR CALLBACK StorageUnitsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK MountDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK CharUnitsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK CharUnitChangeDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Puts the unit's line into the list dialog's list in place of its old one;
// selected (and Change... enabled) when asked or when the old line was. The
// line's index, or -1 when the list refuses it.
int AddStorageUnitLine(HWND dialog, Unit* unit, int32_t online, const char* fileName, uint32_t writeProtect,
                       bool select);
int AddCharUnitLine(HWND dialog, Unit* unit, uint32_t connected, const char* fileName, bool select);

// The frame's handlers of WM_TAPEDISMOUNT (a tape was rewound or unloaded;
// ask: its Notify setting), WM_UNITSTATUS (a disk or tape unit's status
// changed) and WM_CAPTUREERROR (a console's capture file could not be
// written).
void ReportTapeDismount(uint32_t ask, Unit* unit);
void RefreshUnitStatus(Unit* unit);
void ReportCaptureError(Unit* unit);
