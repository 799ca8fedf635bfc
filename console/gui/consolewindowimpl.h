// What the console window files share among themselves.
#pragma once
#include <windows.h>

#include "console/gui/consolewindow.h"

// consolewindow.cpp
// The cell rectangle in client pixels; the whole row width when the italic
// property is on (slanted glyphs reach into the next cell).
RECT ConsoleCellRect(const ConsoleWindow* w, int32_t firstColumn, int32_t firstRow, int32_t lastColumn,
                     int32_t lastRow);
// Cell sizes, margins and fonts for the window's client size and screen size.
void RecomputeGeometry(ConsoleWindow* w);

// consolefonts.cpp
// The window's 12 fonts for its cell size, each fitted to its cell.
void CreateConsoleFonts(ConsoleWindow* w);
void DeleteConsoleFonts(ConsoleWindow* w);
// Where a character's glyph goes in its cell in a text font (0-7): drawn
// in a run with its neighbours, or alone, moved right by shift pixels
// (left when negative) and clipped to its cell, when its ink would
// otherwise leave the cell.
struct GlyphPlacement {
  bool alone;
  int32_t shift;
};
GlyphPlacement PlaceGlyph(ConsoleWindow* w, int font, uint16_t c);

// consolepaint.cpp
// Every cell's look unknown (the cell size, fonts or screen size changed).
void ResetConsoleLooks(ConsoleWindow* w);
void FreeConsoleLooks(ConsoleWindow* w);
// Draws the cells of the rectangle whose look changed since they were
// drawn; after a scroll, moves the rows already drawn first.
void RefreshConsole(ConsoleWindow* w, int32_t firstColumn, int32_t firstRow, int32_t lastColumn, int32_t lastRow,
                    bool scrolled);
// Draws again the cells whose colours blink, and the cursor.
void RedrawBlinkingCellsOf(ConsoleWindow* w);
void PaintConsole(ConsoleWindow* w);
void EraseConsoleBackground(ConsoleWindow* w, HDC dc);

// consolepalette.cpp
// The colour to draw a palette entry in now.
COLORREF ConsoleEntryColour(int entry);
// Selects the palette in use into a window's DC, realised once per window.
void SelectConsolePalette(ConsoleWindow* w, HDC dc);
// Tests again whether the display draws through a palette (its settings
// changed).
void CheckConsoleDisplay();

// consoleselect.cpp
void SelectionMouse(ConsoleWindow* w, UINT message, WPARAM wParam, LPARAM lParam);
// Cancels a selection that lies in this window.
void CancelSelectionIn(HWND window);
// The selection when this window holds one, else null.
const ConsoleSelection* SelectionOf(HWND window);
