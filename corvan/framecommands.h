// The frame's menu commands and the front-panel controls that send it
// WM_COMMAND: a table of command ids and their actions.
#pragma once
#include <windows.h>

// Runs the command's action; false when the id is not one of the frame's
// (it then goes to the active console window).
bool RunFrameCommand(HWND frame, int id, int notification);

// The frame's saving exits: the properties, the placements (each console
// window hidden once saved) and the menu flags, when Save on Program Exit
// is set.
void SaveSettingsOnExit();
