// What every dialog of the operator interface uses: centring itself while
// it initialises, sizing itself to a text, measuring texts.
#pragma once
#include <windows.h>

#include <cstddef>

// Moves the window, with the given size, centred over its parent window (or
// the frame window when it has none; over the desktop when that window is
// minimised), kept inside the desktop's right and bottom edges and never
// above or left of 0.
void CentreWindow(HWND window, int width, int height);
// CentreWindow with the window's own size.
void CentreDialog(HWND window);
// A dialog procedure that only centres its dialog while it initialises.
INT_PTR CALLBACK CentredDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Sizes the dialog and its text control (textId) to the text, shows the
// text there, and sets up to four buttons (0: none) on one row at the
// bottom: button 1 on the right, button 2 on the left, then button 3 and
// button 4 between them. The text control's template size is the least,
// the desktop the most; a longer line wraps. 1 when some line had to
// wrap, else 0.
int FitDialogToText(HWND dialog, const char* text, int textId, int button1, int button2, int button3, int button4);

// Pixel width of the text's first n characters on the device context.
int TextWidth(HDC dc, const char* text, int n);
