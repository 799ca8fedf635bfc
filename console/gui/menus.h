// Menu 7000's commands enabled or greyed by the Enable Menu flags and the
// program's state; the Enable Menu dialog; the flags in the registry.
#pragma once
#include <windows.h>

#include <cstdint>

#include "console/gui/menuflags.h"

// The flags of the run (all 1 by default). Flag 7 (Enable Menu) lives in the
// EnableMenu setting, which configuration pass 1 writes after the registry
// was read, so that the configuration file wins.
uint32_t MenuFlag(int index);
void SetMenuFlag(int index, uint32_t value);

// Registry value EnableMenu: read before the start-up core, written by the
// frame's saving exits and by the dialog's Save Now.
void LoadEnableMenu();
void SaveEnableMenu();

// The state the rules look at, as it is now.
MenuState CurrentMenuState();
// Enables or greys the 23 commands and the frame's system-menu Close, for
// the state as it is now or as given.
void UpdateMenuItems();
void UpdateMenuItems(const MenuState& state);
// False for a command of the table that is greyed now; true for any other
// id.
bool MenuCommandAllowed(int command);

// Dialog 448, modal over the frame; the caller updates the menu after it.
INT_PTR CALLBACK EnableMenuDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
void ShowEnableMenuDialog(HWND owner);
