// A copy of a window's client area as the screen shows it, for tests that
// check a console window's pixels: in the test's own process or in the
// program under test (a window of another process reads the same way).
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

struct ClientImage {
  int width = 0, height = 0;
  std::vector<uint8_t> bgr;  // rows top down, 3 bytes a pixel, no padding
  // CLR_INVALID outside the image.
  COLORREF At(int x, int y) const;
  // Saves a .bmp file.
  void Save(const std::string& path) const;
};

// Where the pixels are read: the window's own; its part of its top-level
// window (a child window of another process reads only this way under
// Wine, from the display: parts other windows cover read black); the
// screen, as a screenshot shows it.
enum CaptureSource { CAPTURE_WINDOW, CAPTURE_TOP_LEVEL, CAPTURE_SCREEN };
// The client area as painted now (no repaint is asked for).
ClientImage CaptureClient(HWND window, CaptureSource from = CAPTURE_WINDOW);

// Where a test's pictures go: the folder in CORVAN_ARTIFACTS, else the
// current one.
std::string ArtifactPath(const char* name);
