// The splash window: the SplashGraphic picture (or the built-in bitmap)
// shown during start-up for at least two seconds, once per run.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "console/gui/bmpfile.h"

constexpr char SPLASH_CLASS[] = "CorvanSplash";
constexpr uint32_t SPLASH_MINIMUM_MS = 2000;
// The class the splash window is made of: SPLASH_CLASS, or the class a
// program registered under its own name (the pipe terminal's).
extern const char* gSplashClass;

// Procedure of the window class CorvanSplash (registered with the other
// classes at start-up: redraw on size, arrow cursor, menu colour).
LRESULT CALLBACK SplashWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Shows the splash unless it was closed before, one is open or the program
// runs quietly; CloseSplash takes it away no earlier than two seconds after
// it appeared and marks it done. Both run on the GUI thread whichever
// thread calls.
void ShowSplash();
void CloseSplash();
HWND SplashWindow();  // null when none is open
// Tests: forgets that a splash was shown and that the picture was tried.
void SplashReset();

// A picture file read and checked, with its palette.
struct SplashPicture {
  HANDLE file;       // kept open while the window lives
  uint8_t* buffer;   // the file without its file header
  BmpLayout layout;
  HPALETTE palette;  // null without colours
};

// Opens, reads and checks the file (path as found). False with the message
// that ends the program: "%s\n%s" with the system's text for the error, or
// the picture's fault, and the file name; everything already taken is
// released.
bool LoadSplashPicture(const char* path, SplashPicture* picture, char* message, size_t size);
void FreeSplashPicture(SplashPicture* picture);
