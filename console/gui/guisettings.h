// The properties' persistence in the registry (under HKEY_CURRENT_USER, key
// Software\Pellix Data\Corvan or the command line's properties subkey) and
// the Properties dialog.
#pragma once
#include <windows.h>

#include <cstddef>

// Opens the properties key, creating it when missing; null when it cannot.
HKEY OpenPropertiesKey();
// A string value of at most 80 characters; false when it is missing, not a
// string, empty or longer.
bool ReadPropertyValue(HKEY key, const char* name, char* out, size_t size);
void WritePropertyValue(HKEY key, const char* name, const char* text);

// Start-up, before the frame is shown: the values Window, Font and
// Properties into the frame's placement (whose show command is the one the
// program was started with) and the options. The registry result; on a
// failure everything keeps its defaults.
LONG LoadGuiSettings(int startShow, WINDOWPLACEMENT* frame);
// Writes Window, Font, Properties and every console window's value; with
// hide (at exit) each console window is hidden once its value is written.
void SaveGuiSettings(bool hide);
// The step of SaveGuiSettings for one child of the MDI client: a console
// window's placement into its record and under its console's name.
void SaveConsolePlacement(HKEY key, HWND window, bool hide);

// Dialog 1100, modal over the frame.
INT_PTR CALLBACK PropertiesDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
void ShowPropertiesDialog(HWND owner);
